// The edit provider (registered class EditProvider): the edit session on one edit database. It
// holds the database, the map, the edited layers with the current layer, the snap layers with
// the snap cache fed from them, the snap agents with the snap tolerance and its unit, and whether
// finished edit operations exist (edited layers may not be removed then).
//
// It asks the database whether it is being edited each time and keeps no editing flag of its
// own. It numbers the sessions it starts and stops (and the undo histories it resets) and
// stamps every database operation it makes with that number, so that no operation of an earlier
// session undoes a step of a later one, whether or not the database tells its sessions. Nothing
// is locked: one provider must not be called from two threads at once.
#pragma once

#include <memory>
#include <vector>

#include "common/edit_object.h"
#include "editor/db_operation.h"
#include "kestedit/edit_provider.h"
#include "kestedit/operation.h"
#include "kestedit/snap.h"
#include "kestplatform/display.h"
#include "kestrt/unknown.h"

namespace kest::edit {

class CEditProvider : public IEditLayers,
                      public IEditProvider,
                      public ISnapAgents,
                      public ISnapLayers,
                      public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEditProvider)
  KEST_INTERFACE(IEditLayers)
  KEST_INTERFACE(IEditProvider)
  KEST_INTERFACE(ISnapAgents)
  KEST_INTERFACE(ISnapLayers)
  KEST_END_INTERFACE_MAP()

  // Creates the snap cache; without one the provider still works but cannot refresh a cache.
  CEditProvider();
  ~CEditProvider() override = default;

  // ISnapLayers.
  [[nodiscard]] HRESULT get_SnapLayerCount(LONG* count) override;
  [[nodiscard]] HRESULT put_SnapLayer(LONG index, ILayer* layer) override;
  [[nodiscard]] HRESULT get_SnapLayer(LONG index, ILayer** layer) override;
  [[nodiscard]] HRESULT get_SnapCache(ISnapCache** cache) override;
  [[nodiscard]] HRESULT put_SnapCache(ISnapCache* cache) override;
  [[nodiscard]] HRESULT RefreshSnapCache(IEnvelope* extent, VARIANT_BOOL reload) override;
  [[nodiscard]] HRESULT AddSnapLayer(ILayer* layer) override;
  [[nodiscard]] HRESULT RemoveSnapLayer(LONG index) override;
  [[nodiscard]] HRESULT RemoveAllSnapLayers() override;

  // ISnapAgents.
  [[nodiscard]] HRESULT get_Agent(LONG index, ISnapAgent** agent) override;
  [[nodiscard]] HRESULT put_SnapTolerance(double tolerance) override;
  [[nodiscard]] HRESULT get_SnapTolerance(double* tolerance) override;
  [[nodiscard]] HRESULT put_ToleranceUnit(LONG unit) override;
  [[nodiscard]] HRESULT get_ToleranceUnit(LONG* unit) override;
  [[nodiscard]] HRESULT get_AgentCount(LONG* count) override;
  [[nodiscard]] HRESULT ClearFeedback() override;
  [[nodiscard]] HRESULT AddAgent(ISnapAgent* agent) override;
  [[nodiscard]] HRESULT RemoveAgent(LONG index) override;
  [[nodiscard]] HRESULT RemoveAllAgents() override;
  [[nodiscard]] HRESULT Snap(IGeometry* sketch, IPoint* anchor, IPoint* target,
                             LONG* snapKind) override;

  // IEditProvider.
  [[nodiscard]] HRESULT get_IsEditing(VARIANT_BOOL* editing) override;
  [[nodiscard]] HRESULT get_EditDatabase(IUnknown** database) override;
  [[nodiscard]] HRESULT get_Map(IUnknown** map) override;
  [[nodiscard]] HRESULT put_Map(IUnknown* map) override;
  [[nodiscard]] HRESULT StartEditing(IUnknown* database) override;
  [[nodiscard]] HRESULT StopEditing(VARIANT_BOOL saveEdits) override;
  [[nodiscard]] HRESULT ResetEditState() override;
  [[nodiscard]] HRESULT StartEditOperation() override;
  [[nodiscard]] HRESULT StopEditOperation(IOperation** operation) override;
  [[nodiscard]] HRESULT AbortEditOperation() override;

  // IEditLayers.
  [[nodiscard]] HRESULT put_CurrentLayer(ILayer* layer) override;
  [[nodiscard]] HRESULT get_CurrentLayer(ILayer** layer) override;
  [[nodiscard]] HRESULT get_Layer(LONG index, ILayer** layer) override;
  [[nodiscard]] HRESULT get_LayerCount(LONG* count) override;
  [[nodiscard]] HRESULT AddLayer(ILayer* layer) override;
  [[nodiscard]] HRESULT RemoveLayer(LONG index) override;
  [[nodiscard]] HRESULT RemoveAllLayers() override;

  // The snap tolerance in map units: the stored value for map units, whole pixels converted
  // through the map's display transformation for pixels, 3.0 for any other unit or without a map.
  double GetSnapTolerance();
  // True when layer's feature class belongs to the held edit database (by identity).
  bool IsLayerInEditDatabase(ILayer* layer);
  // True when list holds item (by identity; null entries are skipped). When it does not and add
  // is set, item is appended.
  template <class I>
  static bool FindOrAdd(I* item, std::vector<kest::ComPtr<I>>& list, bool add);

  // The fixed tolerance in map units used without a map or with an unknown unit.
  static constexpr double kFallbackTolerance = 3.0;
  // The pixel count a tolerance converts to: truncated towards zero, a NaN counting as 0 and a
  // value outside the 32-bit range as its nearer end.
  static LONG TolerancePixels(double tolerance) noexcept;

 private:
  // The held database's edit interface (callers check that a database is held first);
  // E_POINTER when the held object does not answer it.
  HRESULT DatabaseEdit(kest::ComPtr<IDatabaseEdit>* edit);
  // The map's screen display; E_POINTER when a step gives no object.
  HRESULT MapDisplay(kest::ComPtr<IScreenDisplay>* display);
  // A session started, ended or lost its undo history: the operations made so far are of an
  // earlier session from now on.
  void NextSession() noexcept { session_->fetch_add(1); }

  kest::ComPtr<IUnknown> database_;
  kest::ComPtr<IUnknown> map_;
  bool editsMade_ = false;
  std::vector<kest::ComPtr<ILayer>> layers_;
  kest::ComPtr<ILayer> currentLayer_;
  std::vector<kest::ComPtr<ILayer>> snapLayers_;
  std::vector<kest::ComPtr<ISnapAgent>> agents_;
  double tolerance_ = 0.0;
  LONG unit_ = kSnapToleranceUnitPixels;
  kest::ComPtr<ISnapCache> cache_;
  std::shared_ptr<EditSessionCount> session_ = std::make_shared<EditSessionCount>(0);
};

template <class I>
bool CEditProvider::FindOrAdd(I* item, std::vector<kest::ComPtr<I>>& list, bool add) {
  for (const kest::ComPtr<I>& entry : list) {
    if (entry && kest::SameObject(entry.get(), item)) return true;
  }
  if (add) list.emplace_back(item);
  return false;
}

// Creates an edit provider, plain or aggregated inside outer (then only IUnknown may be asked).
HRESULT CreateEditProvider(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
