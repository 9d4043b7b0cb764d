#include "kestrt/fault.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kest::fault {
namespace {

struct ArmedPoint {
  std::string name;
  int remaining;  // checks left until the failing one, counting it
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::vector<ArmedPoint>& Points() {
  static std::vector<ArmedPoint> points;
  return points;
}
// Number of armed points; lets ShouldFail skip the lock when nothing is armed.
std::atomic<int> armed_count{0};

}  // namespace

void Arm(const char* point, int nth) noexcept {
  if (!point) return;
  std::lock_guard<std::mutex> guard(Lock());
  auto& points = Points();
  for (auto it = points.begin(); it != points.end(); ++it) {
    if (it->name == point) {
      if (nth > 0) {
        it->remaining = nth;
      } else {
        points.erase(it);
        armed_count.fetch_sub(1);
      }
      return;
    }
  }
  if (nth <= 0) return;
  try {
    points.push_back({point, nth});
    armed_count.fetch_add(1);
  } catch (...) {
    // Out of memory while arming a test fault: the point stays disarmed.
  }
}

bool ShouldFail(const char* point) noexcept {
  if (armed_count.load() == 0 || !point) return false;
  std::lock_guard<std::mutex> guard(Lock());
  auto& points = Points();
  for (auto it = points.begin(); it != points.end(); ++it) {
    if (std::strcmp(it->name.c_str(), point) != 0) continue;
    if (--it->remaining > 0) return false;
    points.erase(it);
    armed_count.fetch_sub(1);
    return true;
  }
  return false;
}

bool Armed(const char* point) noexcept {
  if (armed_count.load() == 0 || !point) return false;
  std::lock_guard<std::mutex> guard(Lock());
  for (const ArmedPoint& p : Points()) {
    if (p.name == point) return true;
  }
  return false;
}

void Reset() noexcept {
  std::lock_guard<std::mutex> guard(Lock());
  Points().clear();
  armed_count.store(0);
}

}  // namespace kest::fault
