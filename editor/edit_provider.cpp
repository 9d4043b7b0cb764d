#include "editor/edit_provider.h"

#include <cmath>
#include <limits>

#include "common/report_error.h"
#include "editor/db_operation.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// The snap kind codes a plain agent may report, 0 to 14.
constexpr LONG kPlainAgentKindCount = 15;

// Valid indexes run from 0 to count - 1, so an empty list has none.
bool BadIndex(LONG index, size_t count) noexcept {
  return index < 0 || static_cast<size_t>(index) >= count;
}

}  // namespace

// Reports a wrong index (from the line of the caller) and gives the code that goes with it.
#define KEST_BAD_INDEX() (KEST_REPORT(COMP_EDITPROVIDER, ERR_WRONG_INDEX), E_EDIT_BAD_INDEX)

CEditProvider::CEditProvider() {
  // The snap cache's class is above this folder: it is made through the module's class table.
  const HRESULT hr =
      CreateModuleObject(CLSID_SnapCache, nullptr, IID_ISnapCache, cache_.put_void());
  if (FAILED(hr) || !cache_) {
    cache_ = nullptr;
    KEST_REPORT(COMP_EDITPROVIDER, ERR_CREATE_OBJECT);
  }
}

// Gives E_POINTER both when nothing is held and when the held object lacks the interface. Callers
// that need a separate answer for "no database" test database_ first.
HRESULT CEditProvider::DatabaseEdit(ComPtr<IDatabaseEdit>* edit) {
  if (FAILED(database_.As(edit)) || !*edit) return E_POINTER;
  return S_OK;
}

HRESULT CEditProvider::MapDisplay(ComPtr<IScreenDisplay>* display) {
  auto view = map_.As<IMapView>();
  if (!view) return E_POINTER;
  const HRESULT hr = view->get_ScreenDisplay(display->put());
  if (FAILED(hr)) return hr;
  // A view may succeed and still give no display; callers can rely on a non-null display after
  // S_OK.
  return *display ? S_OK : E_POINTER;
}

// --- Internal -----------------------------------------------------------------------------------

LONG CEditProvider::TolerancePixels(double tolerance) noexcept {
  // NaN has to be caught first: it fails both range tests below, and converting it to an integer
  // is undefined.
  if (std::isnan(tolerance)) return 0;
  constexpr double kMax = std::numeric_limits<LONG>::max();
  constexpr double kMin = std::numeric_limits<LONG>::min();
  // A double outside the range of LONG is also undefined to convert, so it is held at the nearest
  // limit. Inside the range the fraction is dropped: 7.9 gives 7 and -7.9 gives -7.
  if (tolerance >= kMax) return std::numeric_limits<LONG>::max();
  if (tolerance <= kMin) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(tolerance);  // towards zero
}

// Gives the tolerance in map units, the unit in which Snap passes it to the agents. A map-unit
// setting is returned as it is, and a pixel setting is converted through the map's display.
// Without a map, with another unit value or without a display transform, the fallback applies.
double CEditProvider::GetSnapTolerance() {
  if (!map_) return kFallbackTolerance;
  if (unit_ == kSnapToleranceUnitMap) return tolerance_;
  if (unit_ != kSnapToleranceUnitPixels) return kFallbackTolerance;
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransform> transform;
  if (FAILED(MapDisplay(&display)) || FAILED(display->get_DisplayTransform(transform.put())) ||
      !transform) {
    return kFallbackTolerance;
  }
  // The transform answers both for a non-null out value; the reads cannot fail here.
  LONG basis = 0;
  (void)transform->get_DistanceBasis(&basis);
  // Starts at 0, so a conversion that fails without writing a result gives a tolerance of 0, not
  // the fallback.
  double distance = 0.0;
  (void)transform->ToMapDistance(basis, TolerancePixels(tolerance_), &distance);
  return distance;
}

// Follows the layer to its feature class, dataset and database, and compares that database with
// the held one by object identity. A break anywhere in the chain counts as "not in the database",
// so AddLayer refuses such a layer.
bool CEditProvider::IsLayerInEditDatabase(ILayer* layer) {
  if (!layer || !database_) return false;
  ComPtr<IFeatureClass> cls;
  if (FAILED(layer->get_FeatureClass(cls.put())) || !cls) return false;
  auto dataset = cls.As<IDataset>();
  if (!dataset) return false;
  ComPtr<IUnknown> database;
  if (FAILED(dataset->get_Database(database.put())) || !database) return false;
  return kest::SameObject(database.get(), database_.get());
}

