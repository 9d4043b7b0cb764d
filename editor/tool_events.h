// The events of the feature and topology tools: CProxyIEditToolEvent<T> makes the tool class T a
// connection-point container with a single connection point, for IEditToolEvent, and gives T
// the three firing operations.
//
// A tool uses it as a base and lists the container in its interface map:
//
//   class CSelectFeatureTool : public CStackToolBase,
//                              public CProxyIEditToolEvent<CSelectFeatureTool> {
//     KEST_BEGIN_INTERFACE_MAP(CSelectFeatureTool)
//     KEST_INTERFACE(IEditTool)
//     KEST_INTERFACE(IOperation)
//     KEST_INTERFACE(IOperationStack)
//     KEST_INTERFACE(IConnectionPointContainer)
//     KEST_END_INTERFACE_MAP()
//     ...  Fire_OnSelectionChanged();  // results are for no one: write (void)
//   };
//
// T provides ObjectLock() (the frame does): the tool's own lock, which guards the sink list and
// is never held while a sink runs, so a sink may disconnect itself or others, connect new sinks
// or call back into the tool. Each firing calls every connected sink in the order of their
// places in the list; an exception thrown by a sink is swallowed and the next sink is still
// called. The connection point is a part of the tool with an identity of its own (it answers
// IUnknown and IConnectionPoint) whose reference count is the tool's.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/edit_tool.h"
#include "kestrt/connection.h"

namespace kest::edit {

// The sink list of one connection point. The first sink is held directly; when a second
// arrives the list becomes an array of 4 places, and a full array doubles. A new sink takes the
// first empty place; once the array exists it never shrinks (disconnecting the only sink of a
// one-sink list empties the list). The cookie of a connection is the sink's IEditToolEvent
// pointer value. Every member takes the owner's lock.
class AEditToolSinks {
 public:
  AEditToolSinks() = default;
  AEditToolSinks(const AEditToolSinks&) = delete;
  AEditToolSinks& operator=(const AEditToolSinks&) = delete;

  // IConnectionPoint::Advise: E_POINTER for a null argument; CONNECT_E_CANNOTCONNECT when sink
  // does not answer IEditToolEvent (another failure of its QueryInterface is returned as it
  // is); CONNECT_E_ADVISELIMIT when the list cannot grow. The cookie is 0 after any failure.
  [[nodiscard]] HRESULT Advise(std::mutex& lock, IUnknown* sink, ULONG_PTR* cookie);
  // Empties the place of cookie; CONNECT_E_NOCONNECTION when no place holds it. The sink is
  // released after the lock is left.
  [[nodiscard]] HRESULT Unadvise(std::mutex& lock, ULONG_PTR cookie);
  // A snapshot of the connections (sink, cookie), each sink with a reference added.
  [[nodiscard]] HRESULT EnumConnections(std::mutex& lock, IEnumConnections** connections);

  // Calls call(sink) on every sink, in the order of the places: the number of places is read
  // once, then each place is read under the lock and its sink called, holding a reference,
  // without it. A sink disconnected before its turn is skipped; one connected meanwhile is
  // called when it takes a place below that number. Returns the result of the last sink called
  // that returned normally (S_OK when none was).
  template <class Call>
  HRESULT Fire(std::mutex& lock, Call&& call) {
    const size_t places = PlaceCount(lock);
    HRESULT result = S_OK;
    for (size_t i = 0; i < places; ++i) {
      kest::ComPtr<IEditToolEvent> sink = SinkAt(lock, i);
      if (!sink) continue;
      try {
        result = call(sink.get());
      } catch (...) {
        // An event only informs; a sink's failure must not stop the tool or the other sinks.
      }
    }
    return result;
  }

  // The number of places (occupied or empty).
  size_t PlaceCount(std::mutex& lock) const;

 private:
  // The sink in place index with a reference added; null for an empty place or an index at or
  // beyond the list's current size.
  kest::ComPtr<IEditToolEvent> SinkAt(std::mutex& lock, size_t index) const;

  std::vector<kest::ComPtr<IEditToolEvent>> places_;
  bool grown_ = false;  // the list is an array of places
};

// The connection-point container of tool class T and its single connection point. T derives
// from kest::ObjectRoot (through its object base) and provides ObjectLock().
template <class T>
class CProxyIEditToolEvent : public IConnectionPointContainer {
 public:
  CProxyIEditToolEvent() : point_(this) {}

  // --- IConnectionPointContainer.

  // An enumerator of exactly one connection point. E_POINTER for a null out.
  [[nodiscard]] HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    IConnectionPoint* point = &point_;
    return kest::CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*, CEditObject>::Create(
        {&point, 1}, points);
  }
  // The connection point for IEditToolEvent; CONNECT_E_NOCONNECTION for any other identifier.
  [[nodiscard]] HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (iid != IID_IEditToolEvent) return CONNECT_E_NOCONNECTION;
    *point = &point_;
    point_.AddRef();
    return S_OK;
  }

  // --- Firing (for the tool only). Every caller ignores the result.

  HRESULT Fire_OnSelectionChanged() {
    return sinks_.Fire(Lock(), [](IEditToolEvent* sink) { return sink->OnSelectionChanged(); });
  }
  HRESULT Fire_OnFeatureCreated(IUnknown* feature) {
    return sinks_.Fire(Lock(),
                       [feature](IEditToolEvent* sink) { return sink->OnFeatureCreated(feature); });
  }
  HRESULT Fire_OnShapeChanged(IUnknown* feature) {
    return sinks_.Fire(Lock(),
                       [feature](IEditToolEvent* sink) { return sink->OnShapeChanged(feature); });
  }

 private:
  class Point final : public IConnectionPoint {
   public:
    explicit Point(CProxyIEditToolEvent* proxy) : proxy_(proxy) {}
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return proxy_->Owner()->AddRef(); }
    ULONG Release() override { return proxy_->Owner()->Release(); }

    [[nodiscard]] HRESULT GetConnectionInterface(IID* iid) override {
      if (!iid) return E_POINTER;
      *iid = IID_IEditToolEvent;
      return S_OK;
    }
    [[nodiscard]] HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
      if (!out) return E_POINTER;
      *out = proxy_;
      proxy_->Owner()->AddRef();
      return S_OK;
    }
    [[nodiscard]] HRESULT Advise(IUnknown* sink, ULONG_PTR* cookie) override {
      return proxy_->sinks_.Advise(proxy_->Lock(), sink, cookie);
    }
    [[nodiscard]] HRESULT Unadvise(ULONG_PTR cookie) override {
      return proxy_->sinks_.Unadvise(proxy_->Lock(), cookie);
    }
    [[nodiscard]] HRESULT EnumConnections(IEnumConnections** connections) override {
      return proxy_->sinks_.EnumConnections(proxy_->Lock(), connections);
    }

   private:
    CProxyIEditToolEvent* proxy_;
  };

  std::mutex& Lock() { return static_cast<T*>(this)->ObjectLock(); }
  // The unknown that counts the tool's references (the outer object when aggregated).
  IUnknown* Owner() { return static_cast<T*>(this)->ControllingUnknown(); }

  Point point_;
  AEditToolSinks sinks_;
};

}  // namespace kest::edit
