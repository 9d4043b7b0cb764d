// BSTR: [uint32 byte length][characters][0]; the BSTR points at the first character.
#include <cstring>
#include <limits>

#include "kestrt/automation.h"

namespace {

constexpr size_t kHeader = sizeof(uint32_t);
// The largest length whose byte count, header and terminator fit the 32-bit length prefix.
constexpr UINT kMaxChars = (std::numeric_limits<uint32_t>::max() - kHeader - 2) / 2;

uint32_t* Header(BSTR s) {
  return reinterpret_cast<uint32_t*>(s) - 1;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  UINT len = 0;
  while (s[len]) ++len;
  return SysAllocStringLen(s, len);
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
  if (len > kMaxChars) return nullptr;
  const size_t bytes = size_t{len} * sizeof(OLECHAR);
  void* block = CoTaskMemAlloc(kHeader + bytes + sizeof(OLECHAR));
  if (!block) return nullptr;
  auto* header = static_cast<uint32_t*>(block);
  *header = static_cast<uint32_t>(bytes);
  BSTR text = reinterpret_cast<BSTR>(header + 1);
  if (s)
    std::memcpy(text, s, bytes);
  else
    std::memset(text, 0, bytes);
  text[len] = 0;
  return text;
}

void SysFreeString(BSTR s) {
  if (s) CoTaskMemFree(Header(s));
}

UINT SysStringLen(BSTR s) {
  return s ? *Header(s) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR s) {
  return s ? *Header(s) : 0;
}