// --- ISnapLayers --------------------------------------------------------------------------------

HRESULT CEditProvider::get_SnapLayerCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(snapLayers_.size());
  return S_OK;
}

HRESULT CEditProvider::put_SnapLayer(LONG index, ILayer* layer) {
  if (!layer) return E_INVALIDARG;
  // Only an existing slot can be replaced; the list grows through AddSnapLayer.
  if (BadIndex(index, snapLayers_.size())) return KEST_BAD_INDEX();
  snapLayers_[index] = layer;
  return S_OK;
}

HRESULT CEditProvider::get_SnapLayer(LONG index, ILayer** layer) {
  if (!layer) return E_INVALIDARG;
  *layer = nullptr;
  if (BadIndex(index, snapLayers_.size())) return KEST_BAD_INDEX();
  return snapLayers_[index].CopyTo(layer);
}

HRESULT CEditProvider::get_SnapCache(ISnapCache** cache) {
  if (!cache) return E_INVALIDARG;
  return cache_.CopyTo(cache);
}

HRESULT CEditProvider::put_SnapCache(ISnapCache* cache) {
  if (!cache) return E_INVALIDARG;
  cache_ = cache;
  return S_OK;
}

HRESULT CEditProvider::RefreshSnapCache(IEnvelope* extent, VARIANT_BOOL reload) {
  if (!extent) return E_INVALIDARG;
  if (!cache_) return E_FAIL;
  return kest::Boundary([&]() -> HRESULT {
    // The cache and the layer list may change under the calls below; work on what is held now.
    const ComPtr<ISnapCache> cache = cache_;
    if (reload == VARIANT_TRUE) {
      // The cache's answers are not needed: RemoveAll always succeeds, and AddFeatureClass
      // refuses only the null class of a layer without one, which has nothing to snap to.
      (void)cache->RemoveAll();
      const std::vector<ComPtr<ILayer>> layers = snapLayers_;
      for (const ComPtr<ILayer>& layer : layers) {
        ComPtr<IFeatureClass> cls;
        (void)layer->get_FeatureClass(cls.put());  // none: null, refused below
        // The layer's clause is written even when it is empty, so that a clause cleared on the
        // layer no longer filters the shared class.
        kest::Bstr clause;
        if (auto definition = layer.As<ILayerDefinition>()) {
          if (FAILED(definition->get_WhereClause(clause.put()))) clause = kest::Bstr();
        }
        if (auto classDefinition = cls.As<IFeatureClassDefinition>()) {
          // The layer's own clause, which the same class compiled when the layer took it.
          (void)classDefinition->put_WhereClause(clause.get());
        }
        (void)cache->AddFeatureClass(cls.get());
      }
    }
    ComPtr<IPoint> centre;
    HRESULT hr = CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, centre.put_void());
    if (FAILED(hr) || !centre) {
      KEST_REPORT(COMP_EDITPROVIDER, ERR_CREATE_OBJECT);
      return FAILED(hr) ? hr : E_FAIL;
    }
    // An envelope's getters and a point's PutCoords fail only on a null out value.
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    (void)extent->get_XMin(&xmin);
    (void)extent->get_YMin(&ymin);
    (void)extent->get_XMax(&xmax);
    (void)extent->get_YMax(&ymax);
    (void)centre->PutCoords((xmin + xmax) / 2, (ymin + ymax) / 2);
    return cache->Refresh(centre.get(), std::fabs(xmax - xmin), std::fabs(ymax - ymin));
  });
}

HRESULT CEditProvider::AddSnapLayer(ILayer* layer) {
  if (!layer) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    (void)FindOrAdd(layer, snapLayers_, true);  // listed already: kept where it is
    return S_OK;
  });
}

HRESULT CEditProvider::RemoveSnapLayer(LONG index) {
  if (BadIndex(index, snapLayers_.size())) return KEST_BAD_INDEX();
  snapLayers_.erase(snapLayers_.begin() + index);
  return S_OK;
}

HRESULT CEditProvider::RemoveAllSnapLayers() {
  snapLayers_.clear();
  return S_OK;
}

// --- ISnapAgents --------------------------------------------------------------------------------

