/*
 * Turns a GUID into braced uppercase hexadecimal text, as bytes or as UTF-16.
 */
#include "kestrt/guid.h"

#include <cstdio>

#include "kestrt/automation.h"

namespace kest {

std::string FormatGuid(const GUID& g) {
  // The text takes 38 characters and the terminator one more, so 40 bytes suffice.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string FormatGuid16(const GUID& g) {
  std::string s = FormatGuid(g);
  return std::u16string(s.begin(), s.end());
}

}  // namespace kest
