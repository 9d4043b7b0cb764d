// One snap with every kind switched on, over lines and arcs around the cursor. The engine first
// drops the records whose bounds miss the search box, so the pairwise steps (intersection and
// bisector hover) grow with the records near the cursor, not with all records:
// - SnapRecords/N: N records, of which a fixed handful pass near the cursor;
// - SnapNearRecords/K: 10,000 records, of which K pass near the cursor;
// - SnapGeometries/N: the same as SnapRecords, from platform polylines (decomposition included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "kestrt/creation.h"
#include "snap/snap_extend.h"
#include "support/platform_fixture.h"

namespace kest::edit {
namespace {

constexpr CPoint2D kCursor(500.3, 500.2);
constexpr CPoint2D kAnchor(520, 530);
constexpr double kTolerance = 2.0;
constexpr int kNearCount = 12;
constexpr int kRecordsPerGeometry = 10;

CSegmentRecord LineRecord(CPoint2D a, CPoint2D b) {
  CSegmentRecord r;
  (void)r.SetLine(CLineSeg(a, b));
  return r;
}

// An arc of the circle about c through angles a0, (a0 + a1) / 2, a1.
CSegmentRecord ArcRecord(CPoint2D c, double r, double a0, double a1) {
  const auto at = [&](double a) { return CPoint2D(c.x + r * std::cos(a), c.y + r * std::sin(a)); };
  CSegmentRecord rec;
  (void)rec.SetArc(CArc3P(at(a0), at((a0 + a1) / 2), at(a1)));
  return rec;
}

// n records of lines and arcs: `near` of them pass within the tolerance of the cursor, the others
// lie around it in a square of 1000 units, clear of the search box.
std::vector<CSegmentRecord> MakeRecords(int n, int near) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<CSegmentRecord> records;
  records.reserve(n);
  for (int i = 0; i < n; ++i) {
    const bool arc = i % 3 == 2;
    if (i < near) {
      // Through a point close to the cursor, in a random direction.
      const CPoint2D via(kCursor.x + (u(rng) - 0.5) * kTolerance,
                         kCursor.y + (u(rng) - 0.5) * kTolerance);
      const double dir = u(rng) * kTwoPi;
      if (arc) {
        const double r = 5 + 20 * u(rng);
        const CPoint2D c(via.x - r * std::cos(dir), via.y - r * std::sin(dir));
        records.push_back(ArcRecord(c, r, dir - 0.8, dir + 0.8));
      } else {
        const double len = 5 + 20 * u(rng);
        records.push_back(LineRecord({via.x - len * std::cos(dir), via.y - len * std::sin(dir)},
                                     {via.x + len * std::cos(dir), via.y + len * std::sin(dir)}));
      }
      continue;
    }
    CPoint2D at;
    do {
      at = CPoint2D(u(rng) * 1000, u(rng) * 1000);
    } while (std::fabs(at.x - kCursor.x) < 30 && std::fabs(at.y - kCursor.y) < 30);
    const double dir = u(rng) * kTwoPi;
    if (arc) {
      records.push_back(ArcRecord(at, 2 + 6 * u(rng), dir, dir + 0.5 + 2 * u(rng)));
    } else {
      const double len = 2 + 10 * u(rng);
      records.push_back(LineRecord(at, {at.x + len * std::cos(dir), at.y + len * std::sin(dir)}));
    }
  }
  return records;
}

void EnableAll(ASnapExtend& engine) {
  for (LONG k = 0; k < kSnapKindCount; ++k) engine.SetKindEnabled(k, true);
  // One tracking point of each tracked kind, so that their candidates are computed too.
  (void)engine.AddExtensionPoint({480, 480}, CCapSelectPoint::kActive,
                                 {LineRecord({470, 470}, {480, 480})});
  (void)engine.AddParallelPoint({400, 300}, CCapSelectPoint::kActive,
                                LineRecord({300, 300}, {500, 300}));
  (void)engine.AddBisectorPoint(
      {450, 450}, CCapSelectPoint::kActive,
      {LineRecord({450, 450}, {400, 450}), LineRecord({450, 450}, {450, 400})});
}

void RunRecords(benchmark::State& state, int n, int near) {
  const auto records = MakeRecords(n, near);
  std::vector<std::span<const CSegmentRecord>> geometries;
  for (size_t i = 0; i < records.size(); i += kRecordsPerGeometry) {
    const size_t end = std::min(records.size(), i + kRecordsPerGeometry);
    geometries.emplace_back(records.data() + i, end - i);
  }
  ASnapExtend engine;
  EnableAll(engine);
  LONG hits = 0;
  for (auto _ : state) {
    engine.ForgetStoredKinds();  // no held result: every call does the whole work
    double d;
    CPoint2D p;
    LONG kind;
    hits += engine.SnapRecords(geometries, kCursor, &kAnchor, kTolerance, &d, &p, &kind);
    benchmark::DoNotOptimize(p);
  }
  state.counters["records"] = n;
  state.counters["near"] = near;
  state.counters["hit"] = hits > 0 ? 1 : 0;
}

void SnapRecords(benchmark::State& state) {
  RunRecords(state, static_cast<int>(state.range(0)), kNearCount);
}
BENCHMARK(SnapRecords)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void SnapNearRecords(benchmark::State& state) {
  RunRecords(state, 10000, static_cast<int>(state.range(0)));
}
BENCHMARK(SnapNearRecords)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

template <class I>
kest::ComPtr<I> Make(const CLSID& clsid) {
  kest::ComPtr<I> obj;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>,
                              obj.put_void()))) {
    obj.reset();
  }
  return obj;
}

