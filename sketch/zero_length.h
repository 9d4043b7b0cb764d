// Zero-length segments of a sketch: a line whose ends coincide, or an arc whose three defining
// points coincide (a full circle, whose ends meet but whose through point lies apart, has a
// length). A finished sketch holds none of them.
#pragma once

#include "kestplatform/geometry.h"

namespace kest::edit {

// True when the segment has no length.
bool IsZeroLength(ISegment* segment);

// Removes the zero-length segments of every part of a polyline or polygon; the segments on both
// sides of one removed join exactly, since it starts where it ends. A part left without segments
// keeps a lone point at its start when it is the last part and is removed otherwise. Any other
// geometry is left alone. True when the sketch changed.
bool RemoveZeroLengthSegments(IGeometry* sketch);

}  // namespace kest::edit
