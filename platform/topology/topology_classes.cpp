// The topology component's part of the platform class table.
#include "core/class_table.h"
#include "kestplatform/topology.h"
#include "topology/creators.h"

namespace kest::platform {

std::span<const kest::ClassEntry> TopologyClasses() noexcept {
  static const kest::ClassEntry table[] = {
      {&CLSID_TopoModel, topology::CreateTopoModel, "TopoModel", 0},
      {&CLSID_FaceBuilder, topology::CreateFaceBuilder, "FaceBuilder", 0},
  };
  return table;
}

}  // namespace kest::platform
