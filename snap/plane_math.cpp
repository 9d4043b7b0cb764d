/*
 * Solves the small vector, line, quadratic and circle equations of the plane code, using
 * NearlyEqual to detect the parallel and touching cases.
 */
#include "snap/plane_math.h"

#include "snap/point2d.h"

namespace kest::edit {

double Distance(const CPoint2D& p, const CPoint2D& q) noexcept {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  return std::sqrt(dx * dx + dy * dy);
}

// A negative length reverses the vector, which is how a negative offset changes sides.
void NormaliseTo(double& vx, double& vy, double length) noexcept {
  const double len = std::sqrt(vx * vx + vy * vy);
  if (len >= 1e-100) {
    vx = vx / len * length;
    vy = vy / len * length;
  }
}

double DirectionAngle(double dx, double dy) noexcept {
  const double len = std::sqrt(dx * dx + dy * dy);
  const double a = std::acos(dx / len);
  // acos covers only [0, pi], so directions below the x axis are mirrored: (0, -1) gives 2 * pi -
  // pi / 2 = 3 * pi / 2.
  return dy >= 0 ? a : kTwoPi - a;
}

int SolveLines(const double line1[3], const double line2[3], double out[2]) noexcept {
  const double a1 = line1[0], b1 = line1[1], c1 = line1[2];
  const double a2 = line2[0], b2 = line2[1], c2 = line2[2];
  if (NearlyEqual(a1 * b2, b1 * a2)) return 0;
  const double den = a1 * b2 - b1 * a2;
  out[0] = (b1 * c2 - c1 * b2) / den;
  out[1] = (c1 * a2 - a1 * c2) / den;
  return 1;
}

// The coefficient a must not be zero, since both roots divide by it; when it is negative, out[0]
// is the larger root.
int SolveQuadratic(double a, double b, double c, double out[2]) noexcept {
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  const double s = std::sqrt(disc);
  out[0] = (-b - s) / 2 / a;
  out[1] = (s - b) / 2 / a;
  return NearlyEqual(b * b, 4 * a * c) ? 1 : 2;
}

int IntersectLineCircle(double a, double b, double c, double r2, double xs[2],
                        double ys[2]) noexcept {
  const double g = a * a + b * b;
  if (NearlyEqual(g, 0)) return 0;
  // Negative when the line's squared distance from the origin, c * c / g, exceeds r2. For x - 3 =
  // 0 and r2 = 25, k is 16 and m is 4, giving (3, 4) and (3, -4).
  const double k = g * r2 - c * c;
  if (k < 0) return 0;
  const double m = std::sqrt(k);
  xs[0] = -(a * c / g + b * m / g);
  ys[0] = -(b * c / g - a * m / g);
  xs[1] = -(a * c / g - b * m / g);
  ys[1] = -(b * c / g + a * m / g);
  return NearlyEqual(m, 0) ? 1 : 2;
}

}  // namespace kest::edit
