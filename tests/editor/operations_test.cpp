// The geometry operation of the sketch tools and the database operation over a real edit
// database: recording, undo and redo, detaching from a tool, and the database operation's ties to
// its edit session.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "editor/db_operation.h"
#include "editor/kest_operation.h"
#include "editor/operation_stack.h"
#include "kestplatform/data.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"
#include "support/stored_features.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakePolyline;
using kest::test::SameShape;

VARIANT_BOOL CanUndo(IOperation* op) {
  VARIANT_BOOL v = 7;
  EXPECT_TRUE(SUCCEEDED(op->get_CanUndo(&v)));
  return v;
}

VARIANT_BOOL CanRedo(IOperation* op) {
  VARIANT_BOOL v = 7;
  EXPECT_TRUE(SUCCEEDED(op->get_CanRedo(&v)));
  return v;
}

VARIANT_BOOL IsEmpty(IOperation* op) {
  VARIANT_BOOL v = 7;
  EXPECT_EQ(S_OK, op->get_IsEmpty(&v));
  return v;
}

class OperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }
};

// --- The geometry operation.

// What a tool's callback received.
struct Tool {
  std::vector<ComPtr<IGeometry>> received;
  static void Callback(void* user, IUnknown* geometry) {
    static_cast<Tool*>(user)->received.push_back(kest::QueryTo<IGeometry>(geometry));
  }
};

ComPtr<CKestOperation> RecordedStep(Tool* tool, IGeometry* before, IGeometry* after) {
  auto op = kest::MakeObject<CKestOperation>();
  op->SetCallback(tool, &Tool::Callback);
  EXPECT_EQ(S_OK, op->SetBeforeGeometry(before));
  if (after) {
    EXPECT_EQ(S_OK, op->SetAfterGeometry(after));
  }
  return op;
}

TEST_F(OperationsTest, SketchStepHandsFreshCopiesBackAndKeepsItsOwn) {
  auto before = MakePolyline({{{0, 0}, {10, 0}}});
  auto after = MakePolyline({{{0, 0}, {10, 0}, {10, 10}}});
  Tool tool;
  auto op = RecordedStep(&tool, before.get(), nullptr);
  EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));  // only the before-geometry

  ASSERT_EQ(S_OK, op->SetAfterGeometry(after.get()));
  // The operation keeps copies: the caller's sketches may change.
  auto expectedBefore = MakePolyline({{{0, 0}, {10, 0}}});
  auto expectedAfter = MakePolyline({{{0, 0}, {10, 0}, {10, 10}}});
  ASSERT_EQ(S_OK, before.As<IGeometryTransform>()->Move(5, 5));
  EXPECT_EQ(VARIANT_TRUE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(op.get()));
  EXPECT_EQ(VARIANT_FALSE, IsEmpty(op.get()));
  EXPECT_EQ(S_FALSE, op->Redo());

  ASSERT_EQ(S_OK, op->Undo());
  EXPECT_EQ(S_FALSE, op->Undo());
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_TRUE, CanRedo(op.get()));
  ASSERT_EQ(1u, tool.received.size());
  // The tool may change what it got without changing the operation.
  ASSERT_EQ(S_OK, tool.received[0].As<IGeometryTransform>()->Move(1, 1));
  ASSERT_EQ(S_OK, op->Redo());
  ASSERT_EQ(S_OK, op->Undo());
  ASSERT_EQ(3u, tool.received.size());
  EXPECT_TRUE(SameShape(expectedAfter.get(), tool.received[1].get()));
  EXPECT_TRUE(SameShape(expectedBefore.get(), tool.received[2].get()));
  EXPECT_FALSE(kest::SameObject(tool.received[0].get(), tool.received[2].get()));
}

