// A circular arc given by three points on it: start, a point strictly between the ends, and end.
// Centre and radius are derived on every use. Three collinear points make the arc behave as the
// straight segment from start to end. Parameter t runs from 0 at the start to 1 at the end,
// proportional to the swept angle.
#pragma once

#include "snap/line_seg.h"

namespace kest::edit {

struct CArc3P {
  CPoint2D start;
  CPoint2D middle;
  CPoint2D end;

  // Leaves the three points unset.
  CArc3P() = default;
  constexpr CArc3P(const CPoint2D& s, const CPoint2D& m, const CPoint2D& e) noexcept
      : start(s), middle(m), end(e) {}

  bool IsCollinear() const noexcept {
    return NearlyEqual((middle.x - start.x) * (end.y - start.y),
                       (end.x - start.x) * (middle.y - start.y));
  }
  // The circumcentre; 0 when the points are collinear.
  int GetCenter(double* cx, double* cy) const noexcept;
  // Distance from the centre to the start; the largest double when collinear.
  double Radius() const noexcept;
  // 1 clockwise, -1 counter-clockwise (y up), 0 degenerate.
  int Orientation() const noexcept;
  // Start and end angles about the centre, the end unwrapped along the sweep; 0 when collinear.
  int Angles(double* a0, double* a1) const noexcept;
  // The parameter of the direction of p along the sweep; points outside the sweep give values
  // above 1.
  double ParamOf(const CPoint2D& p) const noexcept;
  // The point at t; 0 (out untouched) when t is outside [0, 1] or not a number.
  int PointAt(double t, CPoint2D* out) const noexcept;
  // Radius times the swept angle; the chord length when collinear.
  double Length() const noexcept;
  // The nearest point of the full circle and its distance from p.
  double NearestOnCircle(const CPoint2D& p, CPoint2D* foot) const noexcept;
  // 1 when q lies on the arc's side of the chord (for a point of the circle: on the arc).
  int IsWithinSweep(const CPoint2D& q) const noexcept;
  // Distance from p to the arc itself, with its foot.
  double DistanceTo(const CPoint2D& p, CPoint2D* foot) const noexcept;
  // The piece between two parameters of [0, 1]; 0 for a parameter outside or a piece of no
  // length.
  int SubArc(double t1, double t2, CArc3P* out) const noexcept;
  // A segment of radius length along the tangent at the start (from the start) or at the end (to
  // the end), turned towards the arc's side.
  void StartTangentLine(CLineSeg* out) const noexcept;
  void EndTangentLine(CLineSeg* out) const noexcept;
  // Parameters along line where it meets the circle (0, 1 or 2 of them).
  int IntersectLineParams(const CLineSeg& line, double t[2]) const noexcept;
  // Points common to the two full circles (at most two are stored and counted).
  int IntersectCircles(const CArc3P& other, CPoint2D out[2]) const noexcept;

 private:
  // Start and end angles about (cx, cy), the end unwrapped by the orientation, which it returns.
  int SweepAngles(double cx, double cy, double* a0, double* a1) const noexcept;
};

}  // namespace kest::edit
