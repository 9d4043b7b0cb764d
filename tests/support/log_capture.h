// Collects the log lines (FireKestLog of the support library) reported while it lives, so that a
// test can check which error codes a call reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestplatform/support.h"

namespace kest::test {

class LogCapture {
 public:
  struct Line {
    std::u16string text;
    LONG level;
    LONG code;
  };

  LogCapture() {
    previous_ = kest::support::SetLogSink([this](std::u16string_view text, LONG level, LONG code) {
      lines_.push_back({std::u16string(text), level, code});
    });
  }
  ~LogCapture() { (void)kest::support::SetLogSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  // The codes of the lines, in the order reported.
  std::vector<LONG> Codes() const {
    std::vector<LONG> codes;
    for (const Line& line : lines_) codes.push_back(line.code);
    return codes;
  }
  void Clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
  kest::support::LogSink previous_;
};

}  // namespace kest::test
