/*
 * Converts one field value at a time between a VARIANT and what SQLite stores, with the column's
 * field type and declared type choosing the form in both directions. Writing is strict:
 * StoredValue goes through IntegerIn and NumberOf and throws on a value that does not fit. Reading
 * is lenient: VariantOf starts from VT_NULL and fills in a value when the stored one can be used.
 * No state is kept between calls.
 */
#include "data/field_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "data/date_value.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

// Being noreturn, it lets callers use an optional right after the check without a further branch.
[[noreturn]] void Mismatch() {
  throw HResultError(DISP_E_TYPEMISMATCH, "value does not convert");
}

// A number out of a numeric VARIANT; nothing for other types.
std::optional<double> NumberOf(const VARIANT& v, int64_t* exact, bool* is_integer) {
  *is_integer = true;
  // Integers go to exact because a double holds whole numbers exactly up to 2^53 only. For reals,
  // and for types refused below, exact is left as the caller set it.
  switch (v.vt) {
    case VT_I1:
      *exact = static_cast<int8_t>(v.bVal);
      break;
    case VT_UI1:
      *exact = v.bVal;
      break;
    case VT_I2:
      *exact = v.iVal;
      break;
    case VT_UI2:
      *exact = static_cast<uint16_t>(v.iVal);
      break;
    case VT_I4:
    case VT_INT:
      *exact = v.lVal;
      break;
    case VT_UI4:
    case VT_UINT:
      *exact = static_cast<uint32_t>(v.lVal);
      break;
    case VT_I8:
      *exact = v.llVal;
      break;
    case VT_BOOL:
      *exact = v.boolVal ? -1 : 0;
      break;
    case VT_R4:
      *is_integer = false;
      return static_cast<double>(v.fltVal);
    case VT_R8:
    case VT_DATE:
      *is_integer = false;
      return v.dblVal;
    default:
      return std::nullopt;
  }
  return static_cast<double>(*exact);
}

// Reals round to the nearest integer, halves away from zero. For a 16-bit field 32767.4 gives
// 32767, while 32767.5 passes the first test, rounds to 32768 and is refused by the last one.
int64_t IntegerIn(const VARIANT& v, int64_t lo, int64_t hi) {
  int64_t exact = 0;
  bool integer;
  auto n = NumberOf(v, &exact, &integer);
  if (!n) Mismatch();
  if (!integer) {
    if (!std::isfinite(*n) || *n < static_cast<double>(lo) - 0.5 ||
        *n > static_cast<double>(hi) + 0.5)
      Mismatch();
    // 2^63 and beyond have no 64-bit integer (llround of them is undefined).
    if (!(std::abs(*n) < 9223372036854775808.0)) Mismatch();
    exact = std::llround(*n);
  }
  if (exact < lo || exact > hi) Mismatch();
  return exact;
}

bool IsDateOnly(const ColumnInfo& c) {
  return c.declared_type == "DATE";
}

// GeoPackage booleans are 0 and 1 (not the -1 of VARIANT_TRUE).
bool IsBoolean(const ColumnInfo& c) {
  return c.declared_type == "BOOLEAN";
}

// INTEGER (and SQLite's INT, BIGINT, ...) holds 64 bits; MEDIUMINT is the 32-bit type.
bool Is64Bit(const ColumnInfo& c) {
  return c.field_type == kFieldLong && c.declared_type != "MEDIUMINT";
}

}  // namespace

