// Fault injection for tests: named points in the runtime and the platform stand-in ask
// ShouldFail(point) before an allocation or a write, and a test arms a point to make its nth next
// check fail once. With nothing armed a check costs one atomic load.
//
//   kest::fault::FailAllocationAfter(2);  // the second allocation from now fails
//   ...
//   kest::fault::Reset();
#pragma once

#include "kestrt/types.h"

namespace kest::fault {

// The point checked by every allocation of the automation types (SysAlloc*, CoTaskMemAlloc,
// CoTaskMemRealloc and therefore SafeArrayCreate*, SafeArrayRedim, SafeArrayCopy, VariantCopy).
inline constexpr char kAlloc[] = "alloc";

// Makes the nth next ShouldFail(point) answer true (1 = the very next), once; the point is then
// disarmed. n <= 0 disarms the point. Re-arming a point replaces its count.
KEST_RT_API void Arm(const char* point, int nth) noexcept;

// True when this check of point is the armed one. Thread-safe.
KEST_RT_API bool ShouldFail(const char* point) noexcept;

// True while point is armed and its failing check has not come yet; a loop that fails the nth
// check for n = 1, 2, ... ends at the first n whose point is still armed after the operation.
[[nodiscard]] KEST_RT_API bool Armed(const char* point) noexcept;

// Disarms every point.
KEST_RT_API void Reset() noexcept;

// The nth next allocation fails (1 = the very next); -1 (or any n <= 0) switches it off.
inline void FailAllocationAfter(int n) noexcept {
  Arm(kAlloc, n);
}

}  // namespace kest::fault
