/*
 * Holds the shapes of features as one set of shared nodes and edges, so that moving a node or
 * reshaping an edge shows in the shape of each feature that uses it. AddFeatures stores shapes as
 * raw parts; Build nodes them together with the current shapes of features built before, after
 * which a feature holds only uses of edges and its shape is put together on request. References
 * handed out are the index plus one, and Build numbers nodes and edges afresh and drops the
 * selection. ReplaceNode and ReplaceEdge edit the built graph in place; Update, called after them,
 * tidies the edges and merges nodes that have come within snap_ of each other.
 */
#include "topology/topo_model.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_object.h"
#include "geometry/geos_bridge.h"
#include "geometry/shape_ops.h"
#include "kestplatform/data.h"
#include "kestrt/boundary.h"
#include "topology/creators.h"
#include "topology/long_array.h"
#include "topology/shape_parts.h"

namespace kest::platform::topology {
namespace {

using plane::Box;
using plane::Pt;
using plane::Seg;

Box BoxOfSegs(const std::vector<Seg>& segs) {
  Box b;
  for (const Seg& s : segs) b.Add(plane::BoxOf(s));
  return b;
}

// An unset box meets nothing. Boxes that only touch do meet, so a curve lying exactly at the
// tolerance still reaches the precise test.
bool BoxesMeet(const Box& a, const Box& b) {
  return a.set && b.set && a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax &&
         b.ymin <= a.ymax;
}

// Needs v in ascending order and keeps it so, without duplicates: into {2, 5, 9}, 7 goes between 5
// and 9, while 5 changes nothing. The selection lists rely on this order when MergeNode searches
// them.
void InsertSorted(std::vector<int>* v, int x) {
  auto it = std::lower_bound(v->begin(), v->end(), x);
  if (it == v->end() || *it != x) v->insert(it, x);
}

// For lists in no particular order; the search is linear and the order of arrival is kept.
void AddUnique(std::vector<int>* v, int x) {
  if (std::find(v->begin(), v->end(), x) == v->end()) v->push_back(x);
}

// The outline of a selection shape: straight segments (arcs densified finely) and the points of
// its lone-point parts.
struct Outline {
  std::vector<Seg> segs;
  std::vector<Pt> points;
};

Outline OutlineOf(const GeometryView& v) {
  Outline o;
  // Taken from the bounds of the whole shape, so its arcs are densified to the same fineness
  // whatever their own size.
  const double sagitta = FineSagitta(BoundsOf(v));
  const bool area = IsAreaType(v.type);
  ForEachPart(v, [&](const PartData& part, LONG) {
    if (part.segs.empty()) {
      if (part.lone) o.points.push_back(*part.lone);
      return;
    }
    for (const Seg& s : part.segs) {
      // Starts with the segment's own start because Densify adds only the points after it; n
      // points then give n - 1 lines.
      std::vector<Pt> pts{s.from};
      plane::Densify(s, sagitta, plane::kMaxChordsPerArc, &pts);
      for (size_t i = 1; i < pts.size(); ++i) o.segs.push_back(Seg::Line(pts[i - 1], pts[i]));
    }
    // An area counts as closed even when its part is not. Without this side, an edge that crosses
    // only there, with its vertices outside, would be missed.
    if (area && !part.IsClosed()) o.segs.push_back(Seg::Line(part.Last(), part.First()));
  });
  return o;
}

// True when the edge comes within tol of the shape (an area counts its inside). The outline is
// straight, so the nearest approach of two curves that do not meet lies at an end of one of
// them, or, for an arc, at the arc's point towards the line's point nearest its centre.
bool EdgeMeets(const std::vector<Seg>& edge, const GeometryView& shape, const Outline& outline,
               double tol) {
  const double tol2 = tol * tol;
  // The distance to an area is zero inside it, so this also finds an edge that lies wholly within
  // the area and never comes near its outline.
  for (const Seg& s : edge)
    if (DistanceToPoint(shape, s.from) <= tol) return true;
  // The segments are continuous, so their starts cover the inner vertices and only the last end is
  // left to try. The edge must have at least one segment.
  if (DistanceToPoint(shape, edge.back().to) <= tol) return true;
  for (const Seg& s : edge) {
    for (const Pt& q : outline.points)
      if (plane::DistanceSquared(s, q) <= tol2) return true;
    // Grown by tol, since a line may be near enough without its box touching the segment's own.
    const Box sb = plane::BoxOf(s).Grown(tol);
    const auto circle = plane::CircleOf(s);
    for (const Seg& line : outline.segs) {
      if (!BoxesMeet(sb, plane::BoxOf(line))) continue;
      if (plane::DistanceSquared(s, line.from) <= tol2 ||
          plane::DistanceSquared(s, line.to) <= tol2 || !plane::Intersect(s, line).empty())
        return true;
      if (circle) {
        // Example: an arc of radius 5 about (0, 0) that passes through (5, 0), and the line from
        // (6, -10) to (6, 10). The line's nearest point to the centre is (6, 0), so the angle is 0
        // and the arc's point (5, 0) lies 1 away, though the ends of both curves may be much
        // farther apart.
        const Pt q = plane::NearestOn(line, circle->c).point;
        const double angle = std::atan2(q.y - circle->c.y, q.x - circle->c.x);
        // When the arc does not sweep through this angle, its point there is not part of the edge,
        // and the tests of the ends have already decided.
        if (circle->Covers(angle) && plane::DistanceSquared(line, circle->At(angle)) <= tol2)
          return true;
      }
    }
  }
  return false;
}

}  // namespace

HRESULT CreateTopoModel(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CTopoModel>(outer, iid, ppv);
}

// Leaves tolerance_ alone, so after Clear the model goes on with the tolerance given to
// Initialize.
void CTopoModel::ClearAll() noexcept {
  features_.clear();
  featureIndex_.clear();
  built_ = false;
  snap_ = resolution_ = 0;
  nodes_.clear();
  edges_.clear();
  nodesByX_.clear();
  selectedNodes_.clear();
  selectedEdges_.clear();
  nodeWalk_ = edgeWalk_ = 0;
}

// The value is checked before anything is cleared, so a refused tolerance leaves the model as it
// was. An accepted one drops the features, so they have to be added afterwards.
HRESULT CTopoModel::Initialize(double tolerance) {
  if (!std::isfinite(tolerance) || tolerance < 0) return E_INVALIDARG;
  ClearAll();
  tolerance_ = tolerance;
  return S_OK;
}

HRESULT CTopoModel::Clear() {
  ClearAll();
  return S_OK;
}

HRESULT CTopoModel::ClearSelection() {
  selectedNodes_.clear();
  selectedEdges_.clear();
  nodeWalk_ = edgeWalk_ = 0;
  return S_OK;
}

HRESULT CTopoModel::AddFeatures(IFeatureCursor* cursor) {
  if (!cursor) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    // Read the whole cursor first: a failure part way adds nothing.
    std::vector<Feature> fresh;
    // Catches a feature that the cursor returns twice; featureIndex_ knows only those added by
    // earlier calls.
    std::set<std::pair<LONG, LONG>> seen;
    for (;;) {
      kest::ComPtr<IFeature> feature;
      HRESULT hr = cursor->NextFeature(feature.put());
      if (FAILED(hr)) return hr;
      if (hr == S_NO_MORE_FEATURES || !feature) break;
      kest::ComPtr<IFeatureClass> cls;
      kest::Check(feature->get_Class(cls.put()));
      if (!cls) return E_FAIL;
      Feature f;
      kest::Check(cls->get_ClassID(&f.classId));
      kest::Check(feature->get_OID(&f.objectId));
      kest::ComPtr<IGeometry> shape;
      kest::Check(feature->get_Shape(shape.put()));
      GeometryView view;
      // A feature without a readable shape is passed over and does not fail the call.
      if (!shape || !ViewOf(shape.get(), &view)) continue;
      ShapeParts parts = PartsOfView(view);
      if (parts.kind == kGeometryNull || parts.parts.empty()) continue;
      const std::pair<LONG, LONG> key{f.classId, f.objectId};
      // The first shape read for a feature stands: one already in the model is skipped even if its
      // shape has changed since.
      if (featureIndex_.count(key) || !seen.insert(key).second) continue;
      f.kind = parts.kind;
      f.raw = std::move(parts.parts);
      fresh.push_back(std::move(f));
    }
    if (fresh.empty()) return S_FALSE;
    // Worked on as a copy, so running out of memory here leaves the index and features_ in step.
    // With 10 features present, the first new one gets index 10.
    std::map<std::pair<LONG, LONG>, int> index = featureIndex_;
    for (size_t i = 0; i < fresh.size(); ++i)
      index[{fresh[i].classId, fresh[i].objectId}] = static_cast<int>(features_.size() + i);
    // Room is made before the first feature is moved in, so the appends below cannot fail halfway
    // for lack of memory.
    features_.reserve(features_.size() + fresh.size());
    for (Feature& f : fresh) features_.push_back(std::move(f));
    featureIndex_ = std::move(index);
    return S_OK;
  });
}

