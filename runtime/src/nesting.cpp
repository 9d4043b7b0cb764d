/*
 * Gives each thread its own CallNesting, which lasts until that thread ends.
 */
#include "kestrt/nesting.h"

namespace kest {

CallNesting& StackCallNesting() noexcept {
  thread_local CallNesting nesting;
  return nesting;
}

}  // namespace kest
