// The connection point of the event-firing tools, on a tool built on the frame: sinks called in
// the order of their places, a throwing sink swallowed, sinks that disconnect or connect during
// an event, the results of Advise, Unadvise and EnumConnections, the cookies, and the container.
#include "editor/tool_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/tool_frame.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// A tool that fires on demand.
class CFiringTool : public CStackToolBase, public CProxyIEditToolEvent<CFiringTool> {
 public:
  // IConnectionPoint is left out of the map on purpose: the container test expects the tool to
  // refuse it, since the point is an object with an identity of its own.
  KEST_BEGIN_INTERFACE_MAP(CFiringTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  CFiringTool()
      : CStackToolBase(COMP_SELECTFEATURETOOL, IDS_SELECT_FEATURE_TOOL, IDS_FEATURE_TOOL_CATEGORY,
                       /*privateStack=*/false) {}

  // The tests drive the tool through its Fire_ methods and its connection point, so the input
  // handlers and the geometry accessors are mere stubs.
  HRESULT Activate(IUnknown*) override { return E_NOTIMPL; }
  HRESULT get_Geometries(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_Geometries(IUnknown*) override { return E_NOTIMPL; }
  HRESULT OnKeyUp(SHORT, SHORT) override { return S_OK; }
  HRESULT OnKeyDown(SHORT, SHORT) override { return S_OK; }
  HRESULT OnDblClick() override { return S_OK; }
  HRESULT OnMouseMove(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT OnMouseUp(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT OnMouseDown(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT Refresh() override { return S_OK; }
};

// A sink that writes "<name>:<event>" into a shared log and then runs its action.
class CSink : public IEditToolEvent, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSink)
  KEST_INTERFACE(IEditToolEvent)
  KEST_END_INTERFACE_MAP()

  CSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}

  // Every handler goes through Record. Events without an argument pass null, which also clears the
  // feature left by an earlier event.
  HRESULT OnSelectionChanged() override { return Record("selection", nullptr); }
  HRESULT OnFeatureCreated(IUnknown* feature) override { return Record("created", feature); }
  HRESULT OnReserved() override { return Record("reserved", nullptr); }
  HRESULT OnShapeChanged(IUnknown* feature) override { return Record("shape", feature); }

  std::string name;
  // Not owned: the log belongs to the fixture and is shared by its sinks, which is what makes the
  // order of calls between sinks visible.
  std::vector<std::string>* log;
  // Held without a reference and meant for pointer comparison only.
  IUnknown* lastFeature = nullptr;
  HRESULT result = S_OK;
  bool throws = false;
  // Runs in the middle of a firing, so it may connect or disconnect sinks while the tool is still
  // walking its list.
  std::function<void()> action;

 private:
  // The order matters: the entry and the feature are stored before the action runs and before the
  // throw, so a throwing sink still shows that it was called and with what. When it throws, its
  // result is never returned.
  HRESULT Record(const char* event, IUnknown* feature) {
    log->push_back(name + ":" + event);
    lastFeature = feature;
    if (action) action();
    if (throws) throw std::runtime_error("sink failure");
    return result;
  }
};

// An object that is no sink, or whose QueryInterface fails with a code of its own.
class CNotASink : public IUnknown, public kest::test::CTestObject {
 public:
  // Answers IUnknown and nothing else, so the query for IEditToolEvent made by Advise finds no
  // interface. It also serves as an arbitrary feature argument.
  KEST_BEGIN_INTERFACE_MAP(CNotASink)
  KEST_INTERFACE(IUnknown)
  KEST_END_INTERFACE_MAP()
};

// Its query fails with E_OUTOFMEMORY, which Advise must pass on as it is instead of turning it
// into CONNECT_E_CANNOTCONNECT. The object lives on the test's stack, so the counts are constants
// and Release frees nothing.
class CBrokenSink : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_OUTOFMEMORY;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Holds a tool, its connection point and the sinks connected to it. Tests connect through Connect,
// fire through Fired and compare the log that comes back.
class ToolEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = kest::MakeObject<CFiringTool>();
    ComPtr<IConnectionPointContainer> container =
        kest::QueryTo<IConnectionPointContainer>(static_cast<IEditTool*>(tool_.get()));
    ASSERT_TRUE(container);
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IEditToolEvent, point_.put()));
  }
  void TearDown() override {
    // The point is null when SetUp stopped at a failed assertion, and also when a test has moved
    // it out to control its lifetime.
    if (!point_) return;
    for (auto& [sink, cookie] : connected_) (void)point_->Unadvise(cookie);
  }

  // Keeps sink and cookie together in connected_, in the order of connecting. That is not the
  // order of the places in the tool's list, where a newcomer may fill a gap.
  ComPtr<CSink> Connect(const std::string& name) {
    auto sink = kest::MakeObject<CSink>(name, &log_);
    ULONG_PTR cookie = 0;
    EXPECT_EQ(S_OK, point_->Advise(static_cast<IEditToolEvent*>(sink.get()), &cookie));
    // The cookie is the sink's IEditToolEvent pointer value.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(static_cast<IEditToolEvent*>(sink.get())), cookie);
    connected_.push_back({sink, cookie});
    return sink;
  }
  void Disconnect(const ComPtr<CSink>& sink) {
    for (auto it = connected_.begin(); it != connected_.end(); ++it) {
      if (it->first == sink) {
        EXPECT_EQ(S_OK, point_->Unadvise(it->second));
        // The erase invalidates the iterator, so the loop must be left at once.
        connected_.erase(it);
        return;
      }
    }
    ADD_FAILURE() << "not connected";
  }
  std::vector<std::string> Fired() {
    (void)tool_->Fire_OnSelectionChanged();
    // Hands the log over and leaves it empty, so each call returns the entries of its own firing.
    return std::exchange(log_, {});
  }

  ComPtr<CFiringTool> tool_;
  ComPtr<IConnectionPoint> point_;
  std::vector<std::string> log_;
  // A test that calls Unadvise directly has to erase the entry here itself, or the list no longer
  // matches the tool's.
  std::vector<std::pair<ComPtr<CSink>, ULONG_PTR>> connected_;
};

