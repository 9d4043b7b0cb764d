#include "topology/planar_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

namespace kest::platform::topology {
namespace {

using plane::Box;
using plane::Pt;
using plane::Seg;

// A part made ready for noding: arcs that are really straight are lines, zero-length lines are
// gone, gaps are bridged and rings closed; a part left without a segment is a point.
struct Work {
  bool ring = false;
  bool isPoint = false;
  std::vector<Seg> segs;
  Pt point;
};

Work Clean(const InputPart& in) {
  Work w;
  w.ring = in.ring;
  for (Seg s : in.segs) {
    if (s.arc && plane::IsDegenerateArc(s)) s = Seg::Line(s.from, s.to);
    if (!s.arc && s.from == s.to) continue;
    if (!w.segs.empty() && !(w.segs.back().to == s.from))
      w.segs.push_back(Seg::Line(w.segs.back().to, s.from));
    w.segs.push_back(s);
  }
  if (w.ring && !w.segs.empty() && !(w.segs.back().to == w.segs.front().from))
    w.segs.push_back(Seg::Line(w.segs.back().to, w.segs.front().from));
  if (w.segs.empty()) {
    w.isPoint = true;
    w.point = in.segs.empty() ? in.point : in.segs.front().from;
  }
  return w;
}

// Within tol of each other (a square test; no square root on the hot paths).
bool Near(const Pt& a, const Pt& b, double tol) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy <= tol * tol;
}

// True when both ends of straight b lie on one side of straight a's line, farther than the
// resolution: the two cannot meet. A cheap test before the exact intersection.
bool Apart(const Seg& a, const Seg& b, double resolution) {
  const double len = plane::Dist(a.from, a.to);
  const double margin = resolution * len;
  const double c0 = plane::Cross(a.from, a.to, b.from), c1 = plane::Cross(a.from, a.to, b.to);
  return (c0 > margin && c1 > margin) || (c0 < -margin && c1 < -margin);
}

// Sorts entries (with a 64-bit member key) by key, 11 bits a pass (few enough buckets that
// the scattered writes stay in the cache); stable, so entries of one key keep their order.
template <class Entry>
void RadixSortByKey(std::vector<Entry>* entries) {
  const size_t n = entries->size();
  if (n < 2) return;
  constexpr int kBits = 11;
  constexpr uint64_t kMask = (1u << kBits) - 1;
  std::vector<Entry> scratch(n);
  std::vector<uint32_t> count(kMask + 2);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (const Entry& e : *entries) ++count[((e.key >> shift) & kMask) + 1];
    // One digit for all: nothing moves.
    if (count[(((*entries)[0].key >> shift) & kMask) + 1] == n) continue;
    for (size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
    for (const Entry& e : *entries) scratch[count[(e.key >> shift) & kMask]++] = e;
    entries->swap(scratch);
  }
}

// Candidate node points, joined into clusters; a cluster is named by its lowest member, whose
// point becomes the node's point (end points are added before computed crossings, so nodes
// keep the coordinates of the data where they can).
class Clusters {
 public:
  void Reserve(size_t n) {
    pts_.reserve(n);
    parent_.reserve(n);
  }
  // Sets the point of a candidate added before its point was known.
  void Place(int a, const Pt& p) { pts_[a] = p; }
  int Add(const Pt& p) {
    pts_.push_back(p);
    parent_.push_back(static_cast<int>(parent_.size()));
    return parent_.back();
  }
  int Find(int a) {
    while (parent_[a] != a) {
      parent_[a] = parent_[parent_[a]];
      a = parent_[a];
    }
    return a;
  }
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a < b)
      parent_[b] = a;
    else
      parent_[a] = b;
  }
  // Joins every two candidates closer than tol. The candidates are hashed into square cells of
  // side tol, so only candidates in the same or a neighbouring cell are compared, whatever the
  // data's orientation; candidates at one place are joined first and compared once.
  void JoinNear(double tol) {
    const size_t n = pts_.size();
    if (n < 2) return;
    double xmin = pts_[0].x, ymin = pts_[0].y;
    for (const Pt& p : pts_) {
      xmin = std::min(xmin, p.x);
      ymin = std::min(ymin, p.y);
    }
    // Cells of a few tolerances: a neighbouring cell is searched only for a cell with points
    // within the tolerance of their common border, which few are.
    const double cell = tol > 0 ? 8 * tol : 1.0;
    // A cell is named by its column and row in one key, column in the high half. The noding's
    // resolution keeps both below 2^32 for any extent; a wider grid shares its cells.
    auto cellOf = [&](double v, double lo) {
      return static_cast<uint64_t>(std::clamp(std::floor((v - lo) / cell), 0.0, 4294967295.0));
    };
    struct Key {
      uint64_t key;
      int id;
    };
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i)
      keys[i] = {cellOf(pts_[i].x, xmin) << 32 | cellOf(pts_[i].y, ymin), static_cast<int>(i)};
    // Sorted by cell (ids stay ascending within a cell) ...
    RadixSortByKey(&keys);
    // The sorted entries carry their points: the ids are scattered now, and the point is all
    // the join reads of a candidate.
    struct Entry {
      uint64_t key;
      int id;
      Pt p;
    };
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i) entries[i] = {keys[i].key, keys[i].id, pts_[keys[i].id]};
    // ... and within a cell by point, so that equal points lie together.
    // Ties keep ascending ids, as a stable sort would, without its buffer for every cell.
    auto pointLess = [&](const Entry& a, const Entry& b) {
      const Pt &p = a.p, &q = b.p;
      return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : a.id < b.id;
    };
    for (size_t i = 0; i < n;) {
      size_t end = i + 1;
      while (end < n && entries[end].key == entries[i].key) ++end;
      if (end - i > 1)
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                  entries.begin() + static_cast<std::ptrdiff_t>(end), pointLess);
      i = end;
    }
    // One representative per distinct point of a cell; equal points join it.
    std::vector<Entry> reps;
    reps.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (!reps.empty() && reps.back().key == entries[i].key && reps.back().p == entries[i].p) {
        Join(reps.back().id, entries[i].id);
        continue;
      }
      reps.push_back(entries[i]);
    }
    // Each cell against itself and the four neighbours after it (right, and the three above),
    // so that every pair of neighbouring cells is visited once.
    auto keyLess = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    // The cells are visited in key order, so the key of each of the four neighbours grows too:
    // each has a cursor that moves on through reps (a binary search only when a key does not
    // grow, which the clamping at the far ends may cause).
    size_t cursor[4] = {0, 0, 0, 0};
    uint64_t lastKey[4] = {0, 0, 0, 0};
    auto range = [&](int d, uint64_t cx, uint64_t cy) {
      const Entry key{cx << 32 | cy, 0, {}};
      size_t& at = cursor[d];
      if (key.key < lastKey[d])
        at = static_cast<size_t>(std::lower_bound(reps.begin(), reps.end(), key, keyLess) -
                                 reps.begin());
      lastKey[d] = key.key;
      while (at < reps.size() && reps[at].key < key.key) ++at;
      size_t hi = at;
      while (hi < reps.size() && reps[hi].key == key.key) ++hi;
      return std::make_pair(reps.begin() + static_cast<std::ptrdiff_t>(at),
                            reps.begin() + static_cast<std::ptrdiff_t>(hi));
    };
    for (size_t i = 0; i < reps.size();) {
      size_t end = i;
      while (end < reps.size() && reps[end].key == reps[i].key) ++end;
      for (size_t a = i; a < end; ++a)
        for (size_t b = a + 1; b < end; ++b)
          if (Near(reps[a].p, reps[b].p, tol)) Join(reps[a].id, reps[b].id);
      const uint64_t cx = reps[i].key >> 32, cy = reps[i].key & 0xFFFFFFFFu;
      const double left = xmin + static_cast<double>(cx) * cell;
      const double bottom = ymin + static_cast<double>(cy) * cell;
      bool nearLeft = false, nearRight = false, nearTop = false;
      for (size_t a = i; a < end; ++a) {
        const Pt& p = reps[a].p;
        nearLeft |= p.x - left <= tol;
        nearRight |= left + cell - p.x <= tol;
        nearTop |= bottom + cell - p.y <= tol;
      }
      int d = -1;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 1}, {0, 1}, {1, 1}}) {
        ++d;
        if ((dx > 0 && !nearRight) || (dx < 0 && (!nearLeft || cx == 0)) || (dy > 0 && !nearTop))
          continue;
        const uint64_t nx = dx < 0 ? cx - 1 : cx + static_cast<uint64_t>(dx);
        auto [lo, hi] = range(d, nx, cy + static_cast<uint64_t>(dy));
        for (auto it = lo; it != hi; ++it)
          for (size_t a = i; a < end; ++a)
            if (Near(reps[a].p, it->p, tol)) Join(reps[a].id, it->id);
      }
      i = end;
    }
  }
  const Pt& Point(int a) const { return pts_[a]; }
  size_t Size() const { return pts_.size(); }

 private:
  std::vector<Pt> pts_;
  std::vector<int> parent_;
};

