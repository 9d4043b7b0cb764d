/*
 * Both routines bracket one geometry with StartDrawing and FinishDrawing. The Ex routine sets two
 * transformation values to 0, runs the plain routine and puts them back. Neither returns a result,
 * so failures along the way go unreported.
 */
#include "snap/tracker_drawing.h"

#include "kestrt/automation.h"

namespace kest::edit {
namespace {

constexpr char16_t kTrackerKey[] = u"DrawTrackerGeometryzqw";

}  // namespace

void DrawTrackerGeometryPlain(IScreenDisplay* display, ISymbol* symbol,
                              IGeometry* geometry) noexcept {
  if (!display || !symbol || !geometry) return;
  auto registry = kest::QueryTo<ISymbolRegistry>(display);
  if (!registry) return;
  try {
    // Making the key can throw, so it is made before StartDrawing; a throw here leaves no drawing
    // open.
    const kest::Bstr key{std::u16string_view(kTrackerKey)};
    (void)display->StartDrawing(0, -1);
    if (SUCCEEDED(registry->AddSymbol(key.get(), symbol))) {
      if (SUCCEEDED(registry->SelectSymbol(key.get()))) (void)display->DrawGeometry(geometry);
      (void)registry->RemoveSymbol(key.get());
    }
    (void)display->FinishDrawing();
  } catch (...) {
    // The key could not be made: nothing is drawn.
  }
}

void DrawTrackerGeometryEx(IScreenDisplay* display, ISymbol* symbol, IGeometry* geometry) noexcept {
  if (!display || !symbol || !geometry) return;
  kest::ComPtr<IDisplayTransform> transform;
  if (FAILED(display->get_DisplayTransform(transform.put()))) transform.reset();
  double scale = 0;
  LONG option = 0;
  bool haveScale = false, haveOption = false;
  // Each flag records that the old value was read. A setting whose read failed is neither changed
  // nor written back, so the initial 0 is never stored as if it were the old value.
  if (transform) {
    haveScale = SUCCEEDED(transform->get_DrawingScale(&scale));
    if (haveScale) (void)transform->put_DrawingScale(0.0);
    haveOption = SUCCEEDED(transform->get_TrackerOption(&option));
    if (haveOption) (void)transform->put_TrackerOption(0);
  }
  DrawTrackerGeometryPlain(display, symbol, geometry);
  if (haveScale) (void)transform->put_DrawingScale(scale);
  if (haveOption) (void)transform->put_TrackerOption(option);
}

}  // namespace kest::edit
