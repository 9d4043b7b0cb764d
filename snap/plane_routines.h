// Free plane constructions on arcs and segments: the complementary arc of a circle and a
// perpendicular of fixed length.
#pragma once

#include "snap/arc3p.h"

namespace kest::edit {

// The length of the perpendicular PerpendicularAt builds.
inline constexpr double kPerpendicularLength = 1000.0;

// out runs from arc's end to arc's start along the rest of arc's circle, through the middle of
// that rest: the point of the circle opposite the arc's own angular middle. A collinear arc gets
// its chord's midpoint as through point.
void ComplementArc(const CArc3P& arc, CArc3P& out) noexcept;

// out starts at the point of seg at parameter t and runs kPerpendicularLength along seg's left
// normal (for a segment running to +x: straight up), whatever seg's direction. 1, or 0 with out
// untouched for a segment of no length or a parameter that is not finite.
int PerpendicularAt(const CLineSeg& seg, double t, CLineSeg& out) noexcept;

}  // namespace kest::edit
