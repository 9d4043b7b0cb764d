/*
 * Keeps the sinks of a connection point in a list guarded by the caller's lock. Advise fills a
 * place and Unadvise empties it, while Fire walks the list by PlaceCount and SinkAt, so the list
 * may change between two sinks.
 */
#include "editor/tool_events.h"

#include <new>

namespace kest::edit {

using kest::ComPtr;

HRESULT AEditToolSinks::Advise(std::mutex& lock, IUnknown* sink, ULONG_PTR* cookie) {
  if (cookie) *cookie = 0;
  if (!sink || !cookie) return E_POINTER;
  // Released after the lock is left when it cannot be kept.
  ComPtr<IEditToolEvent> events;
  // Asked before locking, because this runs the sink's own code.
  const HRESULT hr = sink->QueryInterface(IID_IEditToolEvent, events.put_void());
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr)) return hr;
  if (!events) return CONNECT_E_CANNOTCONNECT;
  // Taken now, since events is moved into the list below.
  const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(events.get());
  try {
    std::lock_guard<std::mutex> guard(lock);
    if (places_.empty()) {
      places_.push_back(std::move(events));
    } else if (!grown_) {
      // Allocated before anything is moved, so a failure leaves the list as it was.
      std::vector<ComPtr<IEditToolEvent>> array(4);
      array[0] = std::move(places_[0]);
      array[1] = std::move(events);
      places_.swap(array);
      grown_ = true;
    } else {
      size_t free = 0;
      while (free < places_.size() && places_[free]) ++free;
      // A full list of 4 grows to 8, and free, still 4, is the first new place.
      if (free == places_.size()) places_.resize(places_.size() * 2);
      places_[free] = std::move(events);
    }
  } catch (const std::bad_alloc&) {
    return CONNECT_E_ADVISELIMIT;
  }
  *cookie = value;
  return S_OK;
}

HRESULT AEditToolSinks::Unadvise(std::mutex& lock, ULONG_PTR cookie) {
  ComPtr<IEditToolEvent> dropped;  // released after the lock is left
  // Declared after dropped and so destroyed first: a final release may call back into the tool,
  // and this mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> guard(lock);
  for (ComPtr<IEditToolEvent>& place : places_) {
    if (place && reinterpret_cast<ULONG_PTR>(place.get()) == cookie) {
      dropped = std::move(place);
      // Makes the next Advise start again with a single sink.
      if (!grown_) places_.clear();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT AEditToolSinks::EnumConnections(std::mutex& lock, IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  *connections = nullptr;
  try {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<CONNECTDATA> items;
    items.reserve(places_.size());
    for (const ComPtr<IEditToolEvent>& place : places_) {
      if (place) items.push_back({place.get(), reinterpret_cast<ULONG_PTR>(place.get())});
    }
    // The snapshot takes its references while the list cannot change.
    return kest::CEnumSnapshot<IEnumConnections, CONNECTDATA, CEditObject>::Create(items,
                                                                                   connections);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

size_t AEditToolSinks::PlaceCount(std::mutex& lock) const {
  std::lock_guard<std::mutex> guard(lock);
  return places_.size();
}

ComPtr<IEditToolEvent> AEditToolSinks::SinkAt(std::mutex& lock, size_t index) const {
  std::lock_guard<std::mutex> guard(lock);
  // The list may have been emptied since Fire read its size.
  if (index >= places_.size()) return nullptr;
  // The copy adds its reference under the lock, so a concurrent Unadvise cannot free the sink
  // during its call.
  return places_[index];
}

}  // namespace kest::edit
