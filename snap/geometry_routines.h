// Free routines between platform geometries and the plane value types: the rectangle tests with
// which the snap agent gathers its candidates, and the reading of a point collection.
#pragma once

#include "kestplatform/geometry.h"
#include "snap/envelope2d.h"
#include "snap/growable_array.h"

namespace kest::edit {

// 1 when box lies strictly inside envelope on all four sides (the envelope is normalised first;
// the box is taken as given), else 0. A shared edge or a NaN gives 0, and so does a null
// argument.
int EnvelopeInsideStrict(const CEnvelope2D* box, IEnvelope* envelope) noexcept;

// 1 when the rectangles meet (touching edges and corners count), else 0; a NaN in a compared
// value or a null argument gives 0. Neither is normalised.
int EnvelopesOverlap(const CEnvelope2D* a, const CEnvelope2D* b) noexcept;

// Appends the points of the collection to out in collection order; a point that cannot be read
// is skipped. A null collection appends nothing.
void AppendPointCollection(IPointCollection* points, CGrowableArray<CPoint2D>& out) noexcept;

}  // namespace kest::edit