// The input for the next Build. A built feature is read back from the edges, so moved nodes and
// replaced edges are carried into the new graph; its raw parts are gone by then.
std::vector<InputPart> CTopoModel::CurrentParts(const Feature& f) const {
  if (!f.built) return f.raw;
  std::vector<InputPart> out;
  for (const GraphPart& gp : f.parts) {
    InputPart in;
    in.ring = gp.ring;
    // A part without uses, a point or one that shrank to nothing, goes back in as a point at its
    // node's present place.
    if (gp.uses.empty()) in.point = nodes_[gp.node].p;
    for (const EdgeUse& u : gp.uses) AppendSegs(edges_[u.edge].segs, u.reversed, &in.segs);
    if (gp.ring) RotateRingTo(gp.start, snap_, &in.segs);
    out.push_back(std::move(in));
  }
  return out;
}

HRESULT CTopoModel::Build() {
  return kest::Boundary([&]() -> HRESULT {
    // Everything is built aside and swapped in at the end, so a failure changes nothing.
    std::vector<InputPart> inputs;
    // Feature index of each input part: features with 2 parts and 1 part give {0, 0, 1}. It works
    // because the graph returns one part per input part, in the same order.
    std::vector<int> owner;
    for (size_t fi = 0; fi < features_.size(); ++fi) {
      for (InputPart& in : CurrentParts(features_[fi])) {
        inputs.push_back(std::move(in));
        owner.push_back(static_cast<int>(fi));
      }
    }
    PlanarGraph g = Planarize(inputs, tolerance_);
    // Has to come before the copying below, because it dissolves nodes and joins edges.
    JoinChains(&g);
    std::vector<Node> nodes(g.nodes.size());
    for (size_t i = 0; i < g.nodes.size(); ++i) nodes[i].p = g.nodes[i];
    std::vector<Edge> edges(g.edges.size());
    for (size_t e = 0; e < g.edges.size(); ++e) {
      GraphEdge& ge = g.edges[e];
      edges[e].from = ge.from;
      edges[e].to = ge.to;
      edges[e].segs = std::move(ge.segs);
      nodes[ge.from].edges.push_back(static_cast<int>(e));
      // An edge closed on itself is listed once at its node.
      if (ge.to != ge.from) nodes[ge.to].edges.push_back(static_cast<int>(e));
    }
    std::vector<std::vector<GraphPart>> parts(features_.size());
    for (size_t k = 0; k < g.parts.size(); ++k) {
      const int fi = owner[k];
      const GraphPart& gp = g.parts[k];
      // A node lists only features that have a part sitting on it. Those that merely run through
      // are found by way of the node's edges, as GetNodeFeatures does.
      if (gp.uses.empty()) AddUnique(&nodes[gp.node].features, fi);
      for (const EdgeUse& u : gp.uses) {
        std::vector<int>& fs = edges[u.edge].features;
        // Looking at the last entry is therefore enough to list a feature once, even when several
        // of its parts use the edge or it runs along it twice.
        if (fs.empty() || fs.back() != fi) fs.push_back(fi);  // features come in ascending order
      }
      parts[fi].push_back(gp);
    }
    // Keyed by x for NodesNear; a multimap, since many nodes can share an x.
    std::multimap<double, int> byX;
    for (size_t i = 0; i < nodes.size(); ++i) byX.emplace(nodes[i].p.x, static_cast<int>(i));

    for (size_t fi = 0; fi < features_.size(); ++fi) {
      Feature& f = features_[fi];
      // From here on the feature's shape exists only as uses of the edges, so parts, nodes_ and
      // edges_ must be replaced together.
      f.parts = std::move(parts[fi]);
      f.built = true;
      f.raw.clear();
      f.raw.shrink_to_fit();
    }
    nodes_ = std::move(nodes);
    edges_ = std::move(edges);
    nodesByX_ = std::move(byX);
    snap_ = g.snap;
    resolution_ = g.resolution;
    built_ = true;
    // The selection holds indices into the previous graph, which would now point at unrelated
    // nodes and edges.
    selectedNodes_.clear();
    selectedEdges_.clear();
    nodeWalk_ = edgeWalk_ = 0;
    return S_OK;
  });
}

