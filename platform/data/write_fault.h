// The fault-injection point of the data component: tests arm it through kestrt/fault.h
// (kest::fault::Arm("db.write", n)) to make the nth later SQLite write of the process fail, and so
// prove that a failed store, undo or save changes nothing. Production code never arms it.
#pragma once

#include "kestrt/fault.h"

namespace kest::platform::data {

inline constexpr char kDbWritePoint[] = "db.write";

// Asked before each write statement, change-set apply and commit.
inline bool ConsumeWriteFault() noexcept {
  return kest::fault::ShouldFail(kDbWritePoint);
}

}  // namespace kest::platform::data