HRESULT CEditProvider::get_Agent(LONG index, ISnapAgent** agent) {
  if (!agent) return E_INVALIDARG;
  *agent = nullptr;
  if (BadIndex(index, agents_.size())) return KEST_BAD_INDEX();
  return agents_[index].CopyTo(agent);
}

HRESULT CEditProvider::put_SnapTolerance(double tolerance) {
  // Stored as given, without a range check; its meaning depends on the unit, which may be set
  // before or after it.
  tolerance_ = tolerance;
  return S_OK;
}

HRESULT CEditProvider::get_SnapTolerance(double* tolerance) {
  if (!tolerance) return E_INVALIDARG;
  *tolerance = tolerance_;
  return S_OK;
}

HRESULT CEditProvider::put_ToleranceUnit(LONG unit) {
  // Any value is accepted. One that is neither map units nor pixels makes GetSnapTolerance use the
  // fallback.
  unit_ = unit;
  return S_OK;
}

HRESULT CEditProvider::get_ToleranceUnit(LONG* unit) {
  if (!unit) return E_INVALIDARG;
  *unit = unit_;
  return S_OK;
}

HRESULT CEditProvider::get_AgentCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(agents_.size());
  return S_OK;
}

HRESULT CEditProvider::ClearFeedback() {
  return kest::Boundary([&]() -> HRESULT {
    // The loop runs over a counted copy, because an agent that adds or removes agents during the
    // call would otherwise invalidate the iteration.
    const std::vector<ComPtr<ISnapAgent>> agents = agents_;
    // Each agent clears its own drawing; one that fails does not keep the others from it.
    for (const ComPtr<ISnapAgent>& agent : agents) (void)agent->ClearFeedback();
    return S_OK;
  });
}

HRESULT CEditProvider::AddAgent(ISnapAgent* agent) {
  if (!agent) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // A listed agent is activated and given the cache again.
    (void)FindOrAdd(agent, agents_, true);  // listed already: kept where it is
    if (!map_) {
      KEST_REPORT(COMP_EDITPROVIDER, ERR_NO_MAP);
      return E_FAIL;
    }
    auto view = map_.As<IMapView>();
    if (!view) return E_POINTER;
    // The agent is listed as the host asked; one that cannot take the display or the cache
    // finds no snap in its own Snap, so its answers here are not needed.
    ComPtr<IScreenDisplay> display;
    (void)view->get_ScreenDisplay(display.put());
    const ComPtr<ISnapAgent> held(agent);
    (void)held->Activate(display.get());
    (void)held->put_SnapCache(cache_.get());
    return S_OK;
  });
}

HRESULT CEditProvider::RemoveAgent(LONG index) {
  if (BadIndex(index, agents_.size())) return KEST_BAD_INDEX();
  agents_.erase(agents_.begin() + index);
  return S_OK;
}

HRESULT CEditProvider::RemoveAllAgents() {
  agents_.clear();
  return S_OK;
}

HRESULT CEditProvider::Snap(IGeometry* sketch, IPoint* anchor, IPoint* target, LONG* snapKind) {
  // Tools pass a null sketch and anchor before their first point; only the point is required.
  if (!target || !snapKind) return E_INVALIDARG;
  if (!map_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NO_MAP);
    return E_FAIL;
  }
  return kest::Boundary([&]() -> HRESULT {
    const double tolerance = GetSnapTolerance();
    LONG result = -1;
    const std::vector<ComPtr<ISnapAgent>> agents = agents_;
    for (const ComPtr<ISnapAgent>& agent : agents) {
      if (!agent) continue;
      if (auto agent2 = agent.As<ISnapAgent2>()) {
        // Each agent starts from "no kind", so an earlier agent's value cannot leak through.
        LONG kind = -1;
        if (agent2->SnapEx(sketch, anchor, tolerance, target, &kind) == S_OK && kind != -1) {
          result = kind;
          break;
        }
      } else {
        // An agent without SnapEx writes the kind code of its hit (0 to 14), or -1 when it
        // found nothing; any other value, or a failed call, is no hit.
        VARIANT_BOOL hit = -1;
        if (SUCCEEDED(agent->Snap(sketch, tolerance, target, &hit)) && hit >= 0 &&
            hit < kPlainAgentKindCount) {
          result = hit;
          break;
        }
      }
    }
    *snapKind = result;
    return S_OK;
  });
}

// --- IEditProvider ------------------------------------------------------------------------------