HRESULT CTopoModel::SelectByShape(IGeometry* shape, double tolerance, VARIANT_BOOL* found) {
  if (!found) return E_POINTER;
  *found = VARIANT_FALSE;
  if (!shape) return E_POINTER;
  // A negative tolerance is accepted and counts as 0 below; NaN and infinity are refused.
  if (!std::isfinite(tolerance)) return E_INVALIDARG;
  GeometryView view;
  if (!ViewOf(shape, &view)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (!built_ || IsEmptyView(view)) return S_OK;
    const double tol = std::max(tolerance, 0.0);
    const Box reach = BoundsOf(view).Grown(tol);
    // Starts from the present selection, so calls add up. The lists are swapped in only after the
    // whole search has succeeded.
    std::vector<int> nodes = selectedNodes_, edges = selectedEdges_;
    bool any = false;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      // The cheap tests come first: nodes merged away are skipped, and the box spares most distant
      // nodes the distance to the shape.
      if (!n.alive || !reach.Contains(n.p) || DistanceToPoint(view, n.p) > tol) continue;
      InsertSorted(&nodes, static_cast<int>(i));
      // Set also for a node that was selected already: found tells whether the shape hit
      // something, not whether the selection grew.
      any = true;
    }
    const Outline outline = OutlineOf(view);
    for (size_t e = 0; e < edges_.size(); ++e) {
      const Edge& edge = edges_[e];
      if (!BoxesMeet(BoxOfSegs(edge.segs), reach) || !EdgeMeets(edge.segs, view, outline, tol))
        continue;
      InsertSorted(&edges, static_cast<int>(e));
      any = true;
    }
    selectedNodes_ = std::move(nodes);
    selectedEdges_ = std::move(edges);
    nodeWalk_ = edgeWalk_ = 0;
    *found = any ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CTopoModel::Update() {
  return kest::Boundary([&]() -> HRESULT {
    if (!built_) return S_OK;
    for (Edge& e : edges_) {
      std::vector<Seg> segs;
      for (Seg s : e.segs) {
        // Moving an end can flatten an arc, since its through point stays where it was.
        if (s.arc && plane::IsDegenerateArc(s)) s = Seg::Line(s.from, s.to);
        // A segment shorter than the noding can tell apart is dropped, unless it is the whole
        // edge.
        if (!s.arc && plane::Dist(s.from, s.to) <= resolution_ && e.segs.size() > 1) continue;
        // Joins the segment to the last one kept, closing the gap a dropped one leaves: with (5,
        // 0) to (5, 1e-12) dropped, the next segment starts at (5, 0).
        s.from = segs.empty() ? nodes_[e.from].p : segs.back().to;
        segs.push_back(s);
      }
      // With every segment dropped the edge still needs one, because front() and back() are used
      // on it without a check.
      if (segs.empty()) segs.push_back(Seg::Line(nodes_[e.from].p, nodes_[e.to].p));
      segs.back().to = nodes_[e.to].p;
      e.segs = std::move(segs);
    }
    // Nodes that stayed in place keep theirs; moved ones join them.
    std::vector<int> order;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].alive) order.push_back(static_cast<int>(i));
    // The lower index goes first within each group: with only node 3 moved, nodes 1, 3 and 7 are
    // taken as 1, 7, 3.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return !nodes_[a].moved && nodes_[b].moved; });
    for (int keep : order) {
      // May have been merged into an earlier node of this loop.
      if (!nodes_[keep].alive) continue;
      // NodesNear returns a list of its own, so MergeNode can erase from nodesByX_ during the
      // loop.
      for (const auto& [d, other] : NodesNear(nodes_[keep].p, snap_))
        if (other != keep) MergeNode(other, keep);
    }
    for (Node& n : nodes_) n.moved = false;
    nodeWalk_ = edgeWalk_ = 0;
    return S_OK;
  });
}

