// The one place where exceptions turn into result codes: every interface method that can throw
// runs its body through Boundary, so no exception crosses an interface.
#pragma once

#include <new>
#include <stdexcept>

#include "kestrt/types.h"

namespace kest {

// Thrown by code below an interface to leave with a specific result code.
class HResultError : public std::runtime_error {
 public:
  explicit HResultError(HRESULT hr, const char* what = "failure")
      : std::runtime_error(what), code_(hr) {}
  HRESULT code() const noexcept { return code_; }

 private:
  HRESULT code_;
};

// Throws HResultError when hr is a failure; passes successes through.
inline HRESULT Check(HRESULT hr) {
  if (FAILED(hr)) throw HResultError(hr);
  return hr;
}

template <class F>
[[nodiscard]] HRESULT Boundary(F&& body) noexcept {
  try {
    return body();
  } catch (const HResultError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::invalid_argument&) {
    return E_INVALIDARG;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kest