TEST_F(OperationsTest, SketchStepWithoutCallbackCanNeitherUndoNorRedo) {
  auto op = kest::MakeObject<CKestOperation>();
  ASSERT_EQ(S_OK, op->SetBeforeGeometry(MakePolyline({{{0, 0}, {1, 1}}}).get()));
  ASSERT_EQ(S_OK, op->SetAfterGeometry(MakePolyline({{{0, 0}, {2, 2}}}).get()));
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(S_FALSE, op->Undo());
  EXPECT_EQ(S_FALSE, op->Redo());
}

// A host may keep an operation (IOperationStack::get_Item) after its tool is gone; the tool
// detaches it first, and from then on it never calls back.
TEST_F(OperationsTest, DetachedSketchStepIsEmptyAndNeverCallsItsTool) {
  Tool tool;
  auto op = RecordedStep(&tool, MakePolyline({{{0, 0}, {1, 1}}}).get(),
                         MakePolyline({{{0, 0}, {2, 2}}}).get());
  ASSERT_EQ(S_OK, op->Undo());  // both flags have been set once
  ASSERT_EQ(S_OK, op->Redo());
  ComPtr<COperationStack> stack = kest::MakeObject<COperationStack>();
  ASSERT_EQ(S_OK, stack->Add(op.get()));
  tool.received.clear();

  op->Detach();
  EXPECT_TRUE(op->IsDetached());
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(op.get()));
  EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));
  EXPECT_EQ(S_FALSE, op->Undo());
  EXPECT_EQ(S_FALSE, op->Redo());
  // A callback given again does not bring it back.
  op->SetCallback(&tool, &Tool::Callback);
  EXPECT_EQ(S_FALSE, op->Undo());
  // The stack holding it has nothing left to undo.
  VARIANT_BOOL stackCanUndo = 7;
  ASSERT_TRUE(SUCCEEDED(static_cast<IOperationStack*>(stack.get())->get_CanUndo(&stackCanUndo)));
  EXPECT_EQ(VARIANT_FALSE, stackCanUndo);
  EXPECT_TRUE(tool.received.empty());
}

// --- The database operation.

// A feature class "roads" in a new in-memory database, and features stored one edit operation
// each.
class DatabaseOperationTest : public OperationsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, roads_.put()));
    ASSERT_EQ(S_OK, db_->StartEditing());
  }

  void StoreRoad() {
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    ComPtr<IFeature> feature;
    ASSERT_EQ(S_OK, roads_->CreateFeature(feature.put()));
    ASSERT_EQ(S_OK, feature->put_Shape(MakePolyline({{{0, 0}, {5, 5}}}).get()));
    ASSERT_EQ(S_OK, feature->Store());
    ASSERT_EQ(S_OK, db_->StopEditOperation());
  }

  int RoadCount() { return kest::test::CountFeatures(roads_.get()); }

  ComPtr<CDBOperation> NewOperation(IUnknown* database) {
    auto op = kest::MakeObject<CDBOperation>();
    op->Init(database);
    return op;
  }

  VARIANT_BOOL DatabaseCanUndo() {
    VARIANT_BOOL v = 7;
    EXPECT_EQ(S_OK, db_->get_CanUndo(&v));
    return v;
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> roads_;
};

TEST_F(DatabaseOperationTest, UndoesAndRedoesTheDatabasesStep) {
  StoreRoad();
  auto op = NewOperation(db_.get());
  kest::Bstr name;
  ASSERT_EQ(S_OK, op->get_Name(name.put()));
  EXPECT_EQ(u"数据库编辑", name.view());
  EXPECT_EQ(VARIANT_TRUE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(op.get()));

  ASSERT_EQ(S_OK, op->Undo());
  EXPECT_EQ(0, RoadCount());
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_TRUE, CanRedo(op.get()));
  EXPECT_EQ(S_OK, op->Undo());  // nothing to undo: S_OK, and the database is not asked
  EXPECT_EQ(0, RoadCount());

  ASSERT_EQ(S_OK, op->Redo());
  EXPECT_EQ(1, RoadCount());
  EXPECT_EQ(VARIANT_TRUE, CanUndo(op.get()));
}