// Scans the band of x within r, then checks the true distance: for x = 10 and r = 0.5, keys from
// 9.5 to 10.5. The result runs from nearest to farthest, the lower index first on a tie. Merged
// nodes do not appear, as MergeNode takes out their entry.
std::vector<std::pair<double, int>> CTopoModel::NodesNear(const Pt& p, double r) const {
  std::vector<std::pair<double, int>> out;
  for (auto it = nodesByX_.lower_bound(p.x - r); it != nodesByX_.end() && it->first <= p.x + r;
       ++it) {
    const double d = plane::Dist(nodes_[it->second].p, p);
    if (d <= r) out.emplace_back(d, it->second);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void CTopoModel::MoveNode(int node, const Pt& to) {
  Node& n = nodes_[node];
  // The one step that can run out of memory comes before anything has changed. If x stays the
  // same, the node has two equal entries for a moment, and the loop removes one of them.
  nodesByX_.emplace(to.x, node);
  auto [lo, hi] = nodesByX_.equal_range(n.p.x);
  for (auto it = lo; it != hi; ++it) {
    if (it->second == node) {
      nodesByX_.erase(it);
      break;
    }
  }
  // A ring that starts at the node goes on starting there.
  for (int e : n.edges) {
    for (int fi : edges_[e].features) {
      // Compares with the old position, so it must run before n.p is set. Otherwise RotateRingTo
      // would look for a vertex that is no longer there.
      for (GraphPart& gp : features_[fi].parts)
        if (gp.ring && plane::Dist(gp.start, n.p) <= snap_) gp.start = to;
    }
  }
  n.p = to;
  n.moved = true;
  // Only the end that sits on the node follows it; the inner vertices stay. An edge closed on the
  // node has both its ends moved.
  for (int e : n.edges) {
    Edge& edge = edges_[e];
    if (edge.from == node) edge.segs.front().from = to;
    if (edge.to == node) edge.segs.back().to = to;
  }
}

// Hands over to keep what gone has: edge ends, point parts, and its place in the selection. The
// position of keep does not change.
void CTopoModel::MergeNode(int gone, int keep) {
  Node& g = nodes_[gone];
  Node& k = nodes_[keep];
  for (int e : g.edges) {
    Edge& edge = edges_[e];
    if (edge.from == gone) {
      edge.from = keep;
      edge.segs.front().from = k.p;
    }
    if (edge.to == gone) {
      edge.to = keep;
      edge.segs.back().to = k.p;
    }
    // An edge between the two nodes becomes closed on keep, which lists it already, so it must not
    // be added again.
    AddUnique(&k.edges, e);
  }
  for (int fi : g.features) {
    for (GraphPart& gp : features_[fi].parts)
      if (gp.node == gone) gp.node = keep;
    AddUnique(&k.features, fi);
  }
  // The entry is found by the position of gone, which has to be the one it was filed under.
  auto [lo, hi] = nodesByX_.equal_range(g.p.x);
  for (auto it = lo; it != hi; ++it) {
    if (it->second == gone) {
      nodesByX_.erase(it);
      break;
    }
  }
  // The slot stays in nodes_ as a dead one. Removing it would shift the indices held by edges,
  // parts and the selection, and the references handed out.
  g.alive = false;
  g.edges.clear();
  g.features.clear();
  auto sel = std::lower_bound(selectedNodes_.begin(), selectedNodes_.end(), gone);
  if (sel != selectedNodes_.end() && *sel == gone) {
    // If keep is selected too, the selection gets shorter by one.
    selectedNodes_.erase(sel);
    InsertSorted(&selectedNodes_, keep);
  }
}

HRESULT CTopoModel::NodeSelectionCount(LONG* count) noexcept {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(selectedNodes_.size());
  return S_OK;
}

HRESULT CTopoModel::EdgeSelectionCount(LONG* count) noexcept {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(selectedEdges_.size());
  return S_OK;
}

HRESULT CTopoModel::Next(IPoint** point, LONG* reference) {
  if (!point || !reference) return E_POINTER;
  *point = nullptr;
  *reference = 0;
  // The end of the walk also rewinds it, so the call after S_FALSE starts again at the first
  // selected node.
  if (nodeWalk_ >= selectedNodes_.size()) {
    nodeWalk_ = 0;
    return S_FALSE;
  }
  const int node = selectedNodes_[nodeWalk_];
  HRESULT hr = HandOutPoint(nodes_[node].p, point);
  if (FAILED(hr)) return hr;
  // Moves on only after success, so a failed call can be repeated for the same node. Node index 4
  // is reported as reference 5, which leaves 0 to mean none.
  ++nodeWalk_;
  *reference = node + 1;
  return S_OK;
}

HRESULT CTopoModel::Next(LONG* reference, IPath** path) {
  if (!reference || !path) return E_POINTER;
  *reference = 0;
  *path = nullptr;
  // Walks the selected edges as the other Next does the nodes, with a position of its own.
  if (edgeWalk_ >= selectedEdges_.size()) {
    edgeWalk_ = 0;
    return S_FALSE;
  }
  const int edge = selectedEdges_[edgeWalk_];
  HRESULT hr = GetEdgeShape(edge + 1, path);
  if (FAILED(hr)) return hr;
  ++edgeWalk_;
  *reference = edge + 1;
  return S_OK;
}

HRESULT CTopoModel::FindNode(IPoint* point, double tolerance, IPoint** node, LONG* reference) {
  if (!node || !reference) return E_POINTER;
  *node = nullptr;
  *reference = 0;
  Pt p;
  HRESULT hr = PointCoords(point, &p);
  if (FAILED(hr)) return hr;
  // NaN would come through std::max and make each comparison in the search false. Infinity is
  // allowed and finds the nearest node at whatever distance.
  if (std::isnan(tolerance)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The search never reaches less far than snap_, so a zero or negative tolerance still finds a
    // node that is the same point to the graph.
    const auto near = NodesNear(p, std::max(tolerance, snap_));
    if (near.empty()) return S_FALSE;
    const int best = near.front().second;
    HRESULT hr2 = HandOutPoint(nodes_[best].p, node);
    if (FAILED(hr2)) return hr2;
    *reference = best + 1;
    return S_OK;
  });
}

HRESULT CTopoModel::ReplaceNode(IPoint* nodePoint, IPoint* newPoint) {
  Pt p, q;
  HRESULT hr = PointCoords(nodePoint, &p);
  if (FAILED(hr)) return hr;
  hr = PointCoords(newPoint, &q);
  if (FAILED(hr)) return hr;
  return kest::Boundary([&]() -> HRESULT {
    const auto near = NodesNear(p, snap_);
    if (near.empty()) return E_INVALIDARG;
    // Of equally near nodes, one that has not moved yet: when several selected nodes move one
    // after another, a node already moved onto another one's place is not taken for it.
    auto best = std::min_element(near.begin(), near.end(), [&](const auto& a, const auto& b) {
      // Example: nodes 2 (moved) and 5 (not moved) both at distance 0 compare as (0, true, 2) and
      // (0, false, 5), so 5 is taken.
      return std::make_tuple(a.first, nodes_[a.second].moved, a.second) <
             std::make_tuple(b.first, nodes_[b.second].moved, b.second);
    });
    // Nodes that now share a place stay separate until Update merges them.
    MoveNode(best->second, q);
    return S_OK;
  });
}

HRESULT CTopoModel::HandOutFeatures(std::vector<int> features, VARIANT* classIds,
                                    VARIANT* objectIds) const {
  std::vector<std::pair<LONG, LONG>> pairs;
  for (int fi : features) pairs.emplace_back(features_[fi].classId, features_[fi].objectId);
  // Sorted as pairs so that the two arrays stay parallel: (1, 7), (1, 3), (1, 7) gives classes {1,
  // 1} and objects {3, 7}.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<LONG> classes, objects;
  for (const auto& [c, o] : pairs) {
    classes.push_back(c);
    objects.push_back(o);
  }
  kest::Variant a, b;
  // Both arrays are made before either is handed over, so failing to make one leaves both of the
  // caller's variants untouched.
  HRESULT hr = MakeLongArray(classes, &a);
  if (SUCCEEDED(hr)) hr = MakeLongArray(objects, &b);
  if (SUCCEEDED(hr)) hr = HandOver(&a, classIds);
  if (SUCCEEDED(hr)) hr = HandOver(&b, objectIds);
  return hr;
}

HRESULT CTopoModel::GetNodeFeatures(IPoint* nodePoint, VARIANT* classIds, VARIANT* objectIds) {
  if (!classIds || !objectIds) return E_POINTER;
  Pt p;
  HRESULT hr = PointCoords(nodePoint, &p);
  if (FAILED(hr)) return hr;
  return kest::Boundary([&]() -> HRESULT {
    const auto near = NodesNear(p, snap_);
    if (near.empty()) return E_INVALIDARG;
    std::vector<int> features;
    // Takes all nodes within snap_, not just the nearest, because several can lie in one place
    // before Update.
    for (const auto& [d, i] : near) {
      const Node& n = nodes_[i];
      features.insert(features.end(), n.features.begin(), n.features.end());
      for (int e : n.edges)
        features.insert(features.end(), edges_[e].features.begin(), edges_[e].features.end());
    }
    return HandOutFeatures(std::move(features), classIds, objectIds);
  });
}

// Turns a reference into an index: with 3 edges, 1 to 3 give 0 to 2 and the rest give -1.
int CTopoModel::EdgeIndex(LONG reference) const {
  if (reference < 1 || static_cast<size_t>(reference) > edges_.size()) return -1;
  return reference - 1;
}

HRESULT CTopoModel::GetEdgeShape(LONG reference, IPath** path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  const int e = EdgeIndex(reference);
  if (e < 0) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    PartData part;
    // A copy, so the path handed out does not follow later changes to the edge.
    part.segs = edges_[e].segs;
    return NewPart(false, std::move(part))
        ->QueryInterface(IID_IPath, reinterpret_cast<void**>(path));
  });
}

