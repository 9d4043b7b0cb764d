// The test component library libKestTestComponent.so: one class, a counter, registered with a
// versioned and a version-independent ProgID. Tests load it only through the registry.
#pragma once

#include "kestrt/unknown.h"

KEST_INTERFACE_ID(ITestCounter, "{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A11}");
struct ITestCounter : IUnknown {
  // Counts the calls on this object: 1 on the first call.
  [[nodiscard]] virtual HRESULT Next(LONG* value) = 0;
};

KEST_CLASS_ID(TestCounter, "{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A12}");

inline constexpr char kTestCounterProgId[] = "KestTest.Counter.1";
inline constexpr char kTestCounterIndependentProgId[] = "KestTest.Counter";
