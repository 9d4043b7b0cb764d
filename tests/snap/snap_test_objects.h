// Platform objects for the snap tests: each class's factory is looked up once, since a lookup
// reads the registry and the tests make many thousands of points and envelopes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kestplatform/geometry.h"
#include "kestrt/creation.h"
#include "kestrt/guid.h"

namespace kest::edit::snaptest {

// A new platform object asked for I (null after a reported failure).
template <class I>
kest::ComPtr<I> New(REFCLSID clsid) {
  static std::map<std::string, kest::ComPtr<IClassFactory>> factories;
  kest::ComPtr<IClassFactory>& factory = factories[kest::FormatGuid(clsid)];
  if (!factory) {
    EXPECT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.put_void()));
  }
  kest::ComPtr<I> obj;
  if (factory) {
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void()));
  }
  return obj;
}

inline kest::ComPtr<IPoint> Pt(double x, double y) {
  auto p = New<IPoint>(CLSID_Point);
  EXPECT_EQ(S_OK, p->PutCoords(x, y));
  return p;
}

}  // namespace kest::edit::snaptest
