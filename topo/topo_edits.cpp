// The topology edit tool's model: ITopoEditTool (tolerance, layers and their switches, the
// features the selection touches), the build of the node and edge model with its progress
// reports, and the write-back of the shapes the engine rebuilt.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/variant_array.h"
#include "kestedit/edit_provider.h"
#include "kestplatform/support.h"
#include "kestrt/boundary.h"
#include "kestrt/resources.h"
#include "topo/topo_edit_tool.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// The code of the build's progress reports.
constexpr LONG kProgressCode = MAKE_EDIT_ERROR(COMP_TOPOEDITTOOL, 0);

// Appends the (class id, object id) pairs of two parallel id arrays.
void AppendPairs(const CLongArrayVariant& classIds, const CLongArrayVariant& objectIds,
                 std::vector<std::pair<LONG, LONG>>* pairs) {
  // The shorter array sets the count, so neither is read past its end: 3 class ids beside 2 object
  // ids give 2 pairs.
  const LONG count = std::min(classIds.GetCount(), objectIds.GetCount());
  const LONG* classes = classIds.GetData();
  const LONG* objects = objectIds.GetData();
  if (!classes || !objects) return;
  for (LONG i = 0; i < count; ++i) pairs->emplace_back(classes[i], objects[i]);
}

// True when every ring of the polygon, taken alone, is a valid area: closed, simple, with three
// distinct vertices at least and an area.
bool RingsValid(IGeometry* polygon) {
  ComPtr<IGeometryCollection> rings = kest::QueryTo<IGeometryCollection>(polygon);
  ComPtr<IGeometryCheck> check;
  if (!rings || FAILED(CoCreateInstance(CLSID_GeometryOperator, nullptr, CLSCTX_ALL,
                                        IID_IGeometryCheck, check.put_void())))
    return true;  // nothing to judge by
  LONG count = 0;
  if (FAILED(rings->get_GeometryCount(&count))) return true;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGeometry> ring;
    ComPtr<IClone> source;
    ComPtr<IClone> copy;
    ComPtr<IGeometryCollection> alone;
    if (FAILED(rings->get_Geometry(i, ring.put())) || !(source = ring.As<IClone>()) ||
        FAILED(source->Clone(copy.put())) || !copy ||
        FAILED(CoCreateInstance(CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IGeometryCollection,
                                alone.put_void())) ||
        FAILED(alone->AddGeometry(copy.As<IGeometry>().get())))
      return false;
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (FAILED(check->IsValid(alone.As<IGeometry>().get(), &valid)) || valid != VARIANT_TRUE)
      return false;
  }
  return true;
}

}  // namespace

// --- ITopoEditTool.

HRESULT CTopoEditTool::get_Tolerance(double* tolerance) {
  if (!tolerance) return E_INVALIDARG;
  *tolerance = topologyTolerance_;
  return S_OK;
}

// Takes effect at the next BuildTopology, which hands the value to the model's Initialize; nothing
// is rebuilt here.
HRESULT CTopoEditTool::put_Tolerance(double tolerance) {
  topologyTolerance_ = tolerance;
  return S_OK;
}

HRESULT CTopoEditTool::get_LayerCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(layers_.size());
  return S_OK;
}

// An index out of range and an empty slot both give S_FALSE with a null layer. On S_OK the caller
// owns one reference and has to release it.
HRESULT CTopoEditTool::get_Layer(LONG index, IUnknown** layer) {
  if (!layer) return E_INVALIDARG;
  *layer = nullptr;
  if (index < 0 || index >= static_cast<LONG>(layers_.size()) || !layers_[index]) return S_FALSE;
  *layer = layers_[index].get();
  (*layer)->AddRef();
  return S_OK;
}

HRESULT CTopoEditTool::put_LayerEnabled(LONG index, VARIANT_BOOL enabled) {
  // An index outside the switches would write past them.
  if (index < 0 || index >= static_cast<LONG>(layerSwitches_.size())) return E_INVALIDARG;
  // BuildTopology reads the switch when it next runs, so a model that is already built keeps the
  // features of a layer switched off here.
  layerSwitches_[index] = enabled;
  return S_OK;
}

