// The edit session and its history through IDatabaseEdit: saving and discarding, one unit per
// stopped operation, abort, the redo tail, reset, the session serial, calls out of order and
// failed writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/write_fault.h"
#include "data_test_util.h"
#include "kestrt/fault.h"

namespace kest::platform::data::test {
namespace {

// Drives one database through edit sessions and compares the ids found by an unfiltered search
// with the ids it stored, so a change that is lost, or wrongly kept, shows as a different list. A
// write needs an open session and, inside it, an open operation. AddInOperation opens and stops
// the operation itself, so its caller must have a session and no operation open, while Add relies
// on the caller for both. The undo and redo tests then step through the units that the stopped
// operations left behind.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    cls_ = NewClass(db_.get(), u"roads", kGeometryPolyline, {Field(u"name", kFieldString)});
  }
  // Armed faults live outside the fixture, so a test that stops early at a failed ASSERT would
  // otherwise pass its fault on to the next test.
  void TearDown() override { kest::fault::Reset(); }

  std::vector<LONG> All() { return SearchIds(cls_.get(), nullptr); }
  LONG Add(double x) { return StoreFeature(cls_.get(), Polyline({{x, 0}, {x + 1, 1}}).get()); }
  bool CanUndo() {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). The comparison below accepts just -1,
    // so an output the getter left unwritten does not count as true.
    VARIANT_BOOL b = 7;
    EXPECT_OK(db_->get_CanUndo(&b));
    return b == VARIANT_TRUE;
  }
  bool CanRedo() {
    VARIANT_BOOL b = 7;
    EXPECT_OK(db_->get_CanRedo(&b));
    return b == VARIANT_TRUE;
  }
  // One operation that stores a feature at x; its id.
  LONG AddInOperation(double x) {
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function returning LONG.
    EXPECT_OK(db_->StartEditOperation());
    LONG id = Add(x);
    EXPECT_OK(db_->StopEditOperation());
    return id;
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
};

TEST_F(SessionTest, EditingStateSerialAndDatabaseIdentity) {
  VARIANT_BOOL editing = 7;
  ASSERT_OK(db_->get_IsBeingEdited(&editing));
  EXPECT_EQ(VARIANT_FALSE, editing);
  auto session = db_.As<IDatabaseEditSession>();
  ASSERT_TRUE(session);
  LONG serials[3] = {};
  ASSERT_OK(session->get_SessionSerial(&serials[0]));
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->get_IsBeingEdited(&editing));
  EXPECT_EQ(VARIANT_TRUE, editing);
  // The refused second start must leave the first session open, since the StopEditing below still
  // has to succeed.
  EXPECT_EQ(E_UNEXPECTED, db_->StartEditing());
  ASSERT_OK(session->get_SessionSerial(&serials[1]));
  ASSERT_OK(db_->StopEditing(VARIANT_TRUE));
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(session->get_SessionSerial(&serials[2]));
  // Just neighbouring serials are compared: starting a session changes the serial, whether or not
  // one ran before.
  EXPECT_NE(serials[0], serials[1]);
  EXPECT_NE(serials[1], serials[2]);

  ComPtr<IUnknown> of_class;
  ASSERT_OK(cls_.As<IDataset>()->get_Database(of_class.put()));
  EXPECT_TRUE(kest::SameObject(of_class.get(), db_.get()));
  ComPtr<IFeatureClass> again;
  // The class was made as "roads". The lookup ignores case here and must hand out the object cls_
  // already holds, not a second one for the same table.
  ASSERT_OK(OpenFeatureClass(db_.get(), u"ROADS", again.put()));
  EXPECT_TRUE(kest::SameObject(again.get(), cls_.get()));
}