TEST_F(DatabaseOperationTest, IsEmptyOnceTheSessionHasStopped) {
  StoreRoad();
  auto op = NewOperation(db_.get());
  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(op.get()));
  EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));
  EXPECT_EQ(S_OK, op->Undo());
  EXPECT_EQ(1, RoadCount());
}

TEST_F(DatabaseOperationTest, CannotUndoOnceTheHistoryWasEmpty) {
  auto op = NewOperation(db_.get());
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  // The database could undo again, but the operation keeps its answer.
  StoreRoad();
  ASSERT_EQ(VARIANT_TRUE, DatabaseCanUndo());
  EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
  EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));
}

// The database takes back its newest step: an operation whose own step is not the newest (a
// later edit was made outside the stack that holds it) refuses rather than undo someone else's
// edit, and likewise for redo in the other order.
TEST_F(DatabaseOperationTest, TakesBackOnlyItsOwnStep) {
  StoreRoad();
  auto first = NewOperation(db_.get());
  StoreRoad();
  auto second = NewOperation(db_.get());
  ASSERT_EQ(2, RoadCount());

  EXPECT_EQ(E_UNEXPECTED, first->Undo());
  EXPECT_EQ(2, RoadCount());
  EXPECT_EQ(VARIANT_TRUE, CanUndo(first.get()));  // it stays ready for its turn

  ASSERT_EQ(S_OK, second->Undo());
  ASSERT_EQ(S_OK, first->Undo());
  EXPECT_EQ(0, RoadCount());

  EXPECT_EQ(E_UNEXPECTED, second->Redo());
  EXPECT_EQ(0, RoadCount());
  ASSERT_EQ(S_OK, first->Redo());
  ASSERT_EQ(S_OK, second->Redo());
  EXPECT_EQ(2, RoadCount());
}

// An operation of an ended session must not take back a step of the next one on the same
// database, even when no stack scanned it in between.
TEST_F(DatabaseOperationTest, NeverUndoesAStepOfALaterSession) {
  StoreRoad();
  auto old = NewOperation(db_.get());
  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
  ASSERT_EQ(S_OK, db_->StartEditing());
  StoreRoad();
  ASSERT_EQ(2, RoadCount());

  EXPECT_EQ(VARIANT_FALSE, CanUndo(old.get()));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(old.get()));
  EXPECT_EQ(VARIANT_TRUE, IsEmpty(old.get()));
  EXPECT_EQ(S_OK, old->Undo());
  EXPECT_EQ(2, RoadCount());
  EXPECT_EQ(VARIANT_TRUE, DatabaseCanUndo());

  // An operation of the new session still works.
  auto current = NewOperation(db_.get());
  ASSERT_EQ(S_OK, current->Undo());
  EXPECT_EQ(1, RoadCount());
}

// While an edit operation is open the database refuses to undo or redo: the operation returns
// that failure and stays as it was.
TEST_F(DatabaseOperationTest, FailedDatabaseUndoOrRedoIsReturnedAndChangesNothing) {
  StoreRoad();
  auto op = NewOperation(db_.get());
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    const HRESULT failed = undo ? op->Undo() : op->Redo();
    EXPECT_TRUE(FAILED(failed)) << failed;
    EXPECT_EQ(undo ? VARIANT_TRUE : VARIANT_FALSE, CanUndo(op.get()));
    EXPECT_EQ(undo ? VARIANT_FALSE : VARIANT_TRUE, CanRedo(op.get()));
    EXPECT_EQ(undo ? 1 : 0, RoadCount());
    ASSERT_EQ(S_OK, db_->AbortEditOperation());
    ASSERT_EQ(S_OK, undo ? op->Undo() : op->Redo());
    EXPECT_EQ(undo ? 0 : 1, RoadCount());
  }
}

