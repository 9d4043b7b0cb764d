// The host side of the display component: the map factory, the draw log and pictures.
#include "display/map.h"
#include "display/screen_display.h"
#include "kestplatform/display.h"
#include "kestrt/boundary.h"

namespace kest::platform {

// The out pointer is cleared before any work, so a caller sees null after a failure. An extent or
// size that Init turns down gives E_INVALIDARG.
HRESULT CreateMap(LONG width, LONG height, double xmin, double ymin, double xmax, double ymax,
                  IMap** map) noexcept {
  if (!map) return E_POINTER;
  *map = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    auto m = kest::MakeObject<display::CMap>();
    if (!m->Init(width, height, xmin, ymin, xmax, ymax)) return E_INVALIDARG;
    IMap* out = m.get();
    // This reference belongs to the caller; m gives up its own when the lambda ends.
    out->AddRef();
    *map = out;
    return S_OK;
  });
}

// The pointer is borrowed from the display and carries no reference, so the caller must keep the
// map or display alive while reading the log.
const DrawLog* GetDrawLog(IUnknown* mapOrDisplay) noexcept {
  display::CScreenDisplay* d = display::DisplayObject(mapOrDisplay);
  return d ? &d->Log() : nullptr;
}

HRESULT ClearDrawLog(IUnknown* mapOrDisplay) noexcept {
  display::CScreenDisplay* d = display::DisplayObject(mapOrDisplay);
  if (!d) return E_INVALIDARG;
  d->ClearLog();
  return S_OK;
}

HRESULT SetDrawLogCapacity(IUnknown* mapOrDisplay, size_t capacity) noexcept {
  display::CScreenDisplay* d = display::DisplayObject(mapOrDisplay);
  if (!d) return E_INVALIDARG;
  // The function is noexcept, so an exception that escaped from here would end the process.
  return kest::Boundary([&]() -> HRESULT {
    d->SetLogCapacity(capacity);
    return S_OK;
  });
}

HRESULT RenderMap(IUnknown* mapOrDisplay, Picture* picture) noexcept {
  // Checked first, so a null picture gives E_POINTER even when the object is unknown too.
  if (!picture) return E_POINTER;
  display::CScreenDisplay* d = display::DisplayObject(mapOrDisplay);
  if (!d) return E_INVALIDARG;
  return d->Render(picture);
}

HRESULT RenderMapToPng(IUnknown* mapOrDisplay, const char* path) noexcept {
  if (!path) return E_POINTER;
  display::CScreenDisplay* d = display::DisplayObject(mapOrDisplay);
  if (!d) return E_INVALIDARG;
  return d->RenderToPng(path);
}

}  // namespace kest::platform
