// The fault-injection point of the data component: tests arm it through kestrt/fault.h
// (kest::fault::Arm("db.write", n)) to make the nth later SQLite write of the process fail, and so
// prove that a failed store, undo or save changes nothing. Production code never arms it.
#pragma once

#include <atomic>

#include "kestrt/fault.h"

namespace kest::platform::data {

inline constexpr char kDbWritePoint[] = "db.write";

// How many injected write failures have fired in this process, so that a test failing the nth
// write for n = 1, 2, ... knows when an operation ran out of writes to fail.
inline std::atomic<int> g_write_faults_fired{0};

// Asked before each write statement, change-set apply and commit.
inline bool ConsumeWriteFault() noexcept {
  if (!kest::fault::ShouldFail(kDbWritePoint)) return false;
  g_write_faults_fired.fetch_add(1);
  return true;
}

}  // namespace kest::platform::data