TEST_F(SessionTest, StopEditingSavesOrDiscardsAndClearsTheHistory) {
  // The saving round comes first: it goes from 0 to 2 features, and the discarding round then
  // starts at 2 and must end at 2.
  for (VARIANT_BOOL save : {VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(save ? "save" : "discard");
    size_t before = All().size();
    ASSERT_OK(db_->StartEditing());
    AddInOperation(0);
    AddInOperation(5);
    ASSERT_OK(db_->StopEditing(save));
    EXPECT_EQ(before + (save ? 2 : 0), All().size());
    EXPECT_FALSE(CanUndo());
    EXPECT_FALSE(CanRedo());
  }
}

TEST_F(SessionTest, EachStoppedOperationIsOneUnitAlsoWhenEmpty) {
  ASSERT_OK(db_->StartEditing());
  LONG a = AddInOperation(0);
  ASSERT_OK(db_->StartEditOperation());
  ASSERT_OK(db_->StopEditOperation());  // changed nothing
  LONG b = AddInOperation(5);
  using Ids = std::vector<LONG>;
  // states[k] is what the rows hold after k units. Entries 1 and 2 are equal because the second
  // unit is the empty operation, so undoing from 3 gives {a, b}, {a}, {a}, {}.
  const Ids states[] = {{}, {a}, {a}, {a, b}};
  for (int k = 3; k > 0; --k) {
    SCOPED_TRACE("undo to " + std::to_string(k - 1));
    EXPECT_TRUE(CanUndo());
    ASSERT_OK(db_->UndoEditOperation());
    EXPECT_EQ(states[k - 1], All());
  }
  EXPECT_FALSE(CanUndo());
  // With a session open but nothing left to undo the answer is S_FALSE; without a session the same
  // call gives E_UNEXPECTED.
  EXPECT_EQ(S_FALSE, db_->UndoEditOperation());
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("redo to " + std::to_string(k));
    EXPECT_TRUE(CanRedo());
    ASSERT_OK(db_->RedoEditOperation());
    // The lists hold ids, so a redone store must bring its feature back under the id it had
    // before.
    EXPECT_EQ(states[k], All());
  }
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(S_FALSE, db_->RedoEditOperation());
}

TEST_F(SessionTest, AbortTakesBackTheOperationAndMakesNoUnit) {
  ASSERT_OK(db_->StartEditing());
  LONG a = AddInOperation(0);
  ASSERT_OK(db_->StartEditOperation());
  Add(10);
  ComPtr<IFeature> fa;
  ASSERT_OK(cls_->GetFeature(a, fa.put()));
  ASSERT_OK(fa->Delete());
  // CanUndo tells that a unit exists, not that undo may be called now: UndoEditOperation is
  // refused until the operation is stopped or aborted.
  EXPECT_TRUE(CanUndo());  // a unit exists while the operation is open
  ASSERT_OK(db_->AbortEditOperation());
  // Both changes are taken back: the new feature is gone and the deleted one is there again with
  // its old id.
  EXPECT_EQ(std::vector<LONG>{a}, All());
  ASSERT_OK(db_->UndoEditOperation());  // the one unit is the first operation
  EXPECT_TRUE(All().empty());
  EXPECT_FALSE(CanUndo());
}

TEST_F(SessionTest, NewOperationDropsTheRedoTail) {
  ASSERT_OK(db_->StartEditing());
  LONG a = AddInOperation(0);
  AddInOperation(5);
  ASSERT_OK(db_->UndoEditOperation());
  EXPECT_TRUE(CanRedo());
  LONG c = AddInOperation(9);
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(S_FALSE, db_->RedoEditOperation());
  EXPECT_EQ((std::vector<LONG>{a, c}), All());
}

TEST_F(SessionTest, ResetKeepsTheSessionAndForgetsTheHistory) {
  ASSERT_OK(db_->StartEditing());
  AddInOperation(0);
  AddInOperation(5);
  ASSERT_OK(db_->UndoEditOperation());
  ASSERT_OK(db_->ResetEditState());
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  VARIANT_BOOL editing = 0;
  ASSERT_OK(db_->get_IsBeingEdited(&editing));
  EXPECT_EQ(VARIANT_TRUE, editing);
  // The reset keeps the rows as the undo left them: the first feature stays, the second stays
  // undone.
  EXPECT_EQ(1u, All().size());
  AddInOperation(7);
  EXPECT_TRUE(CanUndo());
  // A reset is no save, so discarding also takes back the feature stored before it.
  ASSERT_OK(db_->StopEditing(VARIANT_FALSE));
  EXPECT_TRUE(All().empty());
}

