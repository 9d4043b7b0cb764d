// Snapping: the snap cache of the features around a box, the snap agents that move an input point
// to a nearby candidate, and the properties of the system snap agent. Methods are in slot order.
#pragma once

#include "kestedit/ids.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "kestrt/automation.h"

namespace kest::edit {
// A rectangle of four doubles in the order XMin, YMin, XMax, YMax (32 bytes); the snapping code
// defines it in snap/envelope2d.h. ISnapCache::GetGeometries hands out a block of them.
struct CEnvelope2D;
}  // namespace kest::edit

// The features of a list of feature classes that lie in one rectangular window (the cached box).
// Nothing is loaded from the database but by Refresh with a positive size; edits made afterwards
// are not seen until the next Refresh.
struct ISnapCache : IUnknown {
  // Appends the class (null: E_INVALIDARG; already listed: S_OK and no change); loads nothing.
  [[nodiscard]] virtual HRESULT AddFeatureClass(IFeatureClass* featureClass) = 0;
  // Removes the class at index and drops its cached features; a bad index gives S_FALSE.
  [[nodiscard]] virtual HRESULT RemoveFeatureClass(LONG index) = 0;
  // Removes every class and drops every cached feature.
  [[nodiscard]] virtual HRESULT RemoveAll() = 0;
  [[nodiscard]] virtual HRESULT get_FeatureClassCount(LONG* count) = 0;
  // Replaces the class at index (a class listed already: S_OK and no change) and reloads the box.
  [[nodiscard]] virtual HRESULT put_FeatureClass(LONG index, IFeatureClass* featureClass) = 0;
  [[nodiscard]] virtual HRESULT get_FeatureClass(LONG index, IFeatureClass** featureClass) = 0;
  // *listed is 1 (not -1) when this very pointer is listed, else 0.
  [[nodiscard]] virtual HRESULT HasFeatureClass(IFeatureClass* featureClass,
                                                VARIANT_BOOL* listed) = 0;
  // A new envelope of the cached box.
  [[nodiscard]] virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  // *inside is 1 when the point lies in the cached box (edges included), else 0.
  [[nodiscard]] virtual HRESULT ContainsPoint(IPoint* point, VARIANT_BOOL* inside) = 0;
  // Loads the features of every listed class that meet the box of that centre and size. A width
  // or height <= 0 or not finite, or a centre whose coordinates are not finite, gives S_FALSE and
  // keeps the old box and contents.
  [[nodiscard]] virtual HRESULT Refresh(IPoint* centre, double width, double height) = 0;
  // A new collection of the class's cached features by ascending object id; S_FALSE for a class
  // without cached features. For a class of a database that tells its data version the cache
  // holds only the shapes' coordinates, and these features are new objects read again by id
  // (showing the stored rows; a row deleted since is left out).
  [[nodiscard]] virtual HRESULT GetFeatures(IFeatureClass* featureClass,
                                            IFeatureCollection** features) = 0;
  // A new collection of the cached features of every listed class, in list order.
  [[nodiscard]] virtual HRESULT GetAllFeatures(IFeatureCollection** features) = 0;
  // A new bag of every cached feature's current shape and a block (free it with CoTaskMemFree)
  // of the envelopes recorded at loading, in the same order. Shapes of which the cache holds the
  // coordinates are new objects, so changing them changes nothing in the cache. No shape at all:
  // E_FAIL, an empty bag, and *envelopes is not written.
  [[nodiscard]] virtual HRESULT GetGeometries(IGeometryCollection** shapes,
                                              kest::edit::CEnvelope2D** envelopes) = 0;
};

// A snap agent: moves an input point to a nearby candidate and marks what it snapped to.
struct ISnapAgent : IUnknown {
  // Moves point to the nearest candidate within tolerance (map units) of the cached features and
  // of extra. *snapped is the snap kind code of the hit (0 to 14; 0 is a vertex), or -1 when
  // nothing was snapped and the point was left alone: that is what ISnapAgents::Snap of the edit
  // provider reads from an agent that does not offer ISnapAgent2 (it presets -1 and reports the
  // code as the kind found; any other value is no hit). The module's own system snap agent,
  // which the provider reaches through SnapEx, snaps to vertices here and writes 1 on a hit and
  // 0 otherwise.
  [[nodiscard]] virtual HRESULT Snap(IGeometry* extra, double tolerance, IPoint* point,
                                     VARIANT_BOOL* snapped) = 0;
  [[nodiscard]] virtual HRESULT put_SnapCache(ISnapCache* cache) = 0;
  [[nodiscard]] virtual HRESULT get_SnapCache(ISnapCache** cache) = 0;
  // Makes the agent active; display is the screen display it draws its marks on.
  [[nodiscard]] virtual HRESULT Activate(IUnknown* display) = 0;
  [[nodiscard]] virtual HRESULT Deactivate() = 0;
  // 1 (not -1) while active, else 0.
  [[nodiscard]] virtual HRESULT get_Active(VARIANT_BOOL* active) = 0;
  [[nodiscard]] virtual HRESULT put_Name(BSTR name) = 0;
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
  // Erases the marks the agent shows; S_FALSE while inactive.
  [[nodiscard]] virtual HRESULT ClearFeedback() = 0;
};

// A snap agent that also snaps against the sketch being drawn and can hide its marks.
struct ISnapAgent2 : ISnapAgent {
  // Moves target to the nearest candidate of every enabled snap kind among the cached features
  // and the sketch; anchor is the sketch's last fixed point or null. *kind is the snap kind found
  // or -1.
  [[nodiscard]] virtual HRESULT SnapEx(IGeometry* sketch, IPoint* anchor, double tolerance,
                                       IPoint* target, LONG* kind) = 0;
  // Reserved: E_NOTIMPL.
  [[nodiscard]] virtual HRESULT put_Reserved(VARIANT value) = 0;
  [[nodiscard]] virtual HRESULT get_Reserved(VARIANT* value) = 0;
  // Whether SnapEx draws its marks and keeps tracking points (-1 after construction).
  [[nodiscard]] virtual HRESULT put_ShowFeedback(VARIANT_BOOL show) = 0;
  [[nodiscard]] virtual HRESULT get_ShowFeedback(VARIANT_BOOL* show) = 0;
};

// The identity of the module's system snap agent; its methods behave as those of ISnapAgent2.
struct ISystemSnapAgent : ISnapAgent {};

// The marker symbol of a snap agent, kept for the host.
struct ISnapAgentProp : IUnknown {
  [[nodiscard]] virtual HRESULT put_MarkerSymbol(IUnknown* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_MarkerSymbol(IUnknown** symbol) = 0;
};

// The snap kinds switched on (codes 0 to 14) and the line symbol of the system snap agent.
struct ISystemSnapAgentProp : ISnapAgentProp {
  // A kind code outside 0 to 14 gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT put_SnapKindEnabled(LONG kind, VARIANT_BOOL enabled) = 0;
  // -1 for an enabled kind, else 0; a code outside 0 to 14 gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT get_SnapKindEnabled(LONG kind, VARIANT_BOOL* enabled) = 0;
  // Reserved: E_NOTIMPL.
  [[nodiscard]] virtual HRESULT get_ReservedProp(VARIANT* value) = 0;
  // The object must answer ISymbol.
  [[nodiscard]] virtual HRESULT put_LineSymbol(IUnknown* symbol) = 0;
  // S_FALSE and null when none is held.
  [[nodiscard]] virtual HRESULT get_LineSymbol(ILineSymbol** symbol) = 0;
};
