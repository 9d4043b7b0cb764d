// Dates between automation DATE values (days since 1899-12-30, the fraction the time of day) and
// the ISO 8601 text a GeoPackage stores: DATETIME as YYYY-MM-DDTHH:MM:SS.SSSZ in UTC, DATE as
// YYYY-MM-DD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrt/types.h"

namespace kest::platform::data {

// Reads YYYY-MM-DD with an optional time (T or a space, HH:MM[:SS[.fff]]) and an optional zone
// (Z or +HH:MM / -HH:MM, converted to UTC); nothing for other text.
std::optional<DATE> ParseIsoDate(std::string_view text);
std::string FormatIsoDateTime(DATE date);  // to the millisecond
std::string FormatIsoDate(DATE date);

}  // namespace kest::platform::data
