// TopoModel: the topology engine. Features read from cursors are noded into a planar graph of
// nodes and edges (Planarize); each node and edge keeps the features that use it, each feature
// the edges and nodes it is made of, so that moving a node or replacing an edge changes the shape
// of every feature through it. Nodes and edges are named by their index + 1.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "core/platform_object.h"
#include "kestplatform/topology.h"
#include "topology/planar_graph.h"

namespace kest::platform::topology {

// ITopoNodeSelection::get_Count and ITopoEdgeSelection::get_Count are two methods of one object
// with one signature; these bases give each its own name.
class TopoNodeSelectionBase : public ITopoNodeSelection {
 public:
  [[nodiscard]] HRESULT get_Count(LONG* count) final { return NodeSelectionCount(count); }

 protected:
  virtual HRESULT NodeSelectionCount(LONG* count) noexcept = 0;
};

class TopoEdgeSelectionBase : public ITopoEdgeSelection {
 public:
  [[nodiscard]] HRESULT get_Count(LONG* count) final { return EdgeSelectionCount(count); }

 protected:
  virtual HRESULT EdgeSelectionCount(LONG* count) noexcept = 0;
};

class CTopoModel : public ITopoModel,
                   public TopoNodeSelectionBase,
                   public TopoEdgeSelectionBase,
                   public ITopoNodes,
                   public ITopoEdges,
                   public ITopoFeatures,
                   public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CTopoModel)
  KEST_INTERFACE(ITopoModel)
  KEST_INTERFACE(ITopoNodeSelection)
  KEST_INTERFACE(ITopoEdgeSelection)
  KEST_INTERFACE(ITopoNodes)
  KEST_INTERFACE(ITopoEdges)
  KEST_INTERFACE(ITopoFeatures)
  KEST_END_INTERFACE_MAP()

  // ITopoModel
  [[nodiscard]] HRESULT Initialize(double tolerance) override;
  [[nodiscard]] HRESULT AddFeatures(IFeatureCursor* cursor) override;
  [[nodiscard]] HRESULT Build() override;
  [[nodiscard]] HRESULT Clear() override;
  [[nodiscard]] HRESULT ClearSelection() override;
  [[nodiscard]] HRESULT SelectByShape(IGeometry* shape, double tolerance,
                                      VARIANT_BOOL* found) override;
  [[nodiscard]] HRESULT Update() override;
  // ITopoNodeSelection
  [[nodiscard]] HRESULT Next(IPoint** point, LONG* reference) override;
  // ITopoEdgeSelection
  [[nodiscard]] HRESULT Next(LONG* reference, IPath** path) override;
  // ITopoNodes
  [[nodiscard]] HRESULT FindNode(IPoint* point, double tolerance, IPoint** node,
                                 LONG* reference) override;
  [[nodiscard]] HRESULT ReplaceNode(IPoint* nodePoint, IPoint* newPoint) override;
  [[nodiscard]] HRESULT GetNodeFeatures(IPoint* nodePoint, VARIANT* classIds,
                                        VARIANT* objectIds) override;
  // ITopoEdges
  [[nodiscard]] HRESULT GetEdgeShape(LONG reference, IPath** path) override;
  [[nodiscard]] HRESULT ReplaceEdge(LONG reference, IPath* path) override;
  [[nodiscard]] HRESULT GetEdgeFeatures(LONG reference, VARIANT* classIds,
                                        VARIANT* objectIds) override;
  // ITopoFeatures
  [[nodiscard]] HRESULT GetFeatureShape(LONG classId, LONG objectId, IGeometry** shape) override;

 protected:
  HRESULT NodeSelectionCount(LONG* count) noexcept override;
  HRESULT EdgeSelectionCount(LONG* count) noexcept override;

 private:
  struct Feature {
    LONG classId = 0;
    LONG objectId = 0;
    LONG kind = kGeometryNull;     // what GetFeatureShape makes (see ShapeParts)
    std::vector<InputPart> raw;    // the shape as read, until the first Build
    std::vector<GraphPart> parts;  // after a Build
    bool built = false;
  };
  struct Node {
    plane::Pt p;
    bool alive = true;
    bool moved = false;         // by ReplaceNode since the last Build or Update
    std::vector<int> edges;     // edges starting or ending here
    std::vector<int> features;  // features with a point (or a shrunk part) here
  };
  struct Edge {
    int from = 0;
    int to = 0;
    std::vector<plane::Seg> segs;
    std::vector<int> features;  // ascending
  };

  void ClearAll() noexcept;
  std::vector<InputPart> CurrentParts(const Feature& f) const;
  kest::ComPtr<IGeometry> ShapeOf(const Feature& f) const;
  // Alive nodes within r of p, nearest first (the lowest index among equally near ones).
  std::vector<std::pair<double, int>> NodesNear(const plane::Pt& p, double r) const;
  void MoveNode(int node, const plane::Pt& to);
  void MergeNode(int gone, int keep);
  int EdgeIndex(LONG reference) const;
  // The (class id, object id) pairs of features, sorted, each once, as two arrays.
  HRESULT HandOutFeatures(std::vector<int> features, VARIANT* classIds, VARIANT* objectIds) const;

  double tolerance_ = 0;
  std::vector<Feature> features_;
  std::map<std::pair<LONG, LONG>, int> featureIndex_;
  bool built_ = false;
  double snap_ = 0;        // the tolerance at which points share a node
  double resolution_ = 0;  // lengths below this are none
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::multimap<double, int> nodesByX_;  // alive nodes by x
  std::vector<int> selectedNodes_;       // ascending
  std::vector<int> selectedEdges_;       // ascending
  size_t nodeWalk_ = 0;
  size_t edgeWalk_ = 0;
};

}  // namespace kest::platform::topology