struct SegRef {
  int part;
  size_t index;
};

// A place where a segment is to be cut: its curve length from the segment's start, the point
// there and the candidate node it belongs to.
struct Cut {
  double along;
  Pt at;
  int cand;
};

// A box of the sweep: a segment (seg >= 0) or a candidate point.
struct Item {
  Box box;
  int seg;
  int cand;
};

Box PointBox(const Pt& p, double grow) {
  Box b;
  b.Add(p);
  return b.Grown(grow);
}

bool SameWay(const std::vector<Seg>& a, const std::vector<Seg>& b, bool reversed, double tol) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    const Seg& x = a[i];
    const Seg y = reversed ? Reversed(b[n - 1 - i]) : b[i];
    if (x.arc != y.arc || plane::Dist(x.from, y.from) > tol || plane::Dist(x.to, y.to) > tol ||
        (x.arc && plane::Dist(x.mid, y.mid) > tol))
      return false;
  }
  return true;
}

class Noder {
 public:
  Noder(const std::vector<InputPart>& input, double tolerance) {
    parts_.reserve(input.size());
    Box all;
    for (const InputPart& in : input) {
      parts_.push_back(Clean(in));
      const Work& w = parts_.back();
      if (w.isPoint)
        all.Add(w.point);
      else
        for (const Seg& s : w.segs) all.Add(plane::BoxOf(s));
    }
    g_.resolution = Resolution(all);
    g_.snap = std::max(tolerance, g_.resolution);
    snap_ = g_.snap;
  }

