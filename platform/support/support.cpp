// The support library: hands log lines and progress reports to the host's sinks.
#include "kestplatform/support.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "kestrt/automation.h"

namespace kest::support {
namespace {

struct Sinks {
  std::mutex mutex;
  LogSink log;
  ProgressSink progress;
};

// Destroyed when the library is unloaded, so that a host that loads and unloads the support
// library through a component leaves nothing behind.
Sinks& State() {
  static Sinks sinks;
  return sinks;
}

std::u16string_view View(const OLECHAR* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// The default log sink: one line "kest log: level L, code 0xCCCCCCCC: text" written at once.
void WriteToStderr(std::u16string_view message, LONG level, LONG code) {
  char head[64];
  std::snprintf(head, sizeof head, "kest log: level %d, code 0x%08X: ", static_cast<int>(level),
                static_cast<unsigned>(code));
  std::string line = head;
  line += Utf16ToUtf8(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(State().mutex);
  std::swap(State().log, sink);
  return sink;
}

ProgressSink SetProgressSink(ProgressSink sink) {
  std::lock_guard lock(State().mutex);
  std::swap(State().progress, sink);
  return sink;
}

}  // namespace kest::support

using kest::support::State;

void FireKestLog(const OLECHAR* message, LONG level, LONG code) {
  try {
    kest::support::LogSink sink;
    {
      std::lock_guard lock(State().mutex);
      sink = State().log;
    }
    // Called outside the lock, so that a sink may log or replace itself.
    if (sink)
      sink(kest::support::View(message), level, code);
    else
      kest::support::WriteToStderr(kest::support::View(message), level, code);
  } catch (...) {
    // A log line that cannot be delivered is dropped; the caller never learns of it.
  }
}

void FireKestProgress(LONG current, LONG max, LONG flags, LONG code, const OLECHAR* text,
                      LONG* reserved) {
  (void)reserved;
  try {
    kest::support::ProgressSink sink;
    {
      std::lock_guard lock(State().mutex);
      sink = State().progress;
    }
    if (sink) sink(current, max, flags, code, kest::support::View(text));
  } catch (...) {
    // As for log lines.
  }
}