// Finds which features of one layer the selected nodes and edges belong to. The pairs of the whole
// selection are collected first, then cut down to the layer's class id and handed over as an array
// of longs.
HRESULT CTopoEditTool::GetLayerFeatureIds(LONG layer, VARIANT* ids, LONG* count) {
  if (!ids || !count) return E_INVALIDARG;
  if (layer < 0 || layer >= static_cast<LONG>(layers_.size()) || !topoModel_) return S_FALSE;
  if (nodeMap_.empty() && edgeMap_.empty()) return S_OK;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IFeatureClass> cls;
    LONG classId = 0;
    if (!layers_[layer] || FAILED(layers_[layer]->get_FeatureClass(cls.put())) || !cls ||
        FAILED(cls->get_ClassID(&classId)))
      return E_FAIL;

    std::vector<std::pair<LONG, LONG>> pairs;
    for (const auto& [key, node] : nodeMap_) NodeFeatures(node.point.get(), &pairs);
    for (const auto& [reference, path] : edgeMap_) EdgeFeatures(reference, &pairs);
    // A feature touched by several nodes or edges is listed once, and the ids come out ascending.
    // For class 7, the pairs (7, 12), (7, 5), (9, 3), (7, 12) give 5, 12.
    std::set<LONG> objects;
    for (const auto& [c, o] : pairs)
      if (c == classId) objects.insert(o);

    CLongArrayVariant result;
    HRESULT hr = result.Resize(static_cast<LONG>(objects.size()));
    if (FAILED(hr)) return hr;
    if (LONG* data = result.GetData()) std::copy(objects.begin(), objects.end(), data);
    // The caller's variant takes over the array.
    (void)VariantClear(ids);
    // The bytes of the variant are moved, not deep-copied, so for a moment two variants refer to
    // the same array.
    std::memcpy(static_cast<void*>(ids), static_cast<const VARIANT*>(&result), sizeof(VARIANT));
    // Resets the local variant without freeing anything, which leaves ids as the one owner.
    // Clearing it instead would destroy the array the caller has just received.
    VariantInit(&result);
    *count = static_cast<LONG>(objects.size());
    return S_OK;
  });
}

// --- The model build.

HRESULT CTopoEditTool::BuildTopology() {
  // Fills the model from the layers that are switched on, one search per layer within
  // savedExtent_, and then lets the engine build nodes and edges. The caller saves the view extent
  // first, as SelectByRubberBand does.
  return kest::Boundary([&]() -> HRESULT {
    SetCursorByName(u"WaitCursor");
    if (!topoModel_) {
      SetCursorByName(u"SelectCursor");
      return E_INVALIDARG;
    }
    // A failed build leaves no partial model behind. Dropping savedExtent_ also makes
    // SelectByRubberBand save the extent and build again at the next selection.
    auto failed = [&]() {
      SetCursorByName(u"SelectCursor");
      (void)topoModel_->Clear();
      savedExtent_ = nullptr;
      KEST_REPORT(COMP_TOPOEDITTOOL, ERR_TOPO_BUILD);
      return E_FAIL;
    };
    // A model that did not take the tolerance fails the build below, which is reported.
    (void)topoModel_->Initialize(topologyTolerance_);
    const std::u16string text = kest::LoadResourceString(ModuleInstance(), IDS_TOPO_PROGRESS);
    LONG scratch = 0;
    ComPtr<IGeometry> extent = savedExtent_.As<IGeometry>();
    for (size_t i = 0; i < layers_.size(); ++i) {
      // layers_ and layerSwitches_ run in parallel, one switch for each layer index. A skipped
      // layer sends no progress report.
      if (!layerSwitches_[i] || !layers_[i]) continue;
      ComPtr<ISpatialFilter> filter = New<ISpatialFilter>(CLSID_SpatialFilter);
      if (!filter) continue;
      // A filter without the extent selects the whole class: more features, none lost.
      (void)filter->put_Geometry(extent.get());
      ComPtr<IFeatureCursor> cursor;
      // A layer that cannot be searched is left out and the build goes on; a failure to add the
      // features found ends the build.
      if (FAILED(layers_[i]->Search(filter.get(), cursor.put())) || !cursor) continue;
      HRESULT r = topoModel_->AddFeatures(cursor.get());
      // The report goes out before the result of AddFeatures is tested, so a layer that fails is
      // still reported.
      FireKestProgress(static_cast<LONG>(i), -1, 0, kProgressCode, text.c_str(), &scratch);
      if (FAILED(r)) return failed();
    }
    // The closing report carries the layer count as its position: with 3 layers the loop can send
    // 0, 1 and 2, and this sends 3.
    FireKestProgress(static_cast<LONG>(layers_.size()), -1, 0, kProgressCode, text.c_str(),
                     &scratch);
    HRESULT r = topoModel_->Build();
    SetCursorByName(u"SelectCursor");
    if (FAILED(r)) return failed();
    return r;
  });
}