  PlanarGraph Run() {
    Collect();
    Sweep();
    CopyTwinCuts();
    ResolveCuts();
    clusters_.JoinNear(snap_);
    nodeOfRoot_.assign(clusters_.Size(), -1);
    nextEdge_.reserve(segs_.size());
    g_.parts.resize(parts_.size());
    size_t segBase = 0;
    for (size_t p = 0; p < parts_.size(); ++p) {
      MakePart(static_cast<int>(p), segBase);
      segBase += parts_[p].segs.size();
    }
    return std::move(g_);
  }

 private:
  // The candidate slot of vertex v of part p (a ring's last vertex is its first).
  size_t SlotIndex(int p, size_t v) const {
    const size_t count = slotCount_[p];
    return slotBase_[p] + (v < count ? v : v % count);
  }
  int& Slot(int p, size_t v) { return vertexCand_[SlotIndex(p, v)]; }
  Pt VertexPoint(int p, size_t v) const {
    const Work& w = parts_[p];
    const size_t n = w.segs.size();
    if (w.ring) v %= n;
    return v < n ? w.segs[v].from : w.segs[n - 1].to;
  }
  int VertexCand(int p, size_t v) {
    int& slot = Slot(p, v);
    if (slot < 0) slot = clusters_.Add(VertexPoint(p, v));
    return slot;
  }

  void Collect() {
    // Every vertex's slot in one array, a part's from its base (a ring's last vertex is its
    // first): one look-up for a slot, and the slots of neighbouring parts lie together.
    slotBase_.resize(parts_.size());
    slotCount_.resize(parts_.size());
    size_t slotTotal = 0, segTotal = 0;
    for (size_t p = 0; p < parts_.size(); ++p) {
      const Work& w = parts_[p];
      const size_t n = w.isPoint ? 0 : w.segs.size();
      slotBase_[p] = slotTotal;
      slotCount_[p] = w.isPoint ? 0 : w.ring ? n : n + 1;
      slotTotal += slotCount_[p];
      segTotal += n;
    }
    vertexCand_.assign(slotTotal, -1);
    clusters_.Reserve(slotTotal + parts_.size());
    segs_.reserve(segTotal);
    items_.reserve(segTotal + 2 * parts_.size());
    pointCand_.assign(parts_.size(), -1);
    for (size_t pi = 0; pi < parts_.size(); ++pi) {
      const int p = static_cast<int>(pi);
      const Work& w = parts_[p];
      if (w.isPoint) {
        pointCand_[p] = clusters_.Add(w.point);
        items_.push_back({PointBox(w.point, snap_), -1, pointCand_[p]});
        continue;
      }
      const size_t n = w.segs.size();
      if (!w.ring) {
        // The ends of an open part are always nodes.
        for (size_t v : {size_t{0}, n}) {
          const int c = clusters_.Add(VertexPoint(p, v));
          Slot(p, v) = c;
          items_.push_back({PointBox(clusters_.Point(c), snap_), -1, c});
        }
      }
      for (size_t k = 0; k < n; ++k) segs_.push_back({p, k});
    }
    cuts_.resize(segs_.size());
    FindTwins();
    for (size_t i = 0; i < segs_.size(); ++i)
      if (twinOf_[i] < 0)
        items_.push_back({plane::BoxOf(SegOf(segs_[i])).Grown(snap_), static_cast<int>(i), -1});
  }

