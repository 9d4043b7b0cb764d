// Feature classes that tests make in a GeoPackage and fill, through the platform's host-side
// functions and the public interfaces only (so host tests, which link no test library, use them
// too). Failures are reported as gtest failures.
#pragma once

#include <gtest/gtest.h>

#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestrt/unknown.h"

namespace kest::test {

// A new class of the name and shape type in the database (not while it is being edited); null
// after a reported failure.
inline kest::ComPtr<IFeatureClass> NewFeatureClass(IUnknown* database, const char16_t* name,
                                                   LONG shape_type) {
  kest::platform::FeatureClassSpec spec;
  spec.name = name;
  spec.shape_type = shape_type;
  kest::ComPtr<IFeatureClass> cls;
  EXPECT_EQ(S_OK, kest::platform::CreateFeatureClass(database, spec, cls.put()));
  return cls;
}

// Stores a new feature of the class with the shape (inside an edit operation); its object id.
inline LONG StoreFeature(IFeatureClass* cls, IGeometry* shape) {
  kest::ComPtr<IFeature> feature;
  EXPECT_EQ(S_OK, cls->CreateFeature(feature.put()));
  if (!feature) return 0;
  EXPECT_EQ(S_OK, feature->put_Shape(shape));
  EXPECT_EQ(S_OK, feature->Store());
  LONG oid = 0;
  EXPECT_EQ(S_OK, feature->get_OID(&oid));
  return oid;
}
inline LONG StoreFeature(IFeatureClass* cls, const kest::ComPtr<IGeometry>& shape) {
  return StoreFeature(cls, shape.get());
}

// The number of features of the class.
inline int CountFeatures(IFeatureClass* cls) {
  kest::ComPtr<IFeatureCursor> cursor;
  EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
  int count = 0;
  for (kest::ComPtr<IFeature> feature;
       cursor && cursor->NextFeature(feature.put()) == S_OK && feature; feature = nullptr)
    ++count;
  return count;
}

}  // namespace kest::test