// --- Features touched by nodes and edges.

void CTopoEditTool::NodeFeatures(IPoint* point, std::vector<std::pair<LONG, LONG>>* pairs) {
  // The engine looks the node up by its point, so the point has to lie where the model has the
  // node now. A failed query adds no pairs and leaves those already collected.
  ComPtr<ITopoNodes> nodes = topoModel_.As<ITopoNodes>();
  CLongArrayVariant classIds, objectIds;
  if (!nodes || FAILED(nodes->GetNodeFeatures(point, &classIds, &objectIds))) return;
  AppendPairs(classIds, objectIds, pairs);
}

void CTopoEditTool::EdgeFeatures(LONG reference, std::vector<std::pair<LONG, LONG>>* pairs) {
  ComPtr<ITopoEdges> edges = topoModel_.As<ITopoEdges>();
  CLongArrayVariant classIds, objectIds;
  if (!edges || FAILED(edges->GetEdgeFeatures(reference, &classIds, &objectIds))) return;
  AppendPairs(classIds, objectIds, pairs);
}

// Goes from the nearest edge to the features on it, and from the first of those to its class. On
// S_FALSE the caller's value is not written, so the caller should set a default first.
HRESULT CTopoEditTool::GetEdgeClassShapeType(LONG* type) {
  if (!type) return E_INVALIDARG;
  if (!nearestEdge_) return S_FALSE;
  std::vector<std::pair<LONG, LONG>> pairs;
  EdgeFeatures(*nearestEdge_, &pairs);
  if (pairs.empty()) return S_FALSE;
  // The first pair decides, even where features of several classes share the edge.
  auto it = classMap_.find(pairs.front().first);
  if (it == classMap_.end() || !it->second) return S_FALSE;
  return it->second->get_ShapeType(type);
}

// --- The write-back.

HRESULT CTopoEditTool::SaveAll() {
  return kest::Boundary([&]() -> HRESULT {
    // Collects the features of the whole selection, since moving the edges can change each of
    // them.
    std::vector<std::pair<LONG, LONG>> touched;
    for (const auto& [key, node] : nodeMap_) NodeFeatures(node.point.get(), &touched);
    for (const auto& [reference, path] : edgeMap_) EdgeFeatures(reference, &touched);
    // Each feature once, class by class, ids ascending.
    std::set<std::pair<LONG, LONG>> unique(touched.begin(), touched.end());
    return WriteBack(std::vector<std::pair<LONG, LONG>>(unique.begin(), unique.end()));
  });
}

// Narrower than SaveAll: writes the features that meet at the nearest node. nearestNode_ must
// still be set, so OnMouseUp resets it after the drag has ended.
HRESULT CTopoEditTool::SaveNode() {
  return kest::Boundary([&]() -> HRESULT {
    std::vector<std::pair<LONG, LONG>> touched;
    if (NodeEntry* nearest = NearestNode()) NodeFeatures(nearest->point.get(), &touched);
    return WriteBack(touched);
  });
}

// Writes the features that share the nearest edge, so neighbours along a common boundary are
// stored in the same operation. It depends on nearestEdge_ in the same way.
HRESULT CTopoEditTool::SaveEdge() {
  return kest::Boundary([&]() -> HRESULT {
    std::vector<std::pair<LONG, LONG>> touched;
    if (nearestEdge_) EdgeFeatures(*nearestEdge_, &touched);
    return WriteBack(touched);
  });
}

