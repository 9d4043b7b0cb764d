// Field values between automation VARIANTs and what a column stores: 16- and 32-bit integers,
// single and double reals, text, dates (ISO text) and bytes.
#pragma once

#include "data/gpkg_schema.h"
#include "data/sqlite_db.h"
#include "kestrt/automation.h"

namespace kest::platform::data {

// The stored form of value for the column; VT_EMPTY and VT_NULL are null. Throws
// HResultError(DISP_E_TYPEMISMATCH) for a value that does not convert (a number out of range
// included).
SqlValue StoredValue(const ColumnInfo& column, const VARIANT& value);

// The VARIANT of a stored value of the column (VT_NULL for null, and for a stored value that does
// not read as the field's type). out is cleared first.
HRESULT VariantOf(const ColumnInfo& column, const SqlValue& value, VARIANT* out);

}  // namespace kest::platform::data
