// The task allocator that every automation type allocates through, so that one fault point
// covers BSTRs, arrays and variant copies alike.
#include "kestrt/automation.h"

#include <cstdlib>

#include "kestrt/fault.h"

void* CoTaskMemAlloc(size_t size) {
  if (kest::fault::ShouldFail(kest::fault::kAlloc)) return nullptr;
  return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* p, size_t size) {
  if (!p) return CoTaskMemAlloc(size);
  if (size == 0) {
    std::free(p);
    return nullptr;
  }
  if (kest::fault::ShouldFail(kest::fault::kAlloc)) return nullptr;
  return std::realloc(p, size);
}

void CoTaskMemFree(void* p) {
  std::free(p);
}
