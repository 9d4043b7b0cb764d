// The support library (libKestSupport.so): receives the log lines and progress reports of the
// components. A host installs sinks to show them; without a log sink a log line goes to stderr as
// UTF-8, and progress without a sink is dropped.
#pragma once

#include <functional>
#include <string_view>

#include "kestrt/types.h"

#define KEST_SUPPORT_API __attribute__((visibility("default")))

extern "C" {
// One log line: the text (null is empty), its level and its code.
KEST_SUPPORT_API void FireKestLog(const OLECHAR* message, LONG level, LONG code);
// One progress report: current of max steps, flags, the reporting code and a text (null is
// empty). reserved is never read or written.
KEST_SUPPORT_API void FireKestProgress(LONG current, LONG max, LONG flags, LONG code,
                                       const OLECHAR* text, LONG* reserved);
}

namespace kest::support {

using LogSink = std::function<void(std::u16string_view message, LONG level, LONG code)>;
using ProgressSink =
    std::function<void(LONG current, LONG max, LONG flags, LONG code, std::u16string_view text)>;

// Installs a sink (an empty one restores the default) and returns the one it replaces. Sinks run
// synchronously on the caller's thread; an exception from a sink is swallowed.
KEST_SUPPORT_API LogSink SetLogSink(LogSink sink);
KEST_SUPPORT_API ProgressSink SetProgressSink(ProgressSink sink);

}  // namespace kest::support
