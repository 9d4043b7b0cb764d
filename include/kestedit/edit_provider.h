// The edit session: IEditProvider (editing on one edit database, the map, edit operations),
// IEditLayers (the edited layers and the current layer), ISnapAgents (snap agents, snap tolerance
// and its unit, snapping through every agent) and ISnapLayers (snap layers and the snap cache fed
// from them). The registered class EditProvider answers all four.
//
// Shared rules: a null out-pointer gives E_INVALIDARG; returned objects come with a new
// reference. Indexes run from 0 to count - 1; any other gives E_EDIT_BAD_INDEX. VARIANT_BOOL
// answers are -1 for true and 0 for false.
#pragma once

#include "kestedit/ids.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestrt/automation.h"

// Tolerance units of ISnapAgents::put_ToleranceUnit. Any other value means a fixed tolerance of
// three map units.
constexpr LONG kSnapToleranceUnitPixels = 0;
constexpr LONG kSnapToleranceUnitMap = 1;

// The snap layers and the snap cache loaded from their feature classes.
struct ISnapLayers : IUnknown {
  [[nodiscard]] virtual HRESULT get_SnapLayerCount(LONG* count) = 0;
  // Replaces entry index (a duplicate may result).
  [[nodiscard]] virtual HRESULT put_SnapLayer(LONG index, ILayer* layer) = 0;
  [[nodiscard]] virtual HRESULT get_SnapLayer(LONG index, ILayer** layer) = 0;
  // The cache, or null when there is none.
  [[nodiscard]] virtual HRESULT get_SnapCache(ISnapCache** cache) = 0;
  // Replaces the cache; agents added earlier keep the cache they were given.
  [[nodiscard]] virtual HRESULT put_SnapCache(ISnapCache* cache) = 0;
  // reload -1: the cache's classes become those of the snap layers, each with its layer's where
  // clause; then the cache loads the box of extent. E_FAIL without a cache.
  [[nodiscard]] virtual HRESULT RefreshSnapCache(IEnvelope* extent, VARIANT_BOOL reload) = 0;
  // Appends layer unless it is listed already.
  [[nodiscard]] virtual HRESULT AddSnapLayer(ILayer* layer) = 0;
  [[nodiscard]] virtual HRESULT RemoveSnapLayer(LONG index) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllSnapLayers() = 0;
};

// The snap agents and the snap tolerance.
struct ISnapAgents : IUnknown {
  [[nodiscard]] virtual HRESULT get_Agent(LONG index, ISnapAgent** agent) = 0;
  // Stored as given, in the unit of get_ToleranceUnit.
  [[nodiscard]] virtual HRESULT put_SnapTolerance(double tolerance) = 0;
  [[nodiscard]] virtual HRESULT get_SnapTolerance(double* tolerance) = 0;
  // kSnapToleranceUnitPixels (the default), kSnapToleranceUnitMap, or anything else.
  [[nodiscard]] virtual HRESULT put_ToleranceUnit(LONG unit) = 0;
  [[nodiscard]] virtual HRESULT get_ToleranceUnit(LONG* unit) = 0;
  [[nodiscard]] virtual HRESULT get_AgentCount(LONG* count) = 0;
  // Clears the feedback of every agent.
  [[nodiscard]] virtual HRESULT ClearFeedback() = 0;
  // Appends agent unless it is listed already, then activates it on the map's screen display and
  // hands it the snap cache. E_FAIL without a map (the agent stays listed).
  [[nodiscard]] virtual HRESULT AddAgent(ISnapAgent* agent) = 0;
  [[nodiscard]] virtual HRESULT RemoveAgent(LONG index) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllAgents() = 0;
  // Asks every agent in turn to snap target (moved in place by the agent that snaps) with the
  // tolerance in map units; sketch and anchor may be null. *snapKind is the kind found, -1 when
  // no agent snapped. E_FAIL without a map.
  [[nodiscard]] virtual HRESULT Snap(IGeometry* sketch, IPoint* anchor, IPoint* target,
                                     LONG* snapKind) = 0;
};

// The edit session on one edit database (an object answering IDatabaseEdit).
struct IEditProvider : IUnknown {
  // S_FALSE and 0 without a database; else the database's answer.
  [[nodiscard]] virtual HRESULT get_IsEditing(VARIANT_BOOL* editing) = 0;
  // The database given to StartEditing (kept after StopEditing), or null.
  [[nodiscard]] virtual HRESULT get_EditDatabase(IUnknown** database) = 0;
  // S_FALSE and null without a map.
  [[nodiscard]] virtual HRESULT get_Map(IUnknown** map) = 0;
  // The map object (it answers IMapView).
  [[nodiscard]] virtual HRESULT put_Map(IUnknown* map) = 0;
  // Starts editing database, or adopts it when it is being edited already.
  // E_EDIT_OTHER_DATABASE while the held database is still being edited; E_EDIT_STATE_QUERY
  // when the database cannot tell whether it is being edited.
  [[nodiscard]] virtual HRESULT StartEditing(IUnknown* database) = 0;
  // Stops editing, saving the edits when saveEdits is non-zero, and forgets the edited and
  // current layers. S_EDIT_NO_DATABASE without a database, S_FALSE when not editing.
  [[nodiscard]] virtual HRESULT StopEditing(VARIANT_BOOL saveEdits) = 0;
  // Forgets the database's undo history; edited layers may be removed again afterwards.
  [[nodiscard]] virtual HRESULT ResetEditState() = 0;
  // Brackets one edit operation. E_EDIT_NO_DATABASE, E_EDIT_NOT_STARTED.
  [[nodiscard]] virtual HRESULT StartEditOperation() = 0;
  // Ends the operation and hands out a database operation that undoes and redoes it.
  [[nodiscard]] virtual HRESULT StopEditOperation(IOperation** operation) = 0;
  [[nodiscard]] virtual HRESULT AbortEditOperation() = 0;
};

// The edited layers (all of the edit database) and the current layer among them.
struct IEditLayers : IUnknown {
  // Null clears the current layer; else the layer is added (AddLayer) and becomes current:
  // S_OK, or S_FALSE when it was current already.
  [[nodiscard]] virtual HRESULT put_CurrentLayer(ILayer* layer) = 0;
  // S_FALSE and null without a current layer.
  [[nodiscard]] virtual HRESULT get_CurrentLayer(ILayer** layer) = 0;
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, ILayer** layer) = 0;
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  // Appends layer unless it is listed already. E_EDIT_NOT_STARTED while not editing; E_FAIL for
  // a layer of another database.
  [[nodiscard]] virtual HRESULT AddLayer(ILayer* layer) = 0;
  // E_FAIL once an edit operation was finished, until StopEditing or ResetEditState. Removing
  // the current layer clears it.
  [[nodiscard]] virtual HRESULT RemoveLayer(LONG index) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllLayers() = 0;
};
