// One straight segment or three-point circular arc of a decomposed geometry, held by value: the
// unit on which the snap engine computes. A point or a multipoint member is an arc record whose
// three points are the same point.
#pragma once

#include <cstdint>

#include "snap/arc3p.h"

namespace kest::edit {

struct CSegmentRecord {
  int32_t tag;     // reserved; copies carry it along
  int32_t isLine;  // 1: line is valid; 0: arc is valid
  CLineSeg line;
  CArc3P arc;

  // A straight record with every coordinate zero.
  CSegmentRecord() noexcept
      : tag(0),
        isLine(1),
        line(CPoint2D{0, 0}, CPoint2D{0, 0}),
        arc(CPoint2D{0, 0}, CPoint2D{0, 0}, CPoint2D{0, 0}) {}

  // Store one part and mark it valid; return a copy of the record.
  CSegmentRecord SetLine(const CLineSeg& l) noexcept {
    line = l;
    isLine = 1;
    return *this;
  }
  CSegmentRecord SetArc(const CArc3P& a) noexcept {
    arc = a;
    isLine = 0;
    return *this;
  }
  int IsLine() const noexcept { return isLine; }

  // Same kind and the valid part's points equal (CPoint2D::operator==).
  bool IsEqual(const CSegmentRecord& other) const noexcept;
  // The point at t of the valid part (a line extrapolates; an arc leaves out alone outside
  // [0, 1]).
  void PointAt(double t, CPoint2D* out) const noexcept;
  // The foot of p on the carrying line or full circle and its parameter (not clamped).
  double Project(const CPoint2D& p, CPoint2D* foot) const noexcept;
  // p lies within 1e-10 of the carrying line or full circle.
  bool ContainsPoint(const CPoint2D& p) const noexcept;
  // Intersection points with other: 0, 1 or 2 of them in out. extendLines applies to two
  // straight records only: non-zero takes the crossing of the carrying lines wherever it lies.
  int Intersect(int extendLines, const CSegmentRecord& other, CPoint2D out[2]) const noexcept;
  // Line: 1 when p is not farther from the end than from the start, else -1. Arc: -1, 0 or 1 for
  // the nearest of start, middle and end (ties to the earlier).
  int NearestEnd(const CPoint2D& p) const noexcept;

  // Splits the record at the parameter of p's foot (Project) into the pieces [0, t] and [t, 1]:
  // 1, or 0 with first and second untouched when t does not lie strictly inside (0, 1) or a
  // piece has no length. Either output may be null.
  int SplitAt(const CPoint2D& p, CSegmentRecord* first, CSegmentRecord* second) const noexcept;
  // SplitAt, only when p lies within tolerance (inclusive) of its foot; else 0. A negative or
  // not-a-number tolerance gives 0.
  int SplitIfNear(const CPoint2D& p, double tolerance, CSegmentRecord* first,
                  CSegmentRecord* second) const noexcept;
  // SplitIfNear, keeping the piece on side's side: the later piece when NearestEnd(side) is
  // positive, else the earlier one. 1 with kept set, or 0 with kept untouched.
  int SplitKeepSide(const CPoint2D& p, double tolerance, const CPoint2D& side,
                    CSegmentRecord* kept) const noexcept;
  // The crossing of two straight records within both closed segments. A crossing inside the
  // open interior of this segment counts only when acceptInterior is non-zero, one inside the
  // open interior of other only when acceptOtherInterior is; a crossing at an end always counts.
  // 1 with the point in out, else 0 (also for parallel lines or an arc record).
  int IntersectLinesFlagged(const CSegmentRecord& other, int acceptInterior,
                            int acceptOtherInterior, CPoint2D* out) const noexcept;
  // An intersection entry with a mode argument for which no mode is defined: always 0, and out
  // is left as it is.
  int IntersectWithMode(int mode, const CSegmentRecord& other, int extendLines,
                        CPoint2D out[2]) const noexcept;

  // The points of line that lie on arc, both parameters within [0, 1].
  static int IntersectLineArc(const CLineSeg& line, const CArc3P& arc, CPoint2D out[2]) noexcept;
  // The points common to both arcs, within both sweeps.
  static int IntersectArcArc(const CArc3P& a, const CArc3P& b, CPoint2D out[2]) noexcept;
};
static_assert(sizeof(CSegmentRecord) == 88, "records are stored by value in arrays and maps");

}  // namespace kest::edit
