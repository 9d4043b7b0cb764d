// The object model the editing module relies on: points change in place, containers copy the
// points they are given, parts are held by reference, lone points, rings closed and reopened,
// and bad arguments that change nothing.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "geometry_test_util.h"

namespace {

using namespace geomtest;

// The raw pointer same is taken before the setters run, and the result is read back through it, so
// the test fails if a setter gives the caller a new object instead of changing this one. PutCoords
// writes (3, 4), then put_X and put_Y each replace one ordinate, leaving (5, 6).
TEST(PointObject, SettersChangeTheObjectInPlace) {
  auto p = Pt(1, 2);
  IPoint* same = p.get();
  EXPECT_EQ(S_OK, p->PutCoords(3, 4));
  EXPECT_EQ(S_OK, p->put_X(5));
  EXPECT_EQ(S_OK, p->put_Y(6));
  EXPECT_EQ((XY{5, 6}), Coords(same));
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returns S_OK without
  // writing its output fails the comparison.
  VARIANT_BOOL empty = 7;
  EXPECT_EQ(S_OK, p->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
  EXPECT_EQ(S_OK, Make<IPoint>(CLSID_Point)->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
}

// Every way of handing a point to a container copies its coordinates: moving the caller's point
// afterwards changes nothing inside, and points read back are copies too.
TEST(ObjectModel, ContainersCopyThePointsTheyAreGiven) {
  // One row per way of storing a point. The store function returns an owning pointer, which keeps
  // the container alive after the lambda's own pointer is gone, and read looks up the stored
  // position again on each call instead of remembering it.
  struct Case {
    const char* name;
    std::function<ComPtr<IUnknown>(IPoint*)> store;  // hands the point over
    std::function<XY(IUnknown*)> read;               // what the container holds now
  };
  // Reads the start through ISegment, which lines and circular arcs both answer, so one reader
  // serves all the segment rows.
  auto segFrom = [](IUnknown* g) {
    ComPtr<IPoint> p;
    EXPECT_EQ(S_OK, kest::QueryTo<ISegment>(g)->get_FromPoint(p.put()));
    return Coords(p.get());
  };
  const Case cases[] = {
      {"Path::AddPoint",
       [](IPoint* p) {
         auto path = Make<IPointCollection>(CLSID_Path);
         EXPECT_EQ(S_OK, path->AddPoint(p));
         return ComPtr<IUnknown>(path.get());
       },
       [](IUnknown* g) { return PointAt(g, 0); }},
      {"Path::UpdatePoint",
       [](IPoint* p) {
         auto path = PartOf({{0, 0}, {9, 9}});
         // Index 1 is overwritten here, so this row's reader looks at vertex 1; vertex 0 is still
         // (0, 0).
         EXPECT_EQ(S_OK, path.As<IPointCollection>()->UpdatePoint(1, p));
         return ComPtr<IUnknown>(path.get());
       },
       [](IUnknown* g) { return PointAt(g, 1); }},
      {"Multipoint::AddPoint",
       [](IPoint* p) {
         auto mp = Make<IPointCollection>(CLSID_Multipoint);
         EXPECT_EQ(S_OK, mp->AddPoint(p));
         return ComPtr<IUnknown>(mp.get());
       },
       [](IUnknown* g) { return PointAt(g, 0); }},
      {"Line::put_FromPoint",
       [](IPoint* p) {
         auto l = Line({0, 0}, {9, 9});
         EXPECT_EQ(S_OK, l->put_FromPoint(p));
         return ComPtr<IUnknown>(l.get());
       },
       segFrom},
      {"Line::PutCoords",
       [](IPoint* p) {
         auto l = Make<ILine>(CLSID_Line);
         EXPECT_EQ(S_OK, l->PutCoords(p, Pt(9, 9).get()));
         return ComPtr<IUnknown>(l.get());
       },
       segFrom},
      {"CircularArc::PutCoordsByThreePoints",
       [](IPoint* p) {
         auto a = Make<ICircularArc>(CLSID_CircularArc);
         // The caller's point is the start of the arc, (2, 2), with (2, 3) as the through point
         // and (4, 2) as the end. The three must not lie on one line, or they would define no
         // circle.
         EXPECT_EQ(S_OK, a->PutCoordsByThreePoints(p, Pt(2, 3).get(), Pt(4, 2).get()));
         return ComPtr<IUnknown>(a.get());
       },
       segFrom},
      {"Path::put_FromPoint",
       [](IPoint* p) {
         auto path = PartOf({{0, 0}, {9, 9}});
         EXPECT_EQ(S_OK, path->put_FromPoint(p));
         return ComPtr<IUnknown>(path.get());
       },
       [](IUnknown* g) { return PointAt(g, 0); }},
  };
  // The holder is read twice. The first read shows that the store took (2, 2) at all; the second,
  // after the caller's point has moved to (7, 7), shows that it took a copy. Without the first, a
  // container that ignored its argument would be harder to tell from one that kept a reference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Pt(2, 2);
    auto holder = c.store(p.get());
    EXPECT_EQ((XY{2, 2}), c.read(holder.get()));
    EXPECT_EQ(S_OK, p->PutCoords(7, 7));
    EXPECT_EQ((XY{2, 2}), c.read(holder.get()));
  }
  // A point read back is a copy: moving it leaves the path alone.
  auto path = PartOf({{1, 1}, {2, 2}});
  ComPtr<IPoint> got;
  ASSERT_EQ(S_OK, path.As<IPointCollection>()->get_Point(0, got.put()));
  EXPECT_EQ(S_OK, got->PutCoords(5, 5));
  EXPECT_EQ((XY{1, 1}), PointAt(path.get(), 0));
}

// One path is put into a polyline and, twice, into a bag, so the same object has two owners and
// three entries. This is the opposite rule to points: code that edits a part obtained from a
// container is editing it for all the owners.
TEST(ObjectModel, PartsAreHeldByReferenceAndMayBeShared) {
  auto path = PartOf({{0, 0}, {1, 0}});
  auto a = CollectionOf<IPolyline>(CLSID_Polyline, {G(path)});
  // The same path appears twice on purpose: a bag accepts duplicates and holds both entries as
  // references to one object.
  auto b = CollectionOf<IGeometryCollection>(CLSID_GeometryBag, {G(path), G(path)});
  ComPtr<IGeometry> live;
  ASSERT_EQ(S_OK, a.As<IGeometryCollection>()->get_Geometry(0, live.put()));
  // Compares identity, not coordinates; an equal copy would fail here.
  EXPECT_TRUE(kest::SameObject(live.get(), path.get()));

  // A change through the part shows in both owners.
  EXPECT_EQ(S_OK, live.As<IPointCollection>()->AddPoint(Pt(1, 5).get()));
  // The new vertex (1, 5) lifts the top of the path from 0 to 5. Each owner is asked for its
  // envelope after the change, so an owner that answered from extents computed earlier would still
  // report 0. The casts give both pointers one type, as the braced list requires.
  for (IUnknown* owner : {static_cast<IUnknown*>(a.get()), static_cast<IUnknown*>(b.get())}) {
    ComPtr<IEnvelope> env;
    ASSERT_EQ(S_OK, kest::QueryTo<IGeometry>(owner)->get_Envelope(env.put()));
    double ymax = 0;
    EXPECT_EQ(S_OK, env->get_YMax(&ymax));
    EXPECT_EQ(5, ymax);
  }

  // Replacing item 0 by itself keeps it, even when the container holds its only reference.
  live.reset();
  // From here the test drops its own references one after another: live, path and then the bag
  // with its two entries, so that the polyline's reference is what keeps the part alive.
  path.reset();
  auto gc = a.As<IGeometryCollection>();
  IGeometry* raw = nullptr;
  ASSERT_EQ(S_OK, gc->get_Geometry(0, &raw));
  raw->Release();  // the container's reference is the only one left
  b.reset();
  ComPtr<IGeometry> again;
  ASSERT_EQ(S_OK, gc->get_Geometry(0, again.put()));
  EXPECT_EQ(S_OK, gc->ReplaceGeometry(0, again.get()));
  // Three vertices are the two original ones plus (1, 5), so the part came through the replacement
  // with its edit intact.
  EXPECT_EQ(3, PointCount(again.get()));
}

// The four limits are stored independently, so a box may be upside down while it is being filled
// in, and no setter swaps or clamps. Width and height are plain differences and can be negative: 1
// - 10 = -9 and 2 - 20 = -18. A caller that needs an ordered box must order the limits itself.
TEST(Envelope, SettersStoreRawValuesAndNeverNormalise) {
  auto e = Make<IEnvelope>(CLSID_Envelope);
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, e->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  // The order one caller uses: XMax, YMax first, with a box put upside down.
  EXPECT_EQ(S_OK, e->put_XMax(1));
  EXPECT_EQ(S_OK, e->put_YMax(2));
  EXPECT_EQ(S_OK, e->put_XMin(10));
  EXPECT_EQ(S_OK, e->put_YMin(20));
  double v[6] = {};
  EXPECT_EQ(S_OK, e->get_XMin(&v[0]));
  EXPECT_EQ(S_OK, e->get_YMin(&v[1]));
  EXPECT_EQ(S_OK, e->get_XMax(&v[2]));
  EXPECT_EQ(S_OK, e->get_YMax(&v[3]));
  EXPECT_EQ(S_OK, e->get_Width(&v[4]));
  EXPECT_EQ(S_OK, e->get_Height(&v[5]));
  EXPECT_EQ((std::vector<double>{10, 20, 1, 2, -9, -18}), std::vector<double>(v, v + 6));
  ASSERT_EQ(S_OK, e->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);

  // Union: an unset envelope becomes the other; a set one grows.
  auto u = Make<IEnvelope>(CLSID_Envelope);
  // The first union takes over 0..1 by 0..1, since an unset envelope adds no origin or zero extent
  // of its own. The second stretches it to x -2..1 and y 0..3, which gives the XMin of -2, YMax of
  // 3 and width of 1 - (-2) = 3 checked below.
  EXPECT_EQ(S_OK, u->Union(Env(0, 0, 1, 1).get()));
  EXPECT_EQ(S_OK, u->Union(Env(-2, 0.5, 0.5, 3).get()));
  EXPECT_EQ(S_OK, u->get_XMin(&v[0]));
  EXPECT_EQ(S_OK, u->get_YMax(&v[1]));
  EXPECT_EQ(S_OK, u->get_Width(&v[2]));
  EXPECT_EQ((std::vector<double>{-2, 3, 3}), std::vector<double>(v, v + 3));
}

// Sequences of point and segment edits on one path and the vertices they leave.
TEST(PathEdits, LonePointsSegmentsAndJoins) {
  // Each edit starts from an empty path and gets two interfaces of the same object, one seeing
  // vertices and the other segments. In these rows a path with n segments has n + 1 vertices; with
  // no segments it has either no vertex or one lone point, which is why the two expected lists are
  // given separately.
  struct Case {
    const char* name;
    std::function<void(IPointCollection*, ISegmentCollection*)> edit;
    std::vector<XY> vertices;
    std::vector<LONG> segmentTypes;
  };
  // Appends the points one at a time, so the first on an empty path becomes the lone point and
  // each later one adds a line from the current end.
  auto add = [](IPointCollection* pc, std::initializer_list<XY> pts) {
    for (const XY& p : pts) EXPECT_EQ(S_OK, pc->AddPoint(Pt(p.x, p.y).get()));
  };
  const Case cases[] = {
      {"one point is a lone point",
       [&](auto* pc, auto*) {
         add(pc, {{1, 1}});
       },
       {{1, 1}},
       {}},
      {"a second point appends a line",
       [&](auto* pc, auto*) {
         add(pc, {{1, 1}, {2, 1}});
       },
       {{1, 1}, {2, 1}},
       {kGeometryLine}},
      {"a duplicate end point is a zero-length line",
       [&](auto* pc, auto*) {
         // Equal neighbours are not merged: three points give two lines, the second from (2, 1) to
         // (2, 1). Callers that want no zero-length segments have to filter them out beforehand.
         add(pc, {{1, 1}, {2, 1}, {2, 1}});
       },
       {{1, 1}, {2, 1}, {2, 1}},
       {kGeometryLine, kGeometryLine}},
      {"a segment replaces a lone point by its start",
       [&](auto* pc, auto* sc) {
         add(pc, {{1, 1}});
         // The arc does not start at the lone point (1, 1). No connecting line is added; the lone
         // point is dropped and the path begins at (5, 5). The through point (6, 6) shapes the arc
         // but is not a vertex.
         EXPECT_EQ(S_OK, sc->AddSegment(
                             kest::QueryTo<ISegment>(Arc({5, 5}, {6, 6}, {7, 5}).get()).get()));
       },
       {{5, 5}, {7, 5}},
       {kGeometryCircularArc}},
      {"removing all segments also removes a lone point",
       [&](auto* pc, auto* sc) {
         add(pc, {{1, 1}});
         // A lone point belongs to no segment, yet clearing the segments must clear it too, or the
         // path would not end up empty.
         EXPECT_EQ(S_OK, sc->RemoveAllSegments());
       },
       {},
       {}},
      {"removing an interior vertex joins its neighbours with one line",
       [&](auto* pc, auto* sc) {
         add(pc, {{0, 0}});
         // The arc starts exactly at the lone point, so the vertices become (0, 0), (2, 0), (3,
         // 0), (4, 0) once the next two points are added.
         EXPECT_EQ(S_OK, sc->AddSegment(
                             kest::QueryTo<ISegment>(Arc({0, 0}, {1, 1}, {2, 0}).get()).get()));
         add(pc, {{3, 0}, {4, 0}});
         // Vertex 1 is (2, 0), where the arc ends and a line starts. Both of those segments go,
         // and one straight line from (0, 0) to (3, 0) takes their place, so the curve is lost and
         // two lines remain.
         EXPECT_EQ(S_OK, pc->RemovePoints(1, 1));
       },
       {{0, 0}, {3, 0}, {4, 0}},
       {kGeometryLine, kGeometryLine}},
      {"removing the first of two vertices leaves a lone point",
       [&](auto* pc, auto*) {
         add(pc, {{0, 0}, {1, 0}});
         // The single segment loses its start, but its end (1, 0) stays behind as a lone point
         // instead of vanishing with the segment.
         EXPECT_EQ(S_OK, pc->RemovePoints(0, 1));
       },
       {{1, 0}},
       {}},
      {"removing the last vertices drops their segments",
       [&](auto* pc, auto*) {
         add(pc, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
         // The arguments are a start index and a count, so vertices 2 and 3 go. There is no vertex
         // after them to join to, so the segments leading to them are simply dropped and the path
         // ends at (1, 0).
         EXPECT_EQ(S_OK, pc->RemovePoints(2, 2));
       },
       {{0, 0}, {1, 0}},
       {kGeometryLine}},
      {"updating a vertex moves the end of one segment and the start of the next",
       [&](auto* pc, auto* sc) {
         add(pc, {{0, 0}});
         EXPECT_EQ(S_OK, sc->AddSegment(
                             kest::QueryTo<ISegment>(Arc({0, 0}, {1, 1}, {2, 0}).get()).get()));
         add(pc, {{3, 0}});
         // Vertex 1 is shared by the arc before it and the line after it, and both must move for
         // the path to stay connected. The arc remains an arc; it is not flattened to a line when
         // its end moves.
         EXPECT_EQ(S_OK, pc->UpdatePoint(1, Pt(2, -1).get()));
       },
       {{0, 0}, {2, -1}, {3, 0}},
       {kGeometryCircularArc, kGeometryLine}},
      {"removed segments leave a gap that an inserted one fills",
       [&](auto* pc, auto* sc) {
         add(pc, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
         // Segments 0 and 1 go together with their starts, leaving the single line from (2, 0) to
         // (3, 0). Inserting (0, 0) to (2, 0) at position 0 then meets that line's start, so (2,
         // 0) is listed once.
         EXPECT_EQ(S_OK, sc->RemoveSegments(0, 2));
         EXPECT_EQ(S_OK,
                   sc->InsertSegment(0, kest::QueryTo<ISegment>(Line({0, 0}, {2, 0}).get()).get()));
       },
       {{0, 0}, {2, 0}, {3, 0}},
       {kGeometryLine, kGeometryLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = Make<IPointCollection>(CLSID_Path);
    c.edit(path.get(), path.As<ISegmentCollection>().get());
    EXPECT_EQ(c.vertices, Vertices(path.get()));
    // The count must match before the loop below uses the indexes, so this check stops the test
    // instead of only recording a failure.
    ASSERT_EQ(static_cast<LONG>(c.segmentTypes.size()), SegmentCount(path.get()));
    for (size_t i = 0; i < c.segmentTypes.size(); ++i)
      EXPECT_EQ(c.segmentTypes[i], SegmentType(path.get(), static_cast<LONG>(i)));
  }
}

// Moving an end of an arc keeps its through point and fits a new circle. The middle point reported
// is that through point, not the halfway point of the curve: after the start moves to (-1, 0) the
// arc still reports (1, 1), although its halfway point is now near (0.5, 1.08).
TEST(PathEdits, UpdatingAnArcEndKeepsItsThroughPoint) {
  auto path = Make<ISegmentCollection>(CLSID_Path);
  ASSERT_EQ(S_OK,
            path->AddSegment(kest::QueryTo<ISegment>(Arc({0, 0}, {1, 1}, {2, 0}).get()).get()));
  ComPtr<ISegment> before;
  ASSERT_EQ(S_OK, path->get_Segment(0, before.put()));
  ASSERT_EQ(S_OK, path.As<IPointCollection>()->UpdatePoint(0, Pt(-1, 0).get()));
  ComPtr<ISegment> after;
  ASSERT_EQ(S_OK, path->get_Segment(0, after.put()));
  ComPtr<IPoint> m0, m1;
  ASSERT_EQ(S_OK, before.As<ICircularArc>()->get_MiddlePoint(m0.put()));
  ASSERT_EQ(S_OK, after.As<ICircularArc>()->get_MiddlePoint(m1.put()));
  EXPECT_EQ(Coords(m0.get()), Coords(m1.get()));
}

TEST(RingEdits, ClosedAndReopened) {
  // Three corners with no repeated first vertex, so the ring starts open.
  auto ring = RingOf({{0, 0}, {0, 4}, {4, 4}});
  // Asks the ring afresh each time, because whether it is closed depends on the current vertices
  // and changes with the edits below.
  auto closed = [&] {
    VARIANT_BOOL c = 7;
    EXPECT_EQ(S_OK, ring->get_IsClosed(&c));
    return c == VARIANT_TRUE;
  };
  auto pc = ring.As<IPointCollection>();
  EXPECT_FALSE(closed());
  EXPECT_EQ(S_OK, ring->Close());
  EXPECT_TRUE(closed());
  EXPECT_EQ(4, PointCount(ring.get()));  // the closing point counts
  // Closing a closed ring is a successful no-op. S_FALSE passes a SUCCEEDED test, so callers that
  // need to know whether a point was added must compare with S_OK.
  EXPECT_EQ(S_FALSE, ring->Close());
  EXPECT_EQ(4, PointCount(ring.get()));

  // Deleting vertex 0 keeps the old closing point until the caller moves it to the new first.
  EXPECT_EQ(S_OK, pc->RemovePoints(0, 1));
  EXPECT_FALSE(closed());
  EXPECT_EQ((std::vector<XY>{{0, 4}, {4, 4}, {0, 0}}), Vertices(ring.get()));
  ComPtr<IPoint> first;
  ASSERT_EQ(S_OK, pc->get_Point(0, first.put()));
  // Index 2 is the old closing point (0, 0). Setting it to the new first vertex (0, 4) makes the
  // ends coincide again, which is enough for the ring to count as closed without calling Close.
  // The index is worked out after the removal, since the count has dropped from 4 to 3.
  EXPECT_EQ(S_OK, pc->UpdatePoint(PointCount(ring.get()) - 1, first.get()));
  EXPECT_TRUE(closed());
  EXPECT_EQ((std::vector<XY>{{0, 4}, {4, 4}, {0, 4}}), Vertices(ring.get()));

  // Dropping the closing segment reopens it.
  auto sc = ring.As<ISegmentCollection>();
  EXPECT_EQ(S_OK, sc->RemoveSegments(SegmentCount(ring.get()) - 1, 1));
  EXPECT_FALSE(closed());
  // A ring answers IPath too.
  EXPECT_TRUE(ring.As<IPath>());
}

TEST(ObjectModel, PathEndsAreCopies) {
  auto path = PartOf({{0, 0}, {1, 0}, {2, 1}});
  ComPtr<IPoint> s0, e0;
  ASSERT_EQ(S_OK, path->get_FromPoint(s0.put()));
  ASSERT_EQ(S_OK, path->get_ToPoint(e0.put()));
  // The end points were read before the move and must still show the old position, while vertex 0
  // of the path goes from (0, 0) to (10, 10).
  EXPECT_EQ(S_OK, path.As<IGeometryTransform>()->Move(10, 10));
  EXPECT_EQ((XY{0, 0}), Coords(s0.get()));
  EXPECT_EQ((XY{2, 1}), Coords(e0.get()));
  EXPECT_EQ((XY{10, 10}), PointAt(path.get(), 0));
  // Replaces the last vertex, index 2, instead of appending one.
  EXPECT_EQ(S_OK, path->put_ToPoint(Pt(5, 5).get()));
  EXPECT_EQ((XY{5, 5}), PointAt(path.get(), 2));
}

// The interface used to add a point decides who owns it afterwards. AddGeometry keeps the caller's
// object, so moving it to (3, 3) shows in the multipoint; AddPoint copies, so the second vertex
// stays at (2, 2) after the caller's point moves. Both kinds sit in one sequence, in the order
// they were added.
TEST(ObjectModel, MultipointKeepsObjectsAsACollectionAndCopiesAsPoints) {
  auto mp = Make<IMultipoint>(CLSID_Multipoint);
  auto gc = mp.As<IGeometryCollection>();
  auto pc = mp.As<IPointCollection>();
  ASSERT_TRUE(gc && pc);
  auto kept = Pt(1, 1);
  auto copied = Pt(2, 2);
  EXPECT_EQ(S_OK, gc->AddGeometry(G(kept)));
  EXPECT_EQ(S_OK, pc->AddPoint(copied.get()));
  EXPECT_EQ(S_OK, kept->PutCoords(3, 3));
  EXPECT_EQ(S_OK, copied->PutCoords(4, 4));
  EXPECT_EQ((std::vector<XY>{{3, 3}, {2, 2}}), Vertices(mp.get()));
  // A multipoint takes points as its items; a line is refused even though it is a geometry.
  EXPECT_EQ(E_INVALIDARG, gc->AddGeometry(G(Line({0, 0}, {1, 1}))));
}

TEST(ObjectModel, SegmentKindsAreToldApartByInterface) {
  // The query for ICircularArc comes back empty on a line, so code can branch on that result
  // without asking for the geometry type.
  EXPECT_FALSE(Line({0, 0}, {1, 1}).As<ICircularArc>());
  auto arc = Arc({0, 0}, {1, 1}, {2, 0});
  EXPECT_TRUE(arc.As<ISegment>());
  LONG t = 0;
  EXPECT_EQ(S_OK, arc.As<IGeometry>()->get_GeometryType(&t));
  EXPECT_EQ(kGeometryCircularArc, t);
}

// Bad arguments give a clear code and leave the geometry exactly as it was.
TEST(ObjectModel, BadArgumentsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The expected codes follow one pattern: a null pointer gives E_POINTER, while a bad index, an
  // unset geometry or a number that is not finite gives E_INVALIDARG.
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT(IUnknown* path)> call;
  };
  auto pc = [](IUnknown* g) { return kest::QueryTo<IPointCollection>(g); };
  auto sc = [](IUnknown* g) { return kest::QueryTo<ISegmentCollection>(g); };
  // Returns an owning pointer; in the rows below it lives until the end of the full expression, so
  // the raw pointer passed to the call stays valid throughout.
  auto line = [] { return kest::QueryTo<ISegment>(Line({0, 0}, {1, 1}).get()); };
  const Case cases[] = {
      {"RemovePoints before the start", E_INVALIDARG,
       [&](IUnknown* g) { return pc(g)->RemovePoints(-1, 1); }},
      {"RemovePoints past the end", E_INVALIDARG,
       [&](IUnknown* g) { return pc(g)->RemovePoints(1, 3); }},
      {"RemovePoints negative count", E_INVALIDARG,
       [&](IUnknown* g) { return pc(g)->RemovePoints(0, -1); }},
      {"UpdatePoint past the end", E_INVALIDARG,
       [&](IUnknown* g) { return pc(g)->UpdatePoint(3, Pt(1, 1).get()); }},
      {"UpdatePoint with no point", E_POINTER,
       [&](IUnknown* g) { return pc(g)->UpdatePoint(0, nullptr); }},
      {"AddPoint of an empty point", E_INVALIDARG,
       [&](IUnknown* g) { return pc(g)->AddPoint(Make<IPoint>(CLSID_Point).get()); }},
      {"AddSegment of nothing", E_POINTER, [&](IUnknown* g) { return sc(g)->AddSegment(nullptr); }},
      {"AddSegment of an unset line", E_INVALIDARG,
       [&](IUnknown* g) { return sc(g)->AddSegment(Make<ISegment>(CLSID_Line).get()); }},
      {"InsertSegment past the end", E_INVALIDARG,
       [&](IUnknown* g) { return sc(g)->InsertSegment(3, line().get()); }},
      {"ReplaceSegment before the start", E_INVALIDARG,
       [&](IUnknown* g) { return sc(g)->ReplaceSegment(-1, line().get()); }},
      {"RemoveSegments past the end", E_INVALIDARG,
       [&](IUnknown* g) { return sc(g)->RemoveSegments(2, 1); }},
      {"Move by NaN", E_INVALIDARG,
       [&](IUnknown* g) { return kest::QueryTo<IGeometryTransform>(g)->Move(nan, 0); }},
      {"put_FromPoint with no point", E_POINTER,
       [&](IUnknown* g) { return kest::QueryTo<IPath>(g)->put_FromPoint(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three vertices and two segments, which sets the limits the rows step over: removing 3
    // vertices from index 1 would need a fourth, vertex 3 does not exist, and segment 2 is one
    // past the last. Each row gets a new path and a clone taken beforehand, so a partial change
    // cannot hide or leak into the next row.
    auto path = PartOf({{0, 0}, {1, 0}, {2, 2}});
    auto before = CloneOf(path.get());
    EXPECT_EQ(c.expected, c.call(path.get()));
    EXPECT_TRUE(Equal(path.get(), before.get()));
  }

  auto p = Pt(1, 2);
  // The second ordinate is valid, so storing it before the NaN is rejected would show up as (1,
  // 0). Both values have to be checked before either is written.
  EXPECT_EQ(E_INVALIDARG, p->PutCoords(nan, 0));
  EXPECT_EQ(E_INVALIDARG, p->put_Y(std::numeric_limits<double>::infinity()));
  EXPECT_EQ((XY{1, 2}), Coords(p.get()));

  ComPtr<IPoint> out;
  EXPECT_EQ(E_INVALIDARG, PartOf({{0, 0}}).As<IPointCollection>()->get_Point(1, out.put()));
  EXPECT_FALSE(out);
  // An empty path has no start to give, which is reported as E_FAIL, unlike an index out of range.
  // The output pointer stays null in both cases.
  EXPECT_EQ(E_FAIL, Make<IPath>(CLSID_Path)->get_FromPoint(out.put()));
  EXPECT_FALSE(out);

  // Containers refuse what they cannot hold; a bag refuses to hold itself.
  auto polyline = Make<IGeometryCollection>(CLSID_Polyline);
  EXPECT_EQ(E_INVALIDARG, polyline->AddGeometry(G(Pt(0, 0))));
  EXPECT_EQ(E_POINTER, polyline->AddGeometry(nullptr));
  auto polygon = Make<IGeometryCollection>(CLSID_Polygon);
  EXPECT_EQ(E_INVALIDARG, polygon->AddGeometry(G(PartOf({{0, 0}, {1, 0}}))));
  auto bag = Make<IGeometryCollection>(CLSID_GeometryBag);
  auto inner = Make<IGeometryCollection>(CLSID_GeometryBag);
  EXPECT_EQ(S_OK, bag->AddGeometry(kest::QueryTo<IGeometry>(inner.get()).get()));
  // The bag already holds inner, so adding it to inner would close a loop of references that could
  // not free itself, and a walk through the items would not end. The check therefore has to look
  // through nested bags, not just compare the new item with the bag itself.
  EXPECT_EQ(E_INVALIDARG, inner->AddGeometry(kest::QueryTo<IGeometry>(bag.get()).get()));
  EXPECT_EQ(E_INVALIDARG, bag->AddGeometry(kest::QueryTo<IGeometry>(bag.get()).get()));
  LONG n = -1;
  EXPECT_EQ(S_OK, inner->get_GeometryCount(&n));
  EXPECT_EQ(0, n);
  // The bag holds one item, inner, so a count of 2 runs past the end and 1 is not a valid index to
  // replace.
  EXPECT_EQ(E_INVALIDARG, bag->RemoveGeometries(0, 2));
  EXPECT_EQ(E_INVALIDARG, bag->ReplaceGeometry(1, G(Pt(0, 0))));
}

}  // namespace
