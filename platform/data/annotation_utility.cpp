/*
 * Copies text, style and attribute values between features and text symbols, and shifts geometries
 * by the offset between two points. Pointers are tested first; the methods that cannot work
 * without a further interface then query for it and answer E_INVALIDARG when the object lacks it.
 * The object keeps no state between calls.
 */
#include "data/annotation_utility.h"

#include "data/internal_interfaces.h"
#include "kestplatform/display.h"

namespace kest::platform::data {

HRESULT CAnnotationUtility::ReadTextSymbol(IFeature* feature, ITextSymbol* symbol) {
  if (!feature || !symbol) return E_POINTER;
  kest::ComPtr<IFeatureText> text = kest::QueryTo<IFeatureText>(feature);
  if (!text) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    TextStyle style;
    HRESULT hr = text->GetTextStyle(&style);
    if (FAILED(hr)) return hr;
    // The two BSTRs live to the end of the lambda, past the setter calls that borrow their
    // pointers.
    kest::Bstr t(std::string_view(style.text)), f(std::string_view(style.font));
    Check(symbol->put_Text(t.get()));
    Check(symbol->put_Font(f.get()));
    Check(symbol->put_Size(style.size));
    Check(symbol->put_Color(static_cast<OLE_COLOR>(style.color)));
    Check(symbol->put_Style(static_cast<LONG>(style.style)));
    return S_OK;
  });
}

HRESULT CAnnotationUtility::WriteTextSymbol(ITextSymbol* symbol, IFeature* feature) {
  if (!feature || !symbol) return E_POINTER;
  kest::ComPtr<IFeatureText> text = kest::QueryTo<IFeatureText>(feature);
  if (!text) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Everything is read from the symbol into a local style first and handed over in one
    // SetTextStyle call, so a getter that fails leaves the feature's style as it was.
    TextStyle style;
    kest::Bstr t, f;
    OLE_COLOR color = 0;
    LONG flags = 0;
    Check(symbol->get_Text(t.put()));
    Check(symbol->get_Font(f.put()));
    Check(symbol->get_Size(&style.size));
    Check(symbol->get_Color(&color));
    Check(symbol->get_Style(&flags));
    style.text = t.utf8();
    style.font = f.utf8();
    style.color = color;
    style.style = flags;
    return text->SetTextStyle(style);
  });
}

HRESULT CAnnotationUtility::MoveGeometry(IGeometry* geometry, IPoint* from, IPoint* to) {
  if (!geometry || !from || !to) return E_POINTER;
  kest::ComPtr<IGeometryTransform> transform = kest::QueryTo<IGeometryTransform>(geometry);
  if (!transform) return E_INVALIDARG;
  double x0, y0, x1, y1;
  HRESULT hr = from->QueryCoords(&x0, &y0);
  if (FAILED(hr)) return hr;
  hr = to->QueryCoords(&x1, &y1);
  if (FAILED(hr)) return hr;
  // Only the difference of the points counts, and neither has to lie on the geometry: from (10, 5)
  // to (13, 1) moves it by (3, -4).
  return transform->Move(x1 - x0, y1 - y0);
}

HRESULT CAnnotationUtility::TransferValues(IFeature* source, IFeature* target, LONG targetType,
                                           VARIANT_BOOL withTextStyle, LONG* copied) {
  // Zeroed before the pointer checks, so a call that fails early still leaves a defined count. The
  // argument is optional.
  if (copied) *copied = 0;
  if (!source || !target) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IFields> from, to;
    Check(source->get_Fields(from.put()));
    Check(target->get_Fields(to.put()));
    if (!from || !to) return E_POINTER;
    LONG count = 0, done = 0;
    Check(to->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      kest::ComPtr<IField> field;
      Check(to->get_Field(i, field.put()));
      if (!field) continue;
      LONG type = kFieldString;
      VARIANT_BOOL readOnly = VARIANT_FALSE;
      Check(field->get_Type(&type));
      Check(field->get_ReadOnly(&readOnly));
      // The target's field decides here: ids, shapes, blobs and read-only fields keep the target's
      // own values.
      if (type == kFieldOID || type == kFieldGeometry || type == kFieldBlob || readOnly) continue;
      kest::Bstr name;
      Check(field->get_Name(name.put()));
      LONG at = -1;
      // Fields are paired by name, not position, so the target's field 2 may take its value from
      // the source's field 5. A name the source lacks is passed over without an error.
      if (from->FindField(name.get(), &at) != S_OK || at < 0) continue;
      kest::Variant value;
      Check(source->get_Value(at, &value));
      if (value.vt == VT_UNKNOWN || (value.vt & VT_ARRAY)) continue;  // a shape or a blob
      const HRESULT hr = target->put_Value(i, value);
      // A value of the wrong type costs only its own field, which is not counted; other failures
      // end the transfer, with the fields already put left as they are and the reported count
      // still 0.
      if (hr == DISP_E_TYPEMISMATCH) continue;
      Check(hr);
      ++done;
    }
    // Reported before the style is copied, so the count stands even if setting the style fails.
    if (copied) *copied = done;
    if (targetType == FEATURE_TYPE_ANNOTATION && withTextStyle) {
      kest::ComPtr<IFeatureText> sourceText = kest::QueryTo<IFeatureText>(source);
      kest::ComPtr<IFeatureText> targetText = kest::QueryTo<IFeatureText>(target);
      TextStyle style;
      // A source style that cannot be read is passed over and the call still succeeds, whereas a
      // failure to set the target's style is returned.
      if (sourceText && targetText && SUCCEEDED(sourceText->GetTextStyle(&style)))
        return targetText->SetTextStyle(style);
    }
    return S_OK;
  });
}

HRESULT CreateAnnotationUtility(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CAnnotationUtility>(outer, iid, ppv);
}

}  // namespace kest::platform::data