HRESULT CEditProvider::get_IsEditing(VARIANT_BOOL* editing) {
  if (!editing) return E_INVALIDARG;
  *editing = VARIANT_FALSE;
  // No database is a normal state here: the answer is false and S_FALSE tells it apart from a held
  // database that is not being edited.
  if (!database_) return S_FALSE;
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  return edit->get_IsBeingEdited(editing);
}

HRESULT CEditProvider::get_EditDatabase(IUnknown** database) {
  if (!database) return E_INVALIDARG;
  return database_.CopyTo(database);
}

HRESULT CEditProvider::get_Map(IUnknown** map) {
  if (!map) return E_INVALIDARG;
  (void)map_.CopyTo(map);  // copies a null map too; the result below says which
  return map_ ? S_OK : S_FALSE;
}

HRESULT CEditProvider::put_Map(IUnknown* map) {
  if (!map) return E_INVALIDARG;
  map_ = map;
  return S_OK;
}

HRESULT CEditProvider::StartEditing(IUnknown* database) {
  if (!database) return E_INVALIDARG;
  if (database_) {
    ComPtr<IDatabaseEdit> held;
    if (HRESULT hr = DatabaseEdit(&held); FAILED(hr)) return hr;
    // A query that fails counts as editing: the held session is never abandoned unseen.
    VARIANT_BOOL editing = VARIANT_TRUE;
    (void)held->get_IsBeingEdited(&editing);
    if (editing == VARIANT_TRUE) {
      KEST_REPORT(COMP_EDITPROVIDER, ERR_OTHER_DB_EDITING);
      return E_EDIT_OTHER_DATABASE;
    }
  }
  ComPtr<IDatabaseEdit> edit;
  HRESULT hr = database->QueryInterface(IID_IDatabaseEdit, edit.put_void());
  if (FAILED(hr) || !edit) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;
  if (FAILED(edit->get_IsBeingEdited(&editing))) return E_EDIT_STATE_QUERY;
  if (editing == VARIANT_FALSE) {
    hr = edit->StartEditing();
    if (FAILED(hr)) return hr;
  }
  // The edited layers belong to the held database; with another database they would send the
  // tools' writes to a database outside any session.
  if (!kest::SameObject(database, database_.get())) {
    layers_.clear();
    currentLayer_ = nullptr;
  }
  database_ = database;
  editsMade_ = false;
  NextSession();
  return S_OK;
}

HRESULT CEditProvider::StopEditing(VARIANT_BOOL saveEdits) {
  if (!database_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return S_EDIT_NO_DATABASE;
  }
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;
  if (FAILED(edit->get_IsBeingEdited(&editing))) return E_EDIT_STATE_QUERY;
  if (editing == VARIANT_FALSE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return S_FALSE;
  }
  const HRESULT hr = edit->StopEditing(saveEdits);
  layers_.clear();
  currentLayer_ = nullptr;
  editsMade_ = false;
  // A failed save may keep the session, and with it the steps its operations stand for.
  VARIANT_BOOL still = VARIANT_FALSE;
  if (FAILED(hr) && SUCCEEDED(edit->get_IsBeingEdited(&still)) && still == VARIANT_TRUE) return hr;
  NextSession();
  return hr;
}

HRESULT CEditProvider::ResetEditState() {
  if (!database_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return S_EDIT_NO_DATABASE;
  }
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;
  if (edit->get_IsBeingEdited(&editing) != S_OK) return E_EDIT_STATE_QUERY;
  if (editing == VARIANT_FALSE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NOT_STARTED;
  }
  const HRESULT hr = edit->ResetEditState();
  // While the database still holds its history, its steps may still touch the edited layers.
  if (SUCCEEDED(hr)) {
    editsMade_ = false;
    NextSession();  // the history is gone: no operation made so far stands for a step any more
  }
  return hr;
}

HRESULT CEditProvider::StartEditOperation() {
  if (!database_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NO_DATABASE;
  }
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;  // a query that fails counts as not editing
  (void)edit->get_IsBeingEdited(&editing);
  if (editing == VARIANT_FALSE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NOT_STARTED;
  }
  return edit->StartEditOperation();
}

