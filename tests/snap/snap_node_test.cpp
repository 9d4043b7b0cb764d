// The node finder's search over segment records: the defining points of lines and arcs, the box,
// the nearest point with ties to the earlier one in point order, and the records through it.
#include "snap/snap_node.h"

#include <gtest/gtest.h>

#include <vector>

namespace kest::edit {
namespace {

CSegmentRecord L(CPoint2D s, CPoint2D e) {
  CSegmentRecord r;
  (void)r.SetLine(CLineSeg(s, e));
  return r;
}

CSegmentRecord A(CPoint2D s, CPoint2D m, CPoint2D e) {
  CSegmentRecord r;
  (void)r.SetArc(CArc3P(s, m, e));
  return r;
}

TEST(SnapNodeRecords, NearestDefiningPointInTheBoxAndTheRecordsThroughIt) {
  CGrowableArray<CSegmentRecord> records;
  (void)records.Add(L({0, 0}, {10, 0}));
  (void)records.Add(A({10, 0}, {12, 2}, {14, 0}));
  (void)records.Add(L({10, 0}, {10, 10}));
  (void)records.Add(L({20, 20}, {30, 30}));
  struct Case {
    const char* name;
    CPoint2D point;
    CEnvelope2D box;
    bool found;
    CPoint2D node;
    std::vector<int> touching;  // indexes into records
  } cases[] = {
      {"the shared end of three records", {10.4, 0.3}, {9, -1, 11, 1}, true, {10, 0}, {0, 1, 2}},
      {"an arc's middle point", {12.1, 1.8}, {11, 1, 13, 3}, true, {12, 2}, {1}},
      {"the nearest of two in the box", {13, 0.5}, {9, -1, 15, 3}, true, {14, 0}, {1}},
      // (10, 0) and (14, 0) both lie 2.83 from (12, -2); (10, 0) comes first in point order (the
      // smaller maximum of its coordinates).
      {"a tie goes to the earlier point", {12, -2}, {0, -5, 20, 5}, true, {10, 0}, {0, 1, 2}},
      {"a point outside the box is not taken", {10.4, 0.3}, {10.5, -1, 11, 1}, false, {}, {}},
  };
  CSnapNode node;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint2D p = c.point;
    CGrowableArray<CSegmentRecord> touching;
    ASSERT_EQ(c.found, node.FindNodeInRecords(records, c.box, &p, &touching));
    if (!c.found) {
      EXPECT_TRUE(p == c.point) << "left alone";
      EXPECT_EQ(0, touching.GetCount());
      continue;
    }
    EXPECT_TRUE(p == c.node);
    ASSERT_EQ(static_cast<LONG>(c.touching.size()), touching.GetCount());
    for (size_t i = 0; i < c.touching.size(); ++i) {
      EXPECT_TRUE(touching.GetAt(static_cast<LONG>(i)).IsEqual(records.GetAt(c.touching[i]))) << i;
    }
  }
}

}  // namespace
}  // namespace kest::edit