  // A segment equal to an earlier one (the same ends, either way round, and for an arc the same
  // through point) is that one's twin, as where two parcels share a side vertex for vertex. A
  // twin stays out of the sweep: it meets what its first meets and is cut where it is cut, and
  // its ends share their vertices' nodes with the first's ends.
  void FindTwins() {
    const size_t n = segs_.size();
    twinOf_.assign(n, -1);
    twinReversed_.assign(n, 0);
    struct Entry {
      uint64_t key;
      int seg;
    };
    auto bits = [](double v) {
      uint64_t b = 0;
      v = v == 0 ? 0.0 : v;  // -0 and 0 alike
      std::memcpy(&b, &v, sizeof b);
      return b;
    };
    auto mix = [](uint64_t h, uint64_t v) {
      h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      return h;
    };
    // The ends in a fixed order: lo before hi.
    auto lowFirst = [](const Seg& s) {
      return s.from.x != s.to.x ? s.from.x < s.to.x : s.from.y <= s.to.y;
    };
    auto same = [](const Seg& x, const Seg& y, bool* reversed) {
      if (x.arc != y.arc || (x.arc && !(x.mid == y.mid))) return false;
      if (x.from == y.from && x.to == y.to) {
        *reversed = false;
        return true;
      }
      if (x.from == y.to && x.to == y.from) {
        *reversed = true;
        return true;
      }
      return false;
    };
    // The segments in input order against a hash table of the firsts seen so far: a twin's
    // first is the earliest segment equal to it, and the neighbours whose sides a part shares
    // were mostly read shortly before it, so the comparisons stay in the cache.
    size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    const int shift = 64 - std::countr_zero(slots);
    std::vector<Entry> table(slots, Entry{0, -1});
    // The twins with their keys, in input order, and the slots of their ends and of their
    // firsts' ends, and whether they run the other way.
    std::vector<Entry> twins;
    struct Ends {
      uint32_t f0, f1, t0, t1;
      bool reversed;
    };
    std::vector<Ends> ends;
    auto slotOf = [&](const SegRef& r, size_t v) {
      return static_cast<uint32_t>(SlotIndex(r.part, v));
    };
    for (size_t i = 0; i < n; ++i) {
      const Seg& s = SegOf(segs_[i]);
      const bool forward = lowFirst(s);
      const Pt& lo = forward ? s.from : s.to;
      const Pt& hi = forward ? s.to : s.from;
      uint64_t h = mix(mix(mix(bits(lo.x), bits(lo.y)), bits(hi.x)), bits(hi.y));
      if (s.arc) h = mix(mix(h, bits(s.mid.x)), bits(s.mid.y));
      size_t slot = (h * 0x9E3779B97F4A7C15ull) >> shift;
      for (;; slot = (slot + 1) & (slots - 1)) {
        Entry& e = table[slot];
        if (e.seg < 0) {
          e = {h, static_cast<int>(i)};
          break;
        }
        bool reversed = false;
        if (e.key == h && same(SegOf(segs_[e.seg]), s, &reversed)) {
          twinOf_[i] = e.seg;
          twinReversed_[i] = reversed;
          twins.push_back({h, static_cast<int>(ends.size())});
          const SegRef t = segs_[i], f = segs_[e.seg];
          const uint32_t f0 = slotOf(f, f.index), f1 = slotOf(f, f.index + 1);
          ends.push_back({f0, f1, slotOf(t, t.index), slotOf(t, t.index + 1), reversed});
          break;
        }
      }
    }
    // The twins' ends join their firsts' in the order of their keys (and input order within a
    // key), the order that gives the candidate points their numbers.
    RadixSortByKey(&twins);
    // In that order the ends are scattered over the parts: the candidates are numbered and
    // joined first, and their points, which only the vertices hold, are filled in afterwards
    // in the parts' order.
    const int firstNew = static_cast<int>(clusters_.Size());
    auto cand = [&](uint32_t slot) {
      int& c = vertexCand_[slot];
      if (c < 0) c = clusters_.Add(Pt{});
      return c;
    };
    for (const Entry& e : twins) {
      const Ends& x = ends[static_cast<size_t>(e.seg)];
      const int f0 = cand(x.f0), f1 = cand(x.f1), t0 = cand(x.t0), t1 = cand(x.t1);
      clusters_.Join(t0, x.reversed ? f1 : f0);
      clusters_.Join(t1, x.reversed ? f0 : f1);
    }
    for (size_t p = 0; p < parts_.size(); ++p) {
      for (size_t v = 0; v < slotCount_[p]; ++v) {
        const int c = vertexCand_[slotBase_[p] + v];
        if (c >= firstNew) clusters_.Place(c, VertexPoint(static_cast<int>(p), v));
      }
    }
  }

  // A twin's cuts are its first's, measured from its own start.
  void CopyTwinCuts() {
    for (size_t i = 0; i < segs_.size(); ++i) {
      const int first = twinOf_[i];
      if (first < 0 || cuts_[first].empty()) continue;
      std::vector<Cut>& cuts = cuts_[i];
      cuts = cuts_[first];
      if (twinReversed_[i]) {
        const double length = plane::LengthOf(SegOf(segs_[i]));
        for (Cut& c : cuts) c.along = std::max(0.0, length - c.along);
      }
    }
  }

