// Free arithmetic of the plane geometry: the fuzzy equality used for every equality, parallelism
// and collinearity test of the snapping code, distances, angles and small equation solvers.
// Everything is allocation-free value arithmetic; a failure is a return value, and not-a-number is
// the value that every range test rejects.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kest::edit {

struct CPoint2D;

// 2 * pi as the snapping code uses it.
inline constexpr double kTwoPi = 6.283185307179586;
// The largest double: "no candidate" and the radius of a straight arc.
inline constexpr double kLargestDouble = 1.7976931348623157e308;

// Fuzzy equality on the 64-bit patterns: two values whose biased exponents are both below 16 are
// equal whatever their signs; otherwise the patterns shifted right by 20 bits (sign, exponent and
// the top 32 mantissa bits) must be the same or differ by one. NearlyEqual(x, 0) is true only for
// magnitudes below 2^-1007, so it is no tolerance test.
inline bool NearlyEqual(double a, double b) noexcept {
  const uint64_t pa = std::bit_cast<uint64_t>(a);
  const uint64_t pb = std::bit_cast<uint64_t>(b);
  if (((pa | pb) & 0x7F00000000000000ull) == 0) return true;
  const uint64_t sa = pa >> 20;
  const uint64_t sb = pb >> 20;
  return sa == sb || sa - sb == 1 || sb - sa == 1;
}

// sqrt(dx*dx + dy*dy).
double Distance(const CPoint2D& p, const CPoint2D& q) noexcept;
inline double PointDistance2D(const CPoint2D& p, const CPoint2D& q) noexcept {
  return Distance(p, q);
}

// Scales (vx, vy) to the given length; vectors shorter than 1e-100 are left unchanged.
void NormaliseTo(double& vx, double& vy, double length) noexcept;

// The angle of (dx, dy) in [0, 2*pi); not a number for the zero vector.
double DirectionAngle(double dx, double dy) noexcept;

// Intersection of the lines a x + b y + c = 0 given as {a, b, c}: 0 when parallel, else 1 with
// the point in out.
int SolveLines(const double line1[3], const double line2[3], double out[2]) noexcept;

// Roots of a t^2 + b t + c: 0 without real roots; else out[0] = (-b - s) / 2a, out[1] = (s - b)
// / 2a, and 1 for a double root (b^2 nearly 4ac), 2 otherwise.
int SolveQuadratic(double a, double b, double c, double out[2]) noexcept;

// Points of the line a x + b y + c = 0 on the circle x^2 + y^2 = r2 about the origin: 0, 1
// (touching; both slots hold the point) or 2.
int IntersectLineCircle(double a, double b, double c, double r2, double xs[2],
                        double ys[2]) noexcept;

}  // namespace kest::edit
