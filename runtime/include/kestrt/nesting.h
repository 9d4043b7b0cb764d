// How deeply calls of one kind are nested on the calling thread. The counter lives in the
// runtime, which a host links and never unloads: thread-local storage in a library that is
// loaded with dlopen and may be unloaded again would outlive its library.
#pragma once

#include "kestrt/types.h"

namespace kest {

struct CallNesting {
  int depth = 0;
  bool tooDeep = false;  // a call went past its bound; cleared when the outermost call returns
};

// This thread's nesting of operation-stack calls.
[[nodiscard]] KEST_RT_API CallNesting& StackCallNesting() noexcept;

}  // namespace kest
