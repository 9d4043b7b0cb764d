// The data component's part of the platform class table.
#include "core/class_table.h"
#include "data/creators.h"
#include "kestplatform/data.h"

namespace kest::platform {

// Lists the data component's creatable classes, pairing each CLSID with its creator and the name
// its ProgIDs are built from. The array is static because the returned span only refers to it.
std::span<const kest::ClassEntry> DataClasses() noexcept {
  static const kest::ClassEntry table[] = {
      {&CLSID_SpatialFilter, data::CreateSpatialFilter, "SpatialFilter", 0},
      {&CLSID_QueryFilter, data::CreateQueryFilter, "QueryFilter", 0},
      {&CLSID_FeatureCollection, data::CreateFeatureCollection, "FeatureCollection", 0},
      {&CLSID_AnnotationUtility, data::CreateAnnotationUtility, "AnnotationUtility", 0},
  };
  return table;
}

}  // namespace kest::platform
