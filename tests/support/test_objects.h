// Objects that test programs build themselves: a base for test-only components, counted on a
// module of their own so they never hold the module under test, and a sink of tool events that
// records what it hears.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestedit/edit_tool.h"
#include "kestrt/module.h"
#include "kestrt/object.h"

namespace kest::test {

// The module every test-only object counts on.
inline kest::Module test_objects_module;

// Base of a component defined inside a test: derive from it and from the interfaces, and declare
// the interface map as for any component.
class CTestObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return test_objects_module; }
};

// A sink of tool events that records each event in `events` as "selection", "created",
// "reserved" or "shape", then runs that event's hook if one is set, and answers S_OK.
class CEventSink : public IEditToolEvent, public CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEventSink)
  KEST_INTERFACE(IEditToolEvent)
  KEST_END_INTERFACE_MAP()

  HRESULT OnSelectionChanged() override {
    events.push_back("selection");
    if (onSelection) onSelection();
    return S_OK;
  }
  HRESULT OnFeatureCreated(IUnknown* feature) override {
    events.push_back("created");
    if (onCreated) onCreated(feature);
    return S_OK;
  }
  HRESULT OnReserved() override {
    events.push_back("reserved");
    return S_OK;
  }
  HRESULT OnShapeChanged(IUnknown* feature) override {
    events.push_back("shape");
    if (onShape) onShape(feature);
    return S_OK;
  }

  std::vector<std::string> events;
  std::function<void()> onSelection;
  std::function<void(IUnknown* feature)> onCreated;
  std::function<void(IUnknown* feature)> onShape;
};

}  // namespace kest::test