HRESULT CTopoModel::ReplaceEdge(LONG reference, IPath* path) {
  if (!path) return E_POINTER;
  const int e = EdgeIndex(reference);
  if (e < 0) return E_INVALIDARG;
  GeometryView view;
  if (!ViewOf(path, &view) || !view.part || view.part->segs.empty()) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    Edge& edge = edges_[e];
    // Works on a copy, so a refusal further down leaves both the edge and the caller's path
    // unchanged.
    std::vector<Seg> segs = view.part->segs;
    for (size_t i = 1; i < segs.size(); ++i) {
      // Gaps up to snap_ are closed by moving the later segment's start; a wider one refuses the
      // path.
      if (plane::Dist(segs[i].from, segs[i - 1].to) > snap_) return E_INVALIDARG;
      segs[i].from = segs[i - 1].to;
    }
    const Pt& a = nodes_[edge.from].p;
    const Pt& b = nodes_[edge.to].p;
    // The path has to run the way the edge does, from its from node to its to node, measured at
    // the nodes' present places. To change an end as well, move the node first.
    if (plane::Dist(segs.front().from, a) > snap_ || plane::Dist(segs.back().to, b) > snap_)
      return E_INVALIDARG;
    // Set exactly onto the nodes, so that edges meeting there share the same coordinates.
    segs.front().from = a;
    segs.back().to = b;
    // Comes after the ends are shifted, since that can flatten a very small arc.
    for (Seg& s : segs)
      if (s.arc && plane::IsDegenerateArc(s)) s = Seg::Line(s.from, s.to);
    // Features hold only uses of the edge, so their shapes change with it and nothing else needs
    // updating.
    edge.segs = std::move(segs);
    return S_OK;
  });
}