kest::ComPtr<IPoint> Pt(const CPoint2D& p) {
  auto point = Make<IPoint>(CLSID_Point);
  if (point) (void)point->PutCoords(p.x, p.y);
  return point;
}

// The records as polylines of one path each, kRecordsPerGeometry segments a polyline.
kest::ComPtr<IGeometryCollection> MakeGeometries(const std::vector<CSegmentRecord>& records) {
  auto bag = Make<IGeometryCollection>(CLSID_GeometryBag);
  kest::ComPtr<ISegmentCollection> path;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i % kRecordsPerGeometry == 0) {
      path = Make<ISegmentCollection>(CLSID_Path);
      auto polyline = Make<IGeometryCollection>(CLSID_Polyline);
      (void)polyline->AddGeometry(path.As<IGeometry>().get());
      (void)bag->AddGeometry(polyline.As<IGeometry>().get());
    }
    const CSegmentRecord& r = records[i];
    if (r.isLine) {
      auto line = Make<ILine>(CLSID_Line);
      (void)line->PutCoords(Pt(r.line.start).get(), Pt(r.line.end).get());
      (void)path->AddSegment(line.get());
    } else {
      auto arc = Make<ICircularArc>(CLSID_CircularArc);
      (void)arc->PutCoordsByThreePoints(Pt(r.arc.start).get(), Pt(r.arc.middle).get(),
                                        Pt(r.arc.end).get());
      (void)path->AddSegment(arc.get());
    }
  }
  return bag;
}

void SnapGeometries(benchmark::State& state) {
  if (FAILED(kest::test::UsePlatform())) {
    state.SkipWithError("the platform classes could not be registered");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  auto bag = MakeGeometries(MakeRecords(n, kNearCount));
  ASnapExtend engine;
  EnableAll(engine);
  const CEnvelope2D visible(0, 0, 1000, 1000);
  for (auto _ : state) {
    engine.ForgetStoredKinds();
    double d;
    CPoint2D p;
    LONG kind;
    benchmark::DoNotOptimize(
        engine.Snap(bag.get(), visible, kCursor, &kAnchor, kTolerance, &d, &p, &kind));
  }
  state.counters["records"] = n;
  state.counters["near"] = kNearCount;
}
BENCHMARK(SnapGeometries)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kest::edit

BENCHMARK_MAIN();