// The edit database seen through IDatabaseEdit only, as a database that does not tell its
// session.
class EditOnlyDatabase final : public IDatabaseEdit {
 public:
  explicit EditOnlyDatabase(IDatabaseEdit* inner) : inner_(inner) {}
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDatabaseEdit) return E_NOINTERFACE;
    *ppv = static_cast<IDatabaseEdit*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  [[nodiscard]] HRESULT get_IsBeingEdited(VARIANT_BOOL* v) override {
    return inner_->get_IsBeingEdited(v);
  }
  [[nodiscard]] HRESULT StartEditing() override { return inner_->StartEditing(); }
  [[nodiscard]] HRESULT StopEditing(VARIANT_BOOL save) override {
    return inner_->StopEditing(save);
  }
  [[nodiscard]] HRESULT StartEditOperation() override { return inner_->StartEditOperation(); }
  [[nodiscard]] HRESULT StopEditOperation() override { return inner_->StopEditOperation(); }
  [[nodiscard]] HRESULT AbortEditOperation() override { return inner_->AbortEditOperation(); }
  [[nodiscard]] HRESULT UndoEditOperation() override { return inner_->UndoEditOperation(); }
  [[nodiscard]] HRESULT RedoEditOperation() override { return inner_->RedoEditOperation(); }
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* v) override { return inner_->get_CanUndo(v); }
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* v) override { return inner_->get_CanRedo(v); }
  [[nodiscard]] HRESULT ResetEditState() override { return inner_->ResetEditState(); }

 private:
  std::atomic<ULONG> refs_{0};
  ComPtr<IDatabaseEdit> inner_;
};

TEST_F(DatabaseOperationTest, DatabaseWithoutSessionSerialWorksAsBefore) {
  StoreRoad();
  EditOnlyDatabase plain(db_.get());
  {
    auto op = NewOperation(&plain);
    EXPECT_EQ(VARIANT_TRUE, CanUndo(op.get()));
    ASSERT_EQ(S_OK, op->Undo());
    EXPECT_EQ(0, RoadCount());
  }
  // Without a database, or with an object that is none, there is nothing to undo.
  const struct {
    const char* what;
    ComPtr<IUnknown> database;
    HRESULT result;
  } cases[] = {
      {"no database", nullptr, S_FALSE},
      {"not a database", kest::test::MakePoint(1, 1), E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto op = NewOperation(c.database.get());
    VARIANT_BOOL can = 7;
    EXPECT_EQ(c.result, op->get_CanUndo(&can));
    EXPECT_EQ(VARIANT_FALSE, can);
    EXPECT_EQ(c.result, op->Undo());
    EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));
  }
}

// The session an operation belongs to, told by the provider's session number or by the
// database's editing state alone: once it has moved on, the operation never comes back, even
// when a later session of the same database could undo again.
TEST_F(DatabaseOperationTest, OperationStaysOutOfEveryLaterSession) {
  EditOnlyDatabase plain(db_.get());
  const struct {
    const char* what;
    bool counted;   // made with a provider's session number, which then moves on
    bool askedOff;  // asked while the database was not being edited
  } cases[] = {
      {"session number moved on", true, false},
      {"seen not being edited", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto count = std::make_shared<EditSessionCount>(4);
    StoreRoad();
    const int roads = RoadCount();
    auto op = kest::MakeObject<CDBOperation>();
    op->Init(&plain, c.counted ? count : nullptr);
    ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
    if (c.askedOff) {
      EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
    }
    count->fetch_add(1);
    ASSERT_EQ(S_OK, db_->StartEditing());
    StoreRoad();
    ASSERT_EQ(VARIANT_TRUE, DatabaseCanUndo());
    EXPECT_EQ(VARIANT_FALSE, CanUndo(op.get()));
    EXPECT_EQ(VARIANT_TRUE, IsEmpty(op.get()));
    EXPECT_EQ(S_OK, op->Undo());
    EXPECT_EQ(roads + 1, RoadCount());
  }
}

}  // namespace
}  // namespace kest::edit