HRESULT CTopoModel::GetEdgeFeatures(LONG reference, VARIANT* classIds, VARIANT* objectIds) {
  if (!classIds || !objectIds) return E_POINTER;
  const int e = EdgeIndex(reference);
  if (e < 0) return E_INVALIDARG;
  return kest::Boundary(
      [&]() -> HRESULT { return HandOutFeatures(edges_[e].features, classIds, objectIds); });
}

kest::ComPtr<IGeometry> CTopoModel::ShapeOf(const Feature& f) const {
  std::vector<kest::ComPtr<IGeometry>> members;
  auto pointOf = [&](const GraphPart& gp) { return nodes_[gp.node].p; };
  switch (f.kind) {
    case kGeometryPoint:
      if (f.parts.empty()) return NewGeometry(kGeometryPoint);
      return NewPoint(pointOf(f.parts.front()));
    case kGeometryMultipoint:
      for (const GraphPart& gp : f.parts) members.push_back(NewPoint(pointOf(gp)));
      return NewContainer(kGeometryMultipoint, std::move(members));
    default:
      break;
  }
  const bool polygon = f.kind == kGeometryPolygon;
  for (const GraphPart& gp : f.parts) {
    PartData part;
    if (gp.uses.empty()) part.lone = pointOf(gp);
    // Two polygons on either side of an edge run along it in opposite directions but read the same
    // segments, so their common boundary agrees exactly.
    for (const EdgeUse& u : gp.uses) AppendSegs(edges_[u.edge].segs, u.reversed, &part.segs);
    if (gp.ring) RotateRingTo(gp.start, snap_, &part.segs);
    members.push_back(NewPart(polygon, std::move(part)));
  }
  // A kind other than point, multipoint or polygon comes back as a polyline.
  return NewContainer(polygon ? kGeometryPolygon : kGeometryPolyline, std::move(members));
}

HRESULT CTopoModel::GetFeatureShape(LONG classId, LONG objectId, IGeometry** shape) {
  if (!shape) return E_POINTER;
  *shape = nullptr;
  auto it = featureIndex_.find({classId, objectId});
  // A feature added since the last Build is in the index but has no edges yet, so it is refused
  // like an unknown one.
  if (it == featureIndex_.end() || !features_[it->second].built) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    return ShapeOf(features_[it->second])
        ->QueryInterface(IID_IGeometry, reinterpret_cast<void**>(shape));
  });
}

}  // namespace kest::platform::topology