using Log = std::vector<std::string>;

TEST_F(ToolEventsTest, SinksAreCalledInTheOrderOfTheirPlaces) {
  EXPECT_EQ(Log{}, Fired());  // no sink: nothing is called
  auto a = Connect("A");
  EXPECT_EQ(Log{"A:selection"}, Fired());
  auto b = Connect("B");
  auto c = Connect("C");
  Disconnect(b);
  auto d = Connect("D");  // takes B's place, before C
  EXPECT_EQ((Log{"A:selection", "D:selection", "C:selection"}), Fired());

  // Past four places the array doubles; freed places are taken first.
  std::vector<ComPtr<CSink>> more;
  // E takes the fourth place, F makes the array grow to eight, and J, the ninth, makes it grow to
  // sixteen.
  for (const char* name : {"E", "F", "G", "H", "I", "J"}) more.push_back(Connect(name));
  Disconnect(a);
  // This is G, in the sixth place. K then takes the first place, freed by A, and L takes the
  // sixth, so L is called between F and H.
  Disconnect(more[2]);
  auto k = Connect("K");
  auto l = Connect("L");
  EXPECT_EQ((Log{"K:selection", "D:selection", "C:selection", "E:selection", "F:selection",
                 "L:selection", "H:selection", "I:selection", "J:selection"}),
            Fired());
}

// A list of one sink has no spare places, unlike the array it becomes with the second sink, so
// emptying it is a case of its own. Had A stayed listed, its entry would come first in the log.
TEST_F(ToolEventsTest, TheOnlySinkOfAOneSinkListLeavesItEmpty) {
  auto a = Connect("A");
  Disconnect(a);
  auto b = Connect("B");
  auto c = Connect("C");
  EXPECT_EQ((Log{"B:selection", "C:selection"}), Fired());
}

TEST_F(ToolEventsTest, EachEventReachesEverySinkWithItsArgumentAndAThrowIsSwallowed) {
  auto a = Connect("A");
  auto b = Connect("B");
  auto c = Connect("C");
  auto feature = kest::MakeObject<CNotASink>();
  IUnknown* f = static_cast<IUnknown*>(feature.get());
  b->throws = true;
  // Differs from the S_OK of A, so the check below can tell whose result the firing returned.
  c->result = E_UNEXPECTED;

  EXPECT_EQ(E_UNEXPECTED, tool_->Fire_OnFeatureCreated(f));
  EXPECT_EQ((Log{"A:created", "B:created", "C:created"}), std::exchange(log_, {}));
  EXPECT_EQ(f, a->lastFeature);
  EXPECT_EQ(f, c->lastFeature);

  // The throwing sink is last: the result is that of the last sink that returned.
  c->result = S_OK;
  a->result = S_FALSE;
  Disconnect(c);
  // B is now the last sink but throws, so the S_FALSE of A stands; the S_OK set in B never counts.
  EXPECT_EQ(S_FALSE, tool_->Fire_OnShapeChanged(f));
  EXPECT_EQ((Log{"A:shape", "B:shape"}), std::exchange(log_, {}));
  EXPECT_EQ(f, b->lastFeature);
}