  // Every pair of boxes that overlap, found through a uniform grid: each box is listed in the
  // cells it covers, and a pair is handled in one cell only, the one holding the lower left
  // corner of the two boxes' overlap.
  void Sweep() {
    if (items_.size() < 2) return;
    Box all;
    double sizes = 0;
    for (const Item& it : items_) {
      all.Add(it.box);
      sizes += (it.box.xmax - it.box.xmin) + (it.box.ymax - it.box.ymin);
    }
    const double n = static_cast<double>(items_.size());
    const double w = all.xmax - all.xmin, h = all.ymax - all.ymin;
    // About the size of a box, but never more cells than twice the boxes.
    double cell = std::max(sizes / (2 * n), std::sqrt(w * h / (2 * n)));
    cell = std::max({cell, w / 4096, h / 4096, g_.resolution});
    const auto nx = static_cast<size_t>(w / cell) + 1, ny = static_cast<size_t>(h / cell) + 1;
    auto column = [&](double x) {
      return std::min(nx - 1, static_cast<size_t>(std::max(0.0, (x - all.xmin) / cell)));
    };
    auto row = [&](double y) {
      return std::min(ny - 1, static_cast<size_t>(std::max(0.0, (y - all.ymin) / cell)));
    };
    // The cells' lists, one array with a start per cell.
    std::vector<uint32_t> start(nx * ny + 1, 0);
    for (const Item& it : items_)
      for (size_t cy = row(it.box.ymin); cy <= row(it.box.ymax); ++cy)
        for (size_t cx = column(it.box.xmin); cx <= column(it.box.xmax); ++cx)
          ++start[cy * nx + cx + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    std::vector<uint32_t> members(start.back());
    for (size_t i = 0; i < items_.size(); ++i) {
      const Box& b = items_[i].box;
      for (size_t cy = row(b.ymin); cy <= row(b.ymax); ++cy)
        for (size_t cx = column(b.xmin); cx <= column(b.xmax); ++cx)
          members[fill[cy * nx + cx]++] = static_cast<uint32_t>(i);
    }
    for (size_t cy = 0; cy < ny; ++cy) {
      for (size_t cx = 0; cx < nx; ++cx) {
        const size_t c = cy * nx + cx;
        for (uint32_t i = start[c]; i < start[c + 1]; ++i) {
          const Item& a = items_[members[i]];
          for (uint32_t j = i + 1; j < start[c + 1]; ++j) {
            const Item& b = items_[members[j]];
            if (b.box.xmin > a.box.xmax || a.box.xmin > b.box.xmax || b.box.ymin > a.box.ymax ||
                a.box.ymin > b.box.ymax)
              continue;
            if (column(std::max(a.box.xmin, b.box.xmin)) != cx ||
                row(std::max(a.box.ymin, b.box.ymin)) != cy)
              continue;
            if (a.seg >= 0 && b.seg >= 0)
              SegSeg(a.seg, b.seg);
            else if (a.seg >= 0)
              SegPoint(a.seg, b.cand);
            else if (b.seg >= 0)
              SegPoint(b.seg, a.cand);
          }
        }
      }
    }
  }

  const Seg& SegOf(const SegRef& r) const { return parts_[r.part].segs[r.index]; }

  void SegSeg(int ia, int ib) {
    const SegRef ra = segs_[ia], rb = segs_[ib];
    const Seg& sa = SegOf(ra);
    const Seg& sb = SegOf(rb);
    // Neighbours in one part meet at their shared vertex; that is no crossing.
    Pt shared[2];
    int nshared = 0;
    if (ra.part == rb.part) {
      const Work& w = parts_[ra.part];
      const size_t n = w.segs.size();
      auto next = [&](size_t k) { return w.ring ? (k + 1) % n : k + 1; };
      if (next(ra.index) == rb.index) shared[nshared++] = sa.to;
      if (next(rb.index) == ra.index) shared[nshared++] = sb.to;
      // Two straight neighbours that are not collinear meet at their shared vertex only; nor do
      // collinear ones that go on the same way (the sides of a parcel), see RunOnFrom.
      if (nshared == 1 && !sa.arc && !sb.arc) {
        const Pt& v = shared[0];
        const Pt& oa = sa.to == v ? sa.from : sa.to;
        const Pt& ob = sb.from == v ? sb.to : sb.from;
        if (!plane::IsCollinear(oa, v, ob) || RunOnFrom(v, oa, ob)) return;
      }
    }
    if (!sa.arc && !sb.arc && (Apart(sa, sb, g_.resolution) || Apart(sb, sa, g_.resolution)))
      return;
    for (const plane::Crossing& c : plane::Intersect(sa, sb)) {
      bool atShared = false;
      for (int k = 0; k < nshared; ++k) atShared |= plane::Dist(c.point, shared[k]) <= snap_;
      if (atShared) continue;
      const int id = clusters_.Add(c.point);
      cuts_[ia].push_back({c.alongA, c.point, id});
      cuts_[ib].push_back({c.alongB, c.point, id});
    }
  }

  // True when straight neighbours meeting at v, with far ends oa and ob, go on from each other
  // (an angle of more than 90 degrees at v). A point within the intersection's tolerance of
  // both then lies within 4 such tolerances of v. That tolerance (1.6e-11 of the scale round
  // the two) is below a sixth of the resolution (1e-10 of the scale of the whole input), so
  // whatever the intersection finds is the shared vertex, which is no cut.
  static bool RunOnFrom(const Pt& v, const Pt& oa, const Pt& ob) {
    return (oa.x - v.x) * (ob.x - v.x) + (oa.y - v.y) * (ob.y - v.y) < 0;
  }

  void SegPoint(int is, int cand) {
    const SegRef r = segs_[is];
    if (Slot(r.part, r.index) == cand || Slot(r.part, r.index + 1) == cand) return;
    const plane::Nearest n = plane::NearestOn(SegOf(r), clusters_.Point(cand));
    if (n.distance <= snap_) cuts_[is].push_back({n.along, n.point, cand});
  }

  // Cuts at a segment's ends make that vertex a node; the others stay, ordered along.
  void ResolveCuts() {
    for (size_t i = 0; i < segs_.size(); ++i) {
      std::vector<Cut>& cuts = cuts_[i];
      if (cuts.empty()) continue;
      const SegRef r = segs_[i];
      const Seg& s = SegOf(r);
      // The interior cuts move to the front, in their order.
      size_t kept = 0;
      for (const Cut& c : cuts) {
        if (Near(c.at, s.from, snap_))
          clusters_.Join(c.cand, VertexCand(r.part, r.index));
        else if (Near(c.at, s.to, snap_))
          clusters_.Join(c.cand, VertexCand(r.part, r.index + 1));
        else
          cuts[kept++] = c;
      }
      cuts.resize(kept);
      std::sort(cuts.begin(), cuts.end(),
                [](const Cut& a, const Cut& b) { return a.along < b.along; });
    }
  }

  int NodeOf(int cand) {
    const int root = clusters_.Find(cand);
    if (nodeOfRoot_[root] < 0) {
      nodeOfRoot_[root] = static_cast<int>(g_.nodes.size());
      g_.nodes.push_back(clusters_.Point(root));
    }
    return nodeOfRoot_[root];
  }
  int NewNode(const Pt& p) {
    g_.nodes.push_back(p);
    return static_cast<int>(g_.nodes.size() - 1);
  }

  // The edge from from to to along segs: an earlier one that runs the same way (either way
  // round), else a new one with a copy of segs.
  EdgeUse EdgeFor(int from, int to, const std::vector<Seg>& segs) {
    const auto low = static_cast<size_t>(std::min(from, to));
    if (firstEdge_.size() <= low) firstEdge_.resize(g_.nodes.size(), -1);
    for (int e = firstEdge_[low]; e >= 0; e = nextEdge_[e]) {
      const GraphEdge& ge = g_.edges[e];
      if (ge.from == from && ge.to == to && SameWay(ge.segs, segs, false, snap_)) return {e, false};
      if (ge.from == to && ge.to == from && SameWay(ge.segs, segs, true, snap_)) return {e, true};
    }
    const int id = static_cast<int>(g_.edges.size());
    g_.edges.push_back({from, to, segs});
    nextEdge_.push_back(firstEdge_[low]);
    firstEdge_[low] = id;
    return {id, false};
  }

  void MakePart(int p, size_t segBase) {
    const Work& w = parts_[p];
    GraphPart& gp = g_.parts[p];
    gp.ring = w.ring;
    if (w.ring && !w.segs.empty()) gp.start = w.segs.front().from;
    if (w.isPoint) {
      gp.node = NodeOf(pointCand_[p]);
      return;
    }
    // The part cut into pieces, with the node (or -1) at each piece boundary.
    const size_t n = w.segs.size();
    std::vector<Seg>& pieces = pieces_;
    std::vector<int>& labels = labels_;
    pieces.clear();
    labels.clear();
    auto label = [&](size_t v) {
      const int c = Slot(p, v);
      return c >= 0 ? NodeOf(c) : -1;
    };
    labels.push_back(label(0));
    for (size_t k = 0; k < n; ++k) {
      Seg rest = w.segs[k];
      double done = 0;
      for (const Cut& c : cuts_[segBase + k]) {
        auto [first, second] = plane::SplitAt(rest, std::max(0.0, c.along - done));
        pieces.push_back(first);
        labels.push_back(NodeOf(c.cand));
        rest = second;
        done = std::max(done, c.along);
      }
      pieces.push_back(rest);
      labels.push_back(label(k + 1));
    }
    // Pieces end exactly on their nodes; what shrank to nothing goes.
    std::vector<Seg>& kept = kept_;
    std::vector<int>& keptLabels = keptLabels_;
    kept.clear();
    keptLabels.assign(1, labels[0]);
    for (size_t i = 0; i < pieces.size(); ++i) {
      Seg s = pieces[i];
      if (labels[i] >= 0) s.from = g_.nodes[labels[i]];
      if (labels[i + 1] >= 0) s.to = g_.nodes[labels[i + 1]];
      if (s.arc && plane::IsDegenerateArc(s)) s = Seg::Line(s.from, s.to);
      if (!s.arc && s.from == s.to) {
        if (keptLabels.back() < 0) keptLabels.back() = labels[i + 1];
        continue;
      }
      kept.push_back(s);
      keptLabels.push_back(labels[i + 1]);
    }
    if (w.ring) {
      int& first = keptLabels.front();
      int& last = keptLabels.back();
      if (first < 0) first = last;
      if (last < 0) last = first;
    }
    if (kept.empty()) {
      int node = -1;
      for (int l : keptLabels)
        if (l >= 0 && node < 0) node = l;
      gp.node = node >= 0 ? node : NewNode(w.segs.front().from);
      return;
    }
    const size_t m = kept.size();
    size_t r = 0;
    if (w.ring) {
      // A ring met by nothing gets a node at its first vertex; otherwise it starts at its first
      // node.
      while (r < m && keptLabels[r] < 0) ++r;
      if (r == m) {
        keptLabels.front() = keptLabels.back() = NewNode(kept.front().from);
        r = 0;
      }
    }
    int start = keptLabels[r];
    std::vector<Seg>& chain = chain_;
    chain.clear();
    for (size_t t = 0; t < m; ++t) {
      chain.push_back(kept[(r + t) % m]);
      const int end = keptLabels[(r + t + 1) % (w.ring ? m : m + 1)];
      if (end >= 0) {
        gp.uses.push_back(EdgeFor(start, end, chain));
        chain.clear();
        start = end;
      }
    }
  }

  std::vector<Work> parts_;
  PlanarGraph g_;
  double snap_ = 0;
  Clusters clusters_;
  std::vector<int> vertexCand_;  // by slot
  std::vector<size_t> slotBase_, slotCount_;
  std::vector<int> pointCand_;
  std::vector<SegRef> segs_;
  // For a segment equal to an earlier one, that one (else -1), and whether it runs the other way.
  std::vector<int> twinOf_;
  std::vector<char> twinReversed_;
  std::vector<std::vector<Cut>> cuts_;
  std::vector<Item> items_;
  std::vector<int> nodeOfRoot_;
  // Edges by the lower of their two nodes: the newest edge of a node, and for each edge the one
  // made before it for the same node (-1 at the end).
  std::vector<int> firstEdge_;
  std::vector<int> nextEdge_;
  // Scratch lists of MakePart, kept to spare allocations.
  std::vector<Seg> pieces_, kept_, chain_;
  std::vector<int> labels_, keptLabels_;
};

}  // namespace