TEST_F(SessionTest, CallsOutOfOrderAreRefusedAndChangeNothing) {
  EXPECT_EQ(E_UNEXPECTED, db_->StopEditing(VARIANT_TRUE));
  EXPECT_EQ(E_UNEXPECTED, db_->StartEditOperation());
  EXPECT_EQ(E_UNEXPECTED, db_->ResetEditState());
  EXPECT_EQ(E_UNEXPECTED, db_->UndoEditOperation());
  ComPtr<IFeature> f;
  // Making a feature needs no session; storing it does. The same object is tried again below with
  // a session but no operation.
  ASSERT_OK(cls_->CreateFeature(f.put()));
  EXPECT_EQ(E_FEATURE_STORE_FAILED, f->Store());  // no session

  ASSERT_OK(db_->StartEditing());
  EXPECT_EQ(E_UNEXPECTED, db_->StopEditOperation());
  EXPECT_EQ(E_UNEXPECTED, db_->AbortEditOperation());
  EXPECT_EQ(E_FEATURE_STORE_FAILED, f->Store());  // no operation
  LONG a = AddInOperation(0);
  ASSERT_OK(db_->StartEditOperation());
  EXPECT_EQ(E_UNEXPECTED, db_->StartEditOperation());  // no nesting
  EXPECT_EQ(E_UNEXPECTED, db_->UndoEditOperation());
  EXPECT_EQ(E_UNEXPECTED, db_->RedoEditOperation());
  // The refused undo must not have taken back the first operation, although its unit was there to
  // undo.
  EXPECT_EQ(std::vector<LONG>{a}, All());
  ASSERT_OK(db_->StopEditOperation());
  FeatureClassSpec late;
  late.name = u"late";
  ComPtr<IFeatureClass> none;
  EXPECT_EQ(E_UNEXPECTED, CreateFeatureClass(db_.get(), late, none.put()));
}

