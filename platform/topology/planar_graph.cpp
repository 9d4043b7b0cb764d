#include "topology/planar_graph.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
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

// Candidate node points, joined into clusters; a cluster is named by its lowest member, whose
// point becomes the node's point (end points are added before computed crossings, so nodes
// keep the coordinates of the data where they can).
class Clusters {
 public:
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
  // Joins every two candidates closer than tol.
  void JoinNear(double tol) {
    std::vector<int> order(pts_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return pts_[a].x < pts_[b].x; });
    for (size_t i = 0; i < order.size(); ++i) {
      const Pt& a = pts_[order[i]];
      for (size_t j = i + 1; j < order.size() && pts_[order[j]].x - a.x <= tol; ++j)
        if (plane::Dist(a, pts_[order[j]]) <= tol) Join(order[i], order[j]);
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
    ResolveCuts();
    clusters_.JoinNear(snap_);
    nodeOfRoot_.assign(clusters_.Size(), -1);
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
  int& Slot(int p, size_t v) {
    std::vector<int>& slots = vertexCand_[p];
    return slots[v % slots.size()];
  }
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
    vertexCand_.resize(parts_.size());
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
      vertexCand_[p].assign(w.ring ? n : n + 1, -1);
      if (!w.ring) {
        // The ends of an open part are always nodes.
        for (size_t v : {size_t{0}, n}) {
          const int c = clusters_.Add(VertexPoint(p, v));
          Slot(p, v) = c;
          items_.push_back({PointBox(clusters_.Point(c), snap_), -1, c});
        }
      }
      for (size_t k = 0; k < n; ++k) {
        items_.push_back(
            {plane::BoxOf(w.segs[k]).Grown(snap_), static_cast<int>(segs_.size()), -1});
        segs_.push_back({p, k});
      }
    }
    cuts_.resize(segs_.size());
  }

  // Every pair of boxes that overlap, by a sweep over x.
  void Sweep() {
    std::sort(items_.begin(), items_.end(),
              [](const Item& a, const Item& b) { return a.box.xmin < b.box.xmin; });
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& a = items_[i];
      for (size_t j = i + 1; j < items_.size() && items_[j].box.xmin <= a.box.xmax; ++j) {
        const Item& b = items_[j];
        if (b.box.ymin > a.box.ymax || a.box.ymin > b.box.ymax) continue;
        if (a.seg >= 0 && b.seg >= 0)
          SegSeg(a.seg, b.seg);
        else if (a.seg >= 0)
          SegPoint(a.seg, b.cand);
        else if (b.seg >= 0)
          SegPoint(b.seg, a.cand);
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
    }
    for (const plane::Crossing& c : plane::Intersect(sa, sb)) {
      bool atShared = false;
      for (int k = 0; k < nshared; ++k) atShared |= plane::Dist(c.point, shared[k]) <= snap_;
      if (atShared) continue;
      const int id = clusters_.Add(c.point);
      cuts_[ia].push_back({c.alongA, c.point, id});
      cuts_[ib].push_back({c.alongB, c.point, id});
    }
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
      const SegRef r = segs_[i];
      const Seg s = SegOf(r);
      std::vector<Cut> interior;
      for (const Cut& c : cuts_[i]) {
        if (plane::Dist(c.at, s.from) <= snap_)
          clusters_.Join(c.cand, VertexCand(r.part, r.index));
        else if (plane::Dist(c.at, s.to) <= snap_)
          clusters_.Join(c.cand, VertexCand(r.part, r.index + 1));
        else
          interior.push_back(c);
      }
      std::sort(interior.begin(), interior.end(),
                [](const Cut& a, const Cut& b) { return a.along < b.along; });
      cuts_[i] = std::move(interior);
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

  EdgeUse EdgeFor(int from, int to, std::vector<Seg> segs) {
    const uint64_t key = (static_cast<uint64_t>(std::min(from, to)) << 32) |
                         static_cast<uint32_t>(std::max(from, to));
    std::vector<int>& list = edgesByNodes_[key];
    for (int e : list) {
      const GraphEdge& ge = g_.edges[e];
      if (ge.from == from && ge.to == to && SameWay(ge.segs, segs, false, snap_)) return {e, false};
      if (ge.from == to && ge.to == from && SameWay(ge.segs, segs, true, snap_)) return {e, true};
    }
    const int id = static_cast<int>(g_.edges.size());
    g_.edges.push_back({from, to, std::move(segs)});
    list.push_back(id);
    return {id, false};
  }

  void MakePart(int p, size_t segBase) {
    const Work& w = parts_[p];
    GraphPart& gp = g_.parts[p];
    gp.ring = w.ring;
    if (w.isPoint) {
      gp.node = NodeOf(pointCand_[p]);
      return;
    }
    // The part cut into pieces, with the node (or -1) at each piece boundary.
    const size_t n = w.segs.size();
    std::vector<Seg> pieces;
    std::vector<int> labels;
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
    std::vector<Seg> kept;
    std::vector<int> keptLabels{labels[0]};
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
    std::vector<Seg> chain;
    for (size_t t = 0; t < m; ++t) {
      chain.push_back(kept[(r + t) % m]);
      const int end = keptLabels[(r + t + 1) % (w.ring ? m : m + 1)];
      if (end >= 0) {
        gp.uses.push_back(EdgeFor(start, end, std::move(chain)));
        chain.clear();
        start = end;
      }
    }
  }

  std::vector<Work> parts_;
  PlanarGraph g_;
  double snap_ = 0;
  Clusters clusters_;
  std::vector<std::vector<int>> vertexCand_;
  std::vector<int> pointCand_;
  std::vector<SegRef> segs_;
  std::vector<std::vector<Cut>> cuts_;
  std::vector<Item> items_;
  std::vector<int> nodeOfRoot_;
  std::unordered_map<uint64_t, std::vector<int>> edgesByNodes_;
};

}  // namespace

double Resolution(const plane::Box& box) {
  return 1e-10 * plane::ScaleOf(plane::Pt{}, box);
}

PlanarGraph Planarize(const std::vector<InputPart>& parts, double tolerance) {
  return Noder(parts, tolerance).Run();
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