double Resolution(const plane::Box& box) {
  return 1e-10 * plane::ScaleOf(plane::Pt{}, box);
}

PlanarGraph Planarize(const std::vector<InputPart>& parts, double tolerance) {
  return Noder(parts, tolerance).Run();
}

void JoinChains(PlanarGraph* g) {
  const size_t nodeCount = g->nodes.size();
  const size_t edgeCount = g->edges.size();
  // The edge ends at each node (a loop counts twice) and whether a part pins the node.
  std::vector<int> degree(nodeCount, 0);
  std::vector<std::array<int, 2>> pair(nodeCount, {-1, -1});
  for (size_t e = 0; e < edgeCount; ++e) {
    for (int n : {g->edges[e].from, g->edges[e].to}) {
      if (degree[n] < 2) pair[n][degree[n]] = static_cast<int>(e);
      ++degree[n];
    }
  }
  std::vector<char> kept(nodeCount, 0);
  for (size_t n = 0; n < nodeCount; ++n) kept[n] = degree[n] != 2 || pair[n][0] == pair[n][1];
  auto startOf = [&](const EdgeUse& u) {
    return u.reversed ? g->edges[u.edge].to : g->edges[u.edge].from;
  };
  auto endOf = [&](const EdgeUse& u) {
    return u.reversed ? g->edges[u.edge].from : g->edges[u.edge].to;
  };
  for (const GraphPart& p : g->parts) {
    if (p.uses.empty()) {
      if (p.node >= 0) kept[p.node] = 1;
    } else if (!p.ring) {
      kept[startOf(p.uses.front())] = 1;
      kept[endOf(p.uses.back())] = 1;
    }
  }

  // Nothing to dissolve (a network of lines that only meet at ends and crossings): the graph
  // is the model already.
  if (std::find(kept.begin(), kept.end(), 0) == kept.end()) return;

  // The chains, walked from kept nodes through dissolved ones; each old edge lands in one new
  // edge, in its direction or against it.
  std::vector<GraphEdge> edges;
  edges.reserve(edgeCount);
  std::vector<int> newEdge(edgeCount, -1);
  std::vector<char> against(edgeCount, 0);
  auto walk = [&](int from, int first) {
    GraphEdge chain;
    chain.from = from;
    const int id = static_cast<int>(edges.size());
    int node = from, e = first;
    for (;;) {
      GraphEdge& old = g->edges[e];
      const bool rev = old.from != node;
      newEdge[e] = id;
      against[e] = rev;
      node = rev ? old.from : old.to;
      const bool last = kept[node] != 0;
      if (last && chain.segs.empty()) {
        // Most chains are one edge: it stays as it was, its segments move over.
        chain.from = old.from;
        node = old.to;
        against[e] = 0;
        chain.segs = std::move(old.segs);
        break;
      }
      AppendSegs(old.segs, rev, &chain.segs);
      if (last) break;
      e = pair[node][0] == e ? pair[node][1] : pair[node][0];
    }
    chain.to = node;
    edges.push_back(std::move(chain));
  };
  // The edges at each node (a loop once), in one array with a start per node.
  std::vector<int> first(nodeCount + 1, 0), incident;
  for (const GraphEdge& e : g->edges) {
    ++first[e.from + 1];
    if (e.to != e.from) ++first[e.to + 1];
  }
  for (size_t n = 0; n < nodeCount; ++n) first[n + 1] += first[n];
  incident.resize(static_cast<size_t>(first[nodeCount]));
  {
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t e = 0; e < edgeCount; ++e) {
      const GraphEdge& ge = g->edges[e];
      incident[fill[ge.from]++] = static_cast<int>(e);
      if (ge.to != ge.from) incident[fill[ge.to]++] = static_cast<int>(e);
    }
  }
  for (size_t n = 0; n < nodeCount; ++n) {
    if (!kept[n]) continue;
    for (int k = first[n]; k < first[n + 1]; ++k)
      if (newEdge[incident[k]] < 0) walk(static_cast<int>(n), incident[k]);
  }
  // What is left are closed chains of dissolvable nodes; each keeps its lowest node.
  for (size_t n = 0; n < nodeCount; ++n) {
    if (kept[n] || newEdge[pair[n][0]] >= 0) continue;
    kept[n] = 1;
    walk(static_cast<int>(n), pair[n][0]);
  }

  // The kept nodes, numbered anew in their order.
  std::vector<int> renumber(nodeCount, -1);
  std::vector<Pt> nodes;
  for (size_t n = 0; n < nodeCount; ++n) {
    if (!kept[n]) continue;
    renumber[n] = static_cast<int>(nodes.size());
    nodes.push_back(g->nodes[n]);
  }
  for (GraphEdge& e : edges) {
    e.from = renumber[e.from];
    e.to = renumber[e.to];
  }

  // Each part runs along the new edges: a new use begins at every kept node it passes. A ring is
  // first turned to begin at a kept node.
  for (GraphPart& p : g->parts) {
    if (p.node >= 0) p.node = renumber[p.node];
    if (p.uses.empty()) continue;
    if (p.ring) {
      size_t r = 0;
      while (r < p.uses.size() && !kept[startOf(p.uses[r])]) ++r;
      std::rotate(p.uses.begin(), p.uses.begin() + static_cast<std::ptrdiff_t>(r), p.uses.end());
    }
    std::vector<EdgeUse> uses;
    for (const EdgeUse& u : p.uses)
      if (kept[startOf(u)]) uses.push_back({newEdge[u.edge], u.reversed != (against[u.edge] != 0)});
    p.uses = std::move(uses);
  }
  g->nodes = std::move(nodes);
  g->edges = std::move(edges);
}

void RotateRingTo(const plane::Pt& start, double tol, std::vector<plane::Seg>* ring) {
  size_t best = 0;
  double bestDistance = tol;
  bool found = false;
  for (size_t i = 0; i < ring->size(); ++i) {
    const double d = plane::Dist((*ring)[i].from, start);
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
      found = true;
      if (d == 0) break;
    }
  }
  if (found && best > 0)
    std::rotate(ring->begin(), ring->begin() + static_cast<std::ptrdiff_t>(best), ring->end());
}

plane::Seg Reversed(const plane::Seg& s) {
  return plane::Seg{s.to, s.mid, s.from, s.arc};
}

void AppendSegs(const std::vector<plane::Seg>& segs, bool reversed, std::vector<plane::Seg>* out) {
  if (!reversed) {
    out->insert(out->end(), segs.begin(), segs.end());
    return;
  }
  for (size_t i = segs.size(); i-- > 0;) out->push_back(Reversed(segs[i]));
}

}  // namespace kest::platform::topology