HRESULT CEditProvider::StopEditOperation(IOperation** operation) {
  if (!operation) return E_INVALIDARG;
  *operation = nullptr;
  if (!database_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NO_DATABASE;
  }
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;  // a query that fails counts as not editing
  (void)edit->get_IsBeingEdited(&editing);
  if (editing == VARIANT_FALSE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NOT_STARTED;
  }
  if (HRESULT hr = edit->StopEditOperation(); FAILED(hr)) return hr;
  editsMade_ = true;
  return kest::Boundary([&]() -> HRESULT {
    auto step = kest::MakeObject<CDBOperation>();
    step->Init(database_.get(), session_);
    ComPtr<IOperation> op;
    const HRESULT hr = step.As(&op);
    *operation = op.Detach();
    return hr;
  });
}

HRESULT CEditProvider::AbortEditOperation() {
  if (!database_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NO_DATABASE;
  }
  ComPtr<IDatabaseEdit> edit;
  if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;  // a query that fails counts as not editing
  (void)edit->get_IsBeingEdited(&editing);
  if (editing != VARIANT_TRUE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NOT_STARTED;
  }
  return edit->AbortEditOperation();
}

// --- IEditLayers --------------------------------------------------------------------------------

HRESULT CEditProvider::put_CurrentLayer(ILayer* layer) {
  // Null only clears the choice; it needs no session and leaves the layer list unchanged.
  if (!layer) {
    currentLayer_ = nullptr;
    return S_OK;
  }
  // Adding comes first so that the current layer is always one of the edited layers. It also
  // applies the session and database checks of AddLayer, and a refused layer leaves the current
  // one in place.
  if (HRESULT hr = AddLayer(layer); FAILED(hr)) return hr;
  if (kest::SameObject(layer, currentLayer_.get())) return S_FALSE;
  currentLayer_ = layer;
  return S_OK;
}

HRESULT CEditProvider::get_CurrentLayer(ILayer** layer) {
  if (!layer) return E_INVALIDARG;
  (void)currentLayer_.CopyTo(layer);  // copies a null layer too; the result below says which
  return currentLayer_ ? S_OK : S_FALSE;
}

HRESULT CEditProvider::get_Layer(LONG index, ILayer** layer) {
  if (!layer) return E_INVALIDARG;
  *layer = nullptr;
  if (BadIndex(index, layers_.size())) return KEST_BAD_INDEX();
  return layers_[index].CopyTo(layer);
}

HRESULT CEditProvider::get_LayerCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(layers_.size());
  return S_OK;
}

HRESULT CEditProvider::AddLayer(ILayer* layer) {
  if (!layer) return E_INVALIDARG;
  VARIANT_BOOL editing = VARIANT_FALSE;
  if (database_) {
    ComPtr<IDatabaseEdit> edit;
    if (HRESULT hr = DatabaseEdit(&edit); FAILED(hr)) return hr;
    (void)edit->get_IsBeingEdited(&editing);  // a query that fails counts as not editing
  }
  if (editing == VARIANT_FALSE) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_NOT_EDITING);
    return E_EDIT_NOT_STARTED;
  }
  if (!IsLayerInEditDatabase(layer)) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_LAYER_NOT_IN_EDIT_DB);
    return E_FAIL;
  }
  return kest::Boundary([&]() -> HRESULT {
    (void)FindOrAdd(layer, layers_, true);  // listed already: kept where it is
    return S_OK;
  });
}

HRESULT CEditProvider::RemoveLayer(LONG index) {
  if (BadIndex(index, layers_.size())) return KEST_BAD_INDEX();
  // A finished operation may still be undone or redone on this layer, so no layer can be removed
  // while the mark is set, even one that was not edited.
  if (editsMade_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_EDITED_LAYER_REMOVE);
    return E_FAIL;
  }
  // Keeps the layer alive past the erase, so that it can still be compared with the current layer.
  const ComPtr<ILayer> removed = layers_[index];
  layers_.erase(layers_.begin() + index);
  // The current layer must not outlive its place in the list.
  if (kest::SameObject(removed.get(), currentLayer_.get())) currentLayer_ = nullptr;
  return S_OK;
}

HRESULT CEditProvider::RemoveAllLayers() {
  if (editsMade_) {
    KEST_REPORT(COMP_EDITPROVIDER, ERR_EDITED_LAYER_REMOVE);
    return E_FAIL;
  }
  layers_.clear();
  currentLayer_ = nullptr;
  return S_OK;
}

HRESULT CreateEditProvider(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CEditProvider>(outer, iid, ppv);
}

}  // namespace kest::edit