// Carries one rebuilt shape from the model to its stored feature. Any result but S_OK from setting
// the shape or storing counts as a failure, which makes WriteBack abort the whole operation.
bool CTopoEditTool::WriteFeature(LONG classId, LONG objectId) {
  auto it = classMap_.find(classId);
  if (it == classMap_.end() || !it->second) return false;
  ComPtr<IFeature> feature;
  if (FAILED(it->second->GetFeature(objectId, feature.put())) || !feature) return false;
  ComPtr<ITopoFeatures> features = topoModel_.As<ITopoFeatures>();
  ComPtr<IGeometry> shape;
  // Without a rebuilt shape the feature would lose the one it has.
  if (!features || FAILED(features->GetFeatureShape(classId, objectId, shape.put())) || !shape)
    return false;
  if (feature->put_Shape(shape.get()) != S_OK) return false;
  // A notification to the host's sinks: their answers are for no one.
  (void)Fire_OnShapeChanged(feature.get());
  return feature->Store() == S_OK;
}

bool CTopoEditTool::ShapesStayValid(const std::vector<std::pair<LONG, LONG>>& pairs) {
  ComPtr<ITopoFeatures> features = topoModel_.As<ITopoFeatures>();
  if (!features) return true;  // the write-back itself fails on it
  for (const auto& [classId, objectId] : pairs) {
    auto it = classMap_.find(classId);
    LONG type = 0;
    if (it == classMap_.end() || !it->second || FAILED(it->second->get_ShapeType(&type)) ||
        type != kGeometryPolygon)
      continue;
    ComPtr<IGeometry> shape;
    if (FAILED(features->GetFeatureShape(classId, objectId, shape.put())) || !shape ||
        RingsValid(shape.get()))
      continue;
    // A polygon stored with a bad ring already is not the edit's doing: it is not held against
    // the gesture.
    ComPtr<IFeature> feature;
    ComPtr<IGeometry> stored;
    if (FAILED(it->second->GetFeature(objectId, feature.put())) || !feature ||
        FAILED(feature->get_Shape(stored.put())) || !stored || RingsValid(stored.get())) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)Refresh();
      KEST_REPORT(COMP_TOPOEDITTOOL, ERR_TOPO_REPLACE);
      return false;
    }
  }
  return true;
}

HRESULT CTopoEditTool::WriteBack(const std::vector<std::pair<LONG, LONG>>& pairs) {
  if (!provider_ || !topoModel_) return E_INVALIDARG;
  // Nothing touched, nothing written: an empty edit operation would still be a step of the
  // database's history and drop its redo steps.
  if (pairs.empty()) return S_OK;
  // A refused edit writes nothing; the model holds it, so it is dropped and the next selection
  // builds it again from the database.
  if (!ShapesStayValid(pairs)) {
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return S_FALSE;
  }
  // Held here: a sink may deactivate the tool inside the shape event of any feature, which
  // drops the tool's own; the gesture it cut short is then taken back as a whole.
  const ComPtr<IEditProvider> provider = provider_;
  const unsigned long resets = ResetCount();
  auto failed = [&](bool abort) {
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    KEST_REPORT(COMP_TOPOEDITTOOL, ERR_CREATE_FEATURE);
    SetCursorByName(u"SelectCursor");
    if (abort) (void)provider->AbortEditOperation();  // nothing more to take back when it fails
    return E_FAIL;
  };
  // Writing outside an operation of our own would mix the gesture into another one.
  if (FAILED(provider->StartEditOperation())) return failed(false);
  SetCursorByName(u"WaitCursor");
  for (const auto& [classId, objectId] : pairs) {
    const bool written = WriteFeature(classId, objectId);
    if (ResetCount() != resets) {
      (void)provider->AbortEditOperation();  // nothing more to take back when it fails
      return S_FALSE;
    }
    if (!written) return failed(true);
  }
  SetCursorByName(u"SelectCursor");
  // A stop or a push that fails is a failed write-back, reported and taken back.
  if (!CommitEditOperation(provider.get(), ERR_CREATE_FEATURE)) {
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace kest::edit
