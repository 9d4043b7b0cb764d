// The system snap agent (registered class SystemSnap). Snap moves a point to the nearest vertex of
// the cached features near it; SnapEx hands the nearby features and the sketch to the snap engine,
// moves the point to the engine's result, draws the marks of the kind found and keeps the
// tracking points (hovered vertices, segments and crossings) from which the engine builds the
// extension, parallel and bisector candidates.
//
// Every mark is drawn in the inverting draw mode and erased by drawing it again with the same
// symbol at the same place, so the agent keeps what it needs to draw each shown mark again and
// records a mark as shown only when it drew it and as hidden only when it erased it.
//
// Not thread-safe: one agent is used on its caller's thread, one call per mouse position.
#pragma once

#include <map>
#include <set>
#include <span>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/snap.h"
#include "snap/snap_extend.h"
#include "snap/snap_node.h"

namespace kest::edit {

class CSnapCache;

class CSystemSnap : public ISnapAgent2,
                    public ISystemSnapAgent,
                    public ISystemSnapAgentProp,
                    public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSystemSnap)
  KEST_INTERFACE(ISnapAgent2)
  KEST_INTERFACE_AS(ISnapAgent, ISnapAgent2)
  KEST_INTERFACE(ISystemSnapAgent)
  KEST_INTERFACE(ISystemSnapAgentProp)
  KEST_INTERFACE_AS(ISnapAgentProp, ISystemSnapAgentProp)
  KEST_END_INTERFACE_MAP()

  CSystemSnap();
  ~CSystemSnap() override;

  // ISnapAgent (and ISystemSnapAgent)
  [[nodiscard]] HRESULT Snap(IGeometry* extra, double tolerance, IPoint* point,
                             VARIANT_BOOL* snapped) override;
  [[nodiscard]] HRESULT put_SnapCache(ISnapCache* cache) override;
  [[nodiscard]] HRESULT get_SnapCache(ISnapCache** cache) override;
  [[nodiscard]] HRESULT Activate(IUnknown* display) override;
  [[nodiscard]] HRESULT Deactivate() override;
  [[nodiscard]] HRESULT get_Active(VARIANT_BOOL* active) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  [[nodiscard]] HRESULT ClearFeedback() override;
  // ISnapAgent2
  [[nodiscard]] HRESULT SnapEx(IGeometry* sketch, IPoint* anchor, double tolerance, IPoint* target,
                               LONG* kind) override;
  [[nodiscard]] HRESULT put_Reserved(VARIANT value) override;
  [[nodiscard]] HRESULT get_Reserved(VARIANT* value) override;
  [[nodiscard]] HRESULT put_ShowFeedback(VARIANT_BOOL show) override;
  [[nodiscard]] HRESULT get_ShowFeedback(VARIANT_BOOL* show) override;
  // ISnapAgentProp, ISystemSnapAgentProp
  [[nodiscard]] HRESULT put_MarkerSymbol(IUnknown* symbol) override;
  [[nodiscard]] HRESULT get_MarkerSymbol(IUnknown** symbol) override;
  [[nodiscard]] HRESULT put_SnapKindEnabled(LONG kind, VARIANT_BOOL enabled) override;
  [[nodiscard]] HRESULT get_SnapKindEnabled(LONG kind, VARIANT_BOOL* enabled) override;
  [[nodiscard]] HRESULT get_ReservedProp(VARIANT* value) override;
  [[nodiscard]] HRESULT put_LineSymbol(IUnknown* symbol) override;
  [[nodiscard]] HRESULT get_LineSymbol(ILineSymbol** symbol) override;

  // Reserved: takes one value and does nothing with it; always 0.
  LONG ReservedUpdate(LONG /*value*/) const noexcept { return 0; }

  // The engine, for tests that look at the tracking points.
  const ASnapExtend& Engine() const noexcept { return engine_; }

 private:
  // Draws the tracking marks for the engine's tracking updates.
  class TrackMarkDrawer;

  bool NoKindEnabled() const noexcept;
  void PrepareSearchBox(IPoint* target, double tolerance, CPoint2D* cursor);
  HRESULT GatherCandidates(IEnvelope* searchEnvelope, IGeometryCollection* candidates);
  // Re-centres the cache unless the search box lies strictly inside the cached box.
  void RecentreCache(const CEnvelope2D& search);
  // SnapEx's evaluation over this module's own cache: the records of the cached shapes that meet
  // the search box, from the coordinates the cache holds where it holds them, then the sketch's.
  bool SnapOnCache(const CEnvelope2D& search, IGeometry* sketch, const CEnvelope2D& rect,
                   const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                   CPoint2D* point, LONG* kind);
  bool SnapToVertex(IGeometryCollection* candidates, const CEnvelope2D& box, CPoint2D* point,
                    LONG* kind);
  void ClearNodeResult() noexcept;
  CEnvelope2D VisibleBounds() const;

  void DrawSnapMarker(IPoint* point, bool hit, LONG kind);
  void DrawSnapExFeedback(IPoint* target, bool hit, const std::vector<LONG>& newKinds);
  void EraseKindMarks(const std::vector<LONG>& kinds);
  void DrawKindMarks(IPoint* target, const std::vector<LONG>& kinds);
  void EraseShownMarks();
  // One point mark of the only kind in kinds is shown at exactly at.
  bool ShowsPointMark(const std::vector<LONG>& kinds, const CPoint2D& at) const;
  int BuildAlignmentLine(LONG kind, IPoint* point);
  int BuildParallelGuideLine(const CPoint2D& p, IPoint* anchor, ILine* line);
  void DrawOn(ISymbol* symbol, IGeometry* geometry);
  kest::ComPtr<ILine> NewLine(const CPoint2D& from, const CPoint2D& to);

  // The mark of the tracking points of a tracked kind, in the inverting mode; null when it
  // cannot be built.
  ISymbol* TrackMark(LONG kind);
  void ShowMark(const CCapSelectPoint* point, ISymbol* mark);
  // Erases the point's mark when it is shown, and forgets it.
  void HideMark(const CCapSelectPoint* point, ISymbol* mark);
  void UpdateTracking(LONG kind);
  void ClearTracking(LONG kind);
  // Removes every tracking point of the kind, erasing the marks shown.
  void DropTracking(LONG kind);
  void ResetTracking();

  void LoadSnapSymbols();

  std::vector<LONG> shownKinds_;
  std::vector<kest::ComPtr<IGeometry>> extensionLines_;
  std::vector<kest::ComPtr<IGeometry>> bisectorLines_;
  kest::ComPtr<IGeometry> sketch_;
  kest::ComPtr<IPoint> anchor_;
  kest::ComPtr<ILine> parallelLine_;
  kest::ComPtr<IPoint> parallelGlyphPosition_;
  kest::ComPtr<IUnknown> display_;
  kest::ComPtr<IScreenDisplay> screen_;  // display_ as a screen display, for drawing
  kest::ComPtr<IClassFactory> bagFactory_;
  kest::ComPtr<IClassFactory> pointFactory_;
  kest::ComPtr<IClassFactory> lineFactory_;
  kest::ComPtr<IPoint> scratch_[2];
  kest::Bstr name_;
  kest::ComPtr<ISnapCache> cache_;
  CSnapCache* ownCache_ = nullptr;  // cache_ when it is this module's cache; not counted
  kest::ComPtr<IEnvelope> searchEnvelope_;
  kest::ComPtr<IGeometryCollection> candidates_;
  LONG active_ = 0;
  CSnapNode node_;
  LONG lastKind_ = 0;
  std::map<LONG, CPoint2D> nodePoints_;
  std::map<LONG, kest::ComPtr<IGeometry>> nodeGeometries_;
  LONG markerShown_ = 0;
  kest::ComPtr<IPoint> markerPosition_;
  kest::ComPtr<ILine> alignmentLine_;
  VARIANT_BOOL showFeedback_ = VARIANT_TRUE;
  ASnapExtend engine_;
  // The decomposition of SnapOnCache: one record list per geometry, kept between calls.
  AApartGeometry decomposer_;
  std::vector<std::vector<CSegmentRecord>> records_;
  std::vector<std::span<const CSegmentRecord>> spans_;
  kest::ComPtr<ISymbol> kindSymbols_[kSnapKindCount];
  kest::ComPtr<IUnknown> markerSymbol_;
  kest::ComPtr<ISymbol> lineSymbol_;

  // The tracking points whose mark is on the screen now.
  std::set<const CCapSelectPoint*> markShown_;
  // The tracking marks and the parallel glyph. Every drawing of a mark uses a symbol of the same
  // properties, so one object of each is built on first use and reused.
  kest::ComPtr<ISymbol> trackingCross_;
  kest::ComPtr<ISymbol> angleGlyph_;
  kest::ComPtr<ISymbol> parallelGlyph_;
  // Set while one parallel result follows another from the same tracking point: the glyph
  // stays and only the guide line is drawn again.
  bool keepParallelGlyph_ = false;
};

// The class factory's creator of SystemSnap.
HRESULT CreateSystemSnap(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