TEST_F(SessionTest, FailedWritesChangeNothing) {
  ASSERT_OK(db_->StartEditing());
  LONG a = AddInOperation(0);
  LONG name = FieldIndex(cls_.get(), "name");
  ASSERT_OK(db_->StartEditOperation());
  struct Case {
    const char* name;
    bool new_feature;
  };
  for (Case c : {Case{"insert", true}, Case{"update", false}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IFeature> f;
    if (c.new_feature) {
      ASSERT_OK(cls_->CreateFeature(f.put()));
    } else {
      ASSERT_OK(cls_->GetFeature(a, f.put()));
    }
    ASSERT_OK(f->put_Value(name, V("changed")));
    // The next write fails, and just that one: later writes succeed without disarming, so each
    // case arms the fault again.
    kest::fault::Arm(kDbWritePoint, 1);
    EXPECT_EQ(E_FEATURE_STORE_FAILED, f->Store());
    EXPECT_EQ(std::vector<LONG>{a}, All());
    // Read the row through a new fetch, as f itself still carries the value put into it. Feature a
    // was stored without a name, so null shows that the failed update left nothing.
    ComPtr<IFeature> stored;
    ASSERT_OK(cls_->GetFeature(a, stored.put()));
    kest::Variant v;
    ASSERT_OK(stored->get_Value(name, &v));
    EXPECT_EQ(VT_NULL, v.vt);
  }
  ASSERT_OK(db_->StopEditOperation());
  ASSERT_OK(db_->UndoEditOperation());  // the operation whose stores failed: an empty unit

  kest::fault::Arm(kDbWritePoint, 1);
  EXPECT_NE(S_OK, db_->UndoEditOperation());
  // A failed undo keeps both the rows and its unit, so the same undo can be repeated and then
  // succeeds.
  EXPECT_EQ(std::vector<LONG>{a}, All());
  EXPECT_TRUE(CanUndo());
  ASSERT_OK(db_->UndoEditOperation());
  EXPECT_TRUE(All().empty());
}

// The data version moves with every change of the stored rows, made by this connection (also
// those that take rows back without a write) or committed by another one, and stays while the
// rows stay: reading, a feature made but not stored, an empty operation.
TEST_F(SessionTest, DataVersionMovesWithEveryChangeOfTheRows) {
  // A file, because a second connection has to open the same database later. The process id keeps
  // runs at the same time apart, and a leftover of that name is removed first.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("kest-data-version-" + std::to_string(getpid()) + ".gpkg"))
                               .string();
  std::filesystem::remove(file);
  db_ = OpenDb(file);
  cls_ = NewClass(db_.get(), u"roads", kGeometryPolyline);
  auto versions = db_.As<IDataVersion>();
  ASSERT_TRUE(versions);
  EXPECT_EQ(E_POINTER, versions->get_DataVersion(nullptr));
  int64_t last = 0;
  ASSERT_OK(versions->get_DataVersion(&last));
  // Tells whether the version changed since the previous call and moves the mark forward. A step
  // without its own call is therefore counted in the next one, as the two undos below are.
  const auto moved = [&]() {
    int64_t now = 0;
    EXPECT_OK(versions->get_DataVersion(&now));
    const bool changed = now != last;
    last = now;
    return changed;
  };
  ASSERT_OK(db_->StartEditing());
  const LONG first = AddInOperation(0);
  EXPECT_TRUE(moved()) << "store";
  EXPECT_FALSE(moved()) << "nothing happened";

  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> unstored;
  ASSERT_OK(cls_->CreateFeature(unstored.put()));
  (void)All();
  EXPECT_FALSE(moved()) << "a feature made, not stored, and a search";
  (void)Add(5);
  EXPECT_TRUE(moved()) << "store inside an open operation";
  ASSERT_OK(db_->AbortEditOperation());
  EXPECT_TRUE(moved()) << "abort";
  ASSERT_OK(db_->StartEditOperation());
  ASSERT_OK(db_->StopEditOperation());
  EXPECT_FALSE(moved()) << "an empty operation";

  ASSERT_OK(db_->UndoEditOperation());  // the empty one
  ASSERT_OK(db_->UndoEditOperation());
  EXPECT_TRUE(moved()) << "undo";
  ASSERT_OK(db_->RedoEditOperation());
  EXPECT_TRUE(moved()) << "redo";
  // The redo above brought the first feature back, so its id can be fetched here.
  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> stored;
  ASSERT_OK(cls_->GetFeature(first, stored.put()));
  ASSERT_OK(stored->Delete());
  ASSERT_OK(db_->StopEditOperation());
  EXPECT_TRUE(moved()) << "delete";
  ASSERT_OK(db_->StopEditing(VARIANT_FALSE));
  // The session began and ended without rows, yet the version must differ from the one after the
  // delete: the test asks for movement, not for a particular value.
  EXPECT_TRUE(moved()) << "a discarded session";
  EXPECT_TRUE(All().empty());

  // Another connection's commit.
  {
    // This connection can start a session because the one on db_ has ended.
    auto other = OpenDb(file, kOpenExisting);
    ComPtr<IFeatureClass> roads;
    ASSERT_OK(OpenFeatureClass(other.get(), u"roads", roads.put()));
    ASSERT_OK(other->StartEditing());
    ASSERT_OK(other->StartEditOperation());
    (void)StoreFeature(roads.get(), Polyline({{7, 0}, {8, 1}}).get());
    ASSERT_OK(other->StopEditOperation());
    EXPECT_FALSE(moved()) << "not committed yet";
    ASSERT_OK(other->StopEditing(VARIANT_TRUE));
  }
  EXPECT_TRUE(moved()) << "another connection's commit";
  // The one feature is the other connection's, now visible through the class opened before that
  // commit.
  EXPECT_EQ(1u, All().size());
  db_ = nullptr;
  cls_ = nullptr;
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kest::platform::data::test