SqlValue StoredValue(const ColumnInfo& c, const VARIANT& v) {
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return std::monostate{};
  switch (c.field_type) {
    case kFieldShort: {
      int64_t n =
          IntegerIn(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
      // Any non-zero number counts as true, so VT_BOOL true, which arrives as -1, is stored as 1.
      if (IsBoolean(c)) return int64_t{n != 0 ? 1 : 0};
      return n;
    }
    case kFieldLong:
      if (Is64Bit(c))
        return IntegerIn(v, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max());
      return IntegerIn(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case kFieldSingle:
    case kFieldDouble: {
      int64_t exact;
      bool integer;
      auto n = NumberOf(v, &exact, &integer);
      if (!n) Mismatch();
      // Going through float stores the value a single field will give back: 0.1 is stored as about
      // 0.100000001.
      if (c.field_type == kFieldSingle) return static_cast<double>(static_cast<float>(*n));
      return *n;
    }
    case kFieldString:
      // Numbers are not turned into text here; a text field takes a string or null.
      if (v.vt != VT_BSTR) Mismatch();
      return Utf16ToUtf8(BstrView(v.bstrVal));
    case kFieldDate: {
      DATE d;
      if (v.vt == VT_DATE || v.vt == VT_R8) {
        // date and dblVal share storage in the VARIANT, so a VT_R8 day number is read the same
        // way.
        d = v.date;
      } else if (v.vt == VT_BSTR) {
        auto parsed = ParseIsoDate(Utf16ToUtf8(BstrView(v.bstrVal)));
        if (!parsed) Mismatch();
        d = *parsed;
      } else {
        Mismatch();
      }
      if (!std::isfinite(d)) Mismatch();
      return IsDateOnly(c) ? FormatIsoDate(d) : FormatIsoDateTime(d);
    }
    default:
      Mismatch();  // the id, the shape and byte fields are not set this way
  }
}

HRESULT VariantOf(const ColumnInfo& c, const SqlValue& value, VARIANT* out) {
  if (FAILED(VariantClear(out))) VariantInit(out);
  // Set before any conversion, so each early S_OK below, and a failed allocation, leaves a valid
  // null.
  out->vt = VT_NULL;
  if (IsNull(value)) return S_OK;
  const int64_t* i = std::get_if<int64_t>(&value);
  const double* r = std::get_if<double>(&value);
  const std::string* t = std::get_if<std::string>(&value);
  const SqlBlob* b = std::get_if<SqlBlob>(&value);
  double number = i ? static_cast<double>(*i) : r ? *r : t ? std::strtod(t->c_str(), nullptr) : 0;
  switch (c.field_type) {
    case kFieldShort:
    case kFieldLong:
    case kFieldOID: {
      if (b) return S_OK;
      // A value beyond the field's width comes wider (VT_I4, VT_I8), never cut; a real one beyond
      // 64 bits as VT_R8.
      if (!i && !(std::abs(number) < 9223372036854775808.0)) {
        out->vt = VT_R8;
        out->dblVal = number;
        return S_OK;
      }
      int64_t n = i ? *i : std::llround(number);
      // The width follows the value: in a short field 7 comes as VT_I2 and 40000 as VT_I4, and
      // 3000000000 comes as VT_I8 in either integer type.
      if (c.field_type == kFieldShort && n >= std::numeric_limits<SHORT>::min() &&
          n <= std::numeric_limits<SHORT>::max()) {
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(n);
      } else if (n < std::numeric_limits<LONG>::min() || n > std::numeric_limits<LONG>::max()) {
        out->vt = VT_I8;
        out->llVal = n;
      } else {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(n);
      }
      return S_OK;
    }
    case kFieldSingle:
      if (b) return S_OK;
      out->vt = VT_R4;
      out->fltVal = static_cast<float>(number);
      return S_OK;
    case kFieldDouble:
      if (b) return S_OK;
      out->vt = VT_R8;
      out->dblVal = number;
      return S_OK;
    case kFieldString: {
      // Numbers found in a text column are formatted, integers plainly and reals with six
      // decimals: 2.5 reads as 2.500000.
      std::string text = t ? *t : i ? std::to_string(*i) : r ? std::to_string(*r) : std::string();
      if (b) return S_OK;
      std::u16string w = Utf8ToUtf16(text);
      // The length is passed explicitly, so a zero character inside the text does not cut it
      // short.
      BSTR s = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
      if (!s) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      out->bstrVal = s;
      return S_OK;
    }
    case kFieldDate: {
      // Dates are stored as text, so a number or a blob in a date column reads as null.
      if (!t) return S_OK;
      auto d = ParseIsoDate(*t);
      if (!d) return S_OK;
      out->vt = VT_DATE;
      out->date = *d;
      return S_OK;
    }
    case kFieldBlob: {
      if (!b) return S_OK;
      SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b->size()));
      if (!a) return E_OUTOFMEMORY;
      void* data = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(a, &data))) {
        if (!b->empty()) std::memcpy(data, b->data(), b->size());
        (void)SafeArrayUnaccessData(a);
      }
      out->vt = VT_ARRAY | VT_UI1;
      // The array now belongs to out; the caller's VariantClear frees it.
      out->parray = a;
      return S_OK;
    }
    default:
      return S_OK;
  }
}

}  // namespace kest::platform::data