TEST_F(ToolEventsTest, ASinkMayDisconnectItselfOrOthersDuringAnEvent) {
  auto a = Connect("A");
  auto b = Connect("B");
  auto c = Connect("C");
  // The cookies are read up front because the action calls Unadvise directly. Connecting in the
  // order A, B, C puts A at index 0 and C at index 2.
  const ULONG_PTR cookieA = connected_[0].second;
  const ULONG_PTR cookieC = connected_[2].second;
  // A leaves and takes C with it; only B is called after it.
  a->action = [&] {
    EXPECT_EQ(S_OK, point_->Unadvise(cookieA));
    EXPECT_EQ(S_OK, point_->Unadvise(cookieC));
  };
  // C was listed when the firing began and is still not called, so places are read as the walk
  // reaches them and not copied beforehand.
  EXPECT_EQ((Log{"A:selection", "B:selection"}), Fired());
  // The higher index goes first. Erasing index 0 before it would move C to index 1 and leave index
  // 2 past the end.
  connected_.erase(connected_.begin() + 2);
  connected_.erase(connected_.begin());
  EXPECT_EQ(Log{"B:selection"}, Fired());
}

TEST_F(ToolEventsTest, ASinkConnectedDuringAnEventIsCalledOnlyBelowTheCountReadAtTheStart) {
  struct Case {
    const char* name;
    int before;       // sinks connected before the firing
    Log firstFiring;  // with the new sink connected by the first one
  };
  // With one sink the count read at the start is 1, so the newcomer in the second place is out of
  // reach for this firing. With two sinks the count is the four places of the array, and the
  // newcomer in the third place is still called.
  const Case cases[] = {
      {"one-sink list", 1, {"S0:selection"}},  // the newcomer is in place 1 of 1
      {"array of four", 2, {"S0:selection", "S1:selection", "N:selection"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ComPtr<CSink>> sinks;
    for (int i = 0; i < c.before; ++i) sinks.push_back(Connect("S" + std::to_string(i)));
    ComPtr<CSink> newcomer;
    sinks[0]->action = [&] {
      if (!newcomer) newcomer = Connect("N");
    };
    EXPECT_EQ(c.firstFiring, Fired());
    // The action refers to the newcomer of this pass, so it is dropped before that variable goes
    // out of scope.
    sinks[0]->action = nullptr;
    for (auto& s : sinks) Disconnect(s);
    Disconnect(newcomer);
  }
}

TEST_F(ToolEventsTest, AdviseAndUnadviseFailuresLeaveTheListAsItWas) {
  auto notASink = kest::MakeObject<CNotASink>();
  CBrokenSink broken;
  auto sink = kest::MakeObject<CSink>("A", &log_);
  struct Case {
    const char* name;
    IUnknown* sink;
    bool withCookie;
    HRESULT result;
  };
  const Case cases[] = {
      {"null sink", nullptr, true, E_POINTER},
      {"null cookie", static_cast<IEditToolEvent*>(sink.get()), false, E_POINTER},
      {"no IEditToolEvent", static_cast<IUnknown*>(notASink.get()), true, CONNECT_E_CANNOTCONNECT},
      {"failing query", &broken, true, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any nonzero start value will do: the zero found afterwards then proves that Advise cleared
    // the cookie on failure.
    ULONG_PTR cookie = 99;
    EXPECT_EQ(c.result, point_->Advise(c.sink, c.withCookie ? &cookie : nullptr));
    if (c.withCookie) {
      EXPECT_EQ(0u, cookie);
    }
  }
  EXPECT_EQ(Log{}, Fired());

  auto a = Connect("A");
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point_->Unadvise(0));
  // This sink exists but its Advise failed, so its pointer value is no valid cookie even though it
  // has the right form.
  EXPECT_EQ(
      CONNECT_E_NOCONNECTION,
      point_->Unadvise(reinterpret_cast<ULONG_PTR>(static_cast<IEditToolEvent*>(sink.get()))));
  // Both sinks are named "A"; a single entry shows that only the connected one is listed.
  EXPECT_EQ(Log{"A:selection"}, Fired());
}

TEST_F(ToolEventsTest, EnumConnectionsIsASnapshotHoldingEachSink) {
  ComPtr<IEnumConnections> none;
  ASSERT_EQ(S_OK, point_->EnumConnections(none.put()));
  CONNECTDATA data[3] = {};
  // Starts nonzero so that the zero checked below must have been written by Next.
  ULONG fetched = 9;
  EXPECT_EQ(S_FALSE, none->Next(3, data, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(E_POINTER, point_->EnumConnections(nullptr));

  auto a = Connect("A");
  auto b = Connect("B");
  auto c = Connect("C");
  Disconnect(b);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, point_->EnumConnections(connections.put()));
  Disconnect(a);  // after the snapshot
  // B left an empty place, which the snapshot skips, while A is still reported although it was
  // disconnected after the snapshot was taken. Asking for three and getting two gives S_FALSE.
  ASSERT_EQ(S_FALSE, connections->Next(3, data, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_TRUE(kest::SameObject(data[0].pUnk, static_cast<IEditToolEvent*>(a.get())));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(static_cast<IEditToolEvent*>(a.get())), data[0].dwCookie);
  EXPECT_TRUE(kest::SameObject(data[1].pUnk, static_cast<IEditToolEvent*>(c.get())));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(static_cast<IEditToolEvent*>(c.get())), data[1].dwCookie);
  // Next returns each pointer with a reference that the caller has to release.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
}

TEST_F(ToolEventsTest, TheContainerHasExactlyOneConnectionPoint) {
  ComPtr<IConnectionPointContainer> container =
      kest::QueryTo<IConnectionPointContainer>(static_cast<IEditTool*>(tool_.get()));
  ComPtr<IConnectionPoint> other;
  EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IEditTool, other.put()));
  EXPECT_EQ(nullptr, other.get());
  EXPECT_EQ(E_POINTER, container->FindConnectionPoint(IID_IEditToolEvent, nullptr));

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
  // Room for two, so that a second connection point would show up in the count.
  IConnectionPoint* got[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, points->Next(2, got, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(point_.get(), got[0]);
  // Gives back the reference that came with the enumerated pointer.
  got[0]->Release();
  EXPECT_EQ(E_POINTER, container->EnumConnectionPoints(nullptr));

  IID iid = GUID_NULL;
  EXPECT_EQ(S_OK, point_->GetConnectionInterface(&iid));
  EXPECT_EQ(IID_IEditToolEvent, iid);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(S_OK, point_->GetConnectionPointContainer(back.put()));
  // The container handed back must be the tool itself by COM identity, not a separate object.
  EXPECT_TRUE(kest::SameObject(back.get(), static_cast<IEditTool*>(tool_.get())));

  // The point answers for itself; the tool does not answer IConnectionPoint.
  ComPtr<IConnectionPoint> self;
  EXPECT_EQ(S_OK, point_->QueryInterface(IID_IConnectionPoint, self.put_void()));
  EXPECT_EQ(point_.get(), self.get());
  ComPtr<IEditTool> notThere;
  EXPECT_EQ(E_NOINTERFACE, point_->QueryInterface(IID_IEditTool, notThere.put_void()));
  EXPECT_FALSE(kest::QueryTo<IConnectionPoint>(static_cast<IEditTool*>(tool_.get())));
}

TEST_F(ToolEventsTest, TheConnectionPointKeepsTheToolAliveAndTheToolReleasesItsSinks) {
  auto sink = kest::MakeObject<CSink>("A", &log_);
  IEditToolEvent* events = sink.get();
  events->AddRef();
  // Release returns the count that is left, so an AddRef and Release pair reads the current count
  // without changing it.
  const ULONG alone = events->Release();
  ULONG_PTR cookie = 0;
  // Advise is called directly because Connect would keep a further reference in connected_ and
  // spoil the count.
  ASSERT_EQ(S_OK, point_->Advise(events, &cookie));

  // Moving the point out of the fixture leaves this test in charge of the last reference, and
  // TearDown then returns at once.
  ComPtr<IConnectionPoint> point = std::exchange(point_, nullptr);
  tool_ = nullptr;  // the point still holds the tool
  EXPECT_EQ(Log{}, log_);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(S_OK, point->GetConnectionPointContainer(container.put()));
  // The container is a reference to the tool as well, so it has to go before the point can be the
  // last one.
  container = nullptr;
  point = nullptr;  // the last reference: the tool goes, and with it its hold on the sink
  events->AddRef();
  // The sink was never disconnected, so a count back at its starting value means the tool released
  // it when it was destroyed.
  EXPECT_EQ(alone, events->Release());
}

}  // namespace
}  // namespace kest::edit
