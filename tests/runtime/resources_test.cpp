// String tables, registry scripts and cursor handles of a resource set.
#include "kestrt/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "A𝄞B" holds a surrogate pair at units 1-2; "中文" is two units of three UTF-8 bytes each.
const KestStringResource kStrings[] = {
    {1, "Hello"},
    {2,
     "A\xF0\x9D\x84\x9E"
     "B"},
    {3, "\xE4\xB8\xAD\xE6\x96\x87"},
    {4, ""},
};

// A dot is a transparent pixel, # a black one and o a white one. LoadDecodesThePicture reads one
// of each from this picture.
const char* const kPlus[] = {"...", ".#.", "o#o"};
// The middle row has two characters where the cursor declares a width of three.
const char* const kBadRow[] = {"...", "..", "..."};
// X is not one of the picture's colour characters.
const char* const kBadColour[] = {"...", ".X.", "..."};

// The numbers are id, width, height, colours and the hot spot's x and y. Cursor 13 puts x at 3,
// while a width of 3 allows only 0 to 2.
const KestCursorResource kCursors[] = {
    {10, 3, 3, 2, 1, 1, kPlus},
    {11, 3, 3, 2, 1, 1, kBadRow},
    {12, 3, 3, 2, 1, 1, kBadColour},
    {13, 3, 3, 2, 3, 1, kPlus},  // hot spot outside the picture
};

const KestScriptResource kScripts[] = {{101, "HKCR { }"}};

const KestInstance kSet{"test",   LANG_CHINESE_PRC,    kStrings, std::size(kStrings),
                        kCursors, std::size(kCursors), kScripts, std::size(kScripts)};

// The size counts UTF-16 units including the terminator, and the result counts the units copied
// without it. "Hello" in a buffer of 5 becomes "Hell" and returns 4.
TEST(LoadString, CutsToTheBufferWithATerminator) {
  struct Case {
    UINT id;
    int size;
    std::u16string expected;
  };
  // String 2 has four units: A, the two halves of the pair, and B. Size 5 holds all of them, size
  // 4 drops B, and size 3 leaves room for two units, which would split the pair, so only A is
  // copied.
  const Case cases[] = {
      {1, 64, u"Hello"}, {1, 6, u"Hello"},        {1, 5, u"Hell"},
      {1, 1, u""},       {2, 5, u"A\U0001D11EB"}, {2, 4, u"A\U0001D11E"},
      {2, 3, u"A"},  // the cut would fall between the halves of the pair
      {2, 2, u"A"},      {3, 2, u"中"},           {4, 8, u""},
      {99, 8, u""},  // missing id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " size " + std::to_string(c.size));
    // The buffer is one unit longer than the size passed on, and the # in that last place shows an
    // overrun.
    std::vector<OLECHAR> buffer(c.size + 1, u'#');
    int n = LoadStringW(&kSet, c.id, buffer.data(), c.size);
    EXPECT_EQ(static_cast<int>(c.expected.size()), n);
    EXPECT_EQ(c.expected, std::u16string(buffer.data()));
    EXPECT_EQ(u'#', buffer[c.size]) << "wrote past the buffer";
  }
}

// Here the size counts bytes. With size 6 there is room for five, so the first three-byte
// character fits and the second does not; with size 3 the two free bytes hold no character at all.
// String 2 needs five bytes for A and the clef, so size 5 gives only A.
TEST(LoadString, NarrowCutNeverSplitsACharacter) {
  struct Case {
    UINT id;
    int size;
    std::string expected;
  };
  const Case cases[] = {
      {3, 7, "\xE4\xB8\xAD\xE6\x96\x87"},
      {3, 6, "\xE4\xB8\xAD"},
      {3, 4, "\xE4\xB8\xAD"},
      {3, 3, ""},
      {2, 5, "A"},
      {2, 6, "A\xF0\x9D\x84\x9E"},
      {1, 3, "He"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " size " + std::to_string(c.size));
    std::vector<char> buffer(c.size + 1, '#');
    EXPECT_EQ(static_cast<int>(c.expected.size()), LoadStringA(&kSet, c.id, buffer.data(), c.size));
    EXPECT_EQ(c.expected, std::string(buffer.data()));
    EXPECT_EQ('#', buffer[c.size]);
  }
}

// A null instance still leaves a terminated empty string in the buffer, while a size of 0 leaves
// no room even for the terminator and the buffer stays untouched.
TEST(LoadString, BadArgumentsCopyNothing) {
  OLECHAR buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(0, LoadStringW(nullptr, 1, buffer, 4));
  EXPECT_EQ(u'\0', buffer[0]);
  // The marker is restored because the call before overwrote it with the terminator.
  buffer[0] = u'x';
  EXPECT_EQ(0, LoadStringW(&kSet, 1, buffer, 0));
  EXPECT_EQ(u'x', buffer[0]);
  EXPECT_EQ(0, LoadStringW(&kSet, 1, nullptr, 4));
}

TEST(Resources, WholeStringsAndScripts) {
  EXPECT_EQ(u"A\U0001D11EB", kest::LoadResourceString(&kSet, 2));
  EXPECT_EQ(u"", kest::LoadResourceString(&kSet, 99));
  // String 4 exists but is empty. LoadResourceString returns the same empty text for it as for a
  // missing id, so only HasResourceString tells them apart.
  EXPECT_TRUE(kest::HasResourceString(&kSet, 4));
  EXPECT_FALSE(kest::HasResourceString(&kSet, 99));
  EXPECT_STREQ("HKCR { }", kest::FindRegistryScript(&kSet, 101));
  EXPECT_EQ(nullptr, kest::FindRegistryScript(&kSet, 102));
  EXPECT_EQ(nullptr, kest::FindRegistryScript(nullptr, 101));
}

// The current cursor, the history and the live handles outlast a single test, so the fixture
// resets the first two and compares the count of the third.
class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)SetCursor(nullptr);
    // The history is cleared after the cursor is reset, so that the reset itself cannot appear in
    // it.
    kest::ClearCursorHistory();
    // Taking a baseline keeps handles that were already alive from counting against this test.
    live_before_ = kest::LiveCursorCount();
  }
  void TearDown() override {
    (void)SetCursor(nullptr);
    EXPECT_EQ(live_before_, kest::LiveCursorCount()) << "a cursor handle leaked";
  }
  size_t live_before_ = 0;
};

TEST_F(Cursors, LoadDecodesThePicture) {
  HCURSOR c = LoadCursorW(&kSet, 10);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(3, c->width);
  EXPECT_EQ(3, c->height);
  EXPECT_EQ(2, c->colors);
  EXPECT_EQ(1, c->hot_x);
  EXPECT_EQ(1, c->hot_y);
  EXPECT_EQ(10u, c->resource_id);
  EXPECT_EQ(0u, c->Pixel(0, 0));
  EXPECT_EQ(KEST_PIXEL_BLACK, c->Pixel(1, 1));
  EXPECT_EQ(KEST_PIXEL_WHITE, c->Pixel(2, 2));
  // Loads are not shared, so each handle needs its own DestroyCursor or the TearDown check fails.
  HCURSOR again = LoadCursorW(&kSet, 10);
  EXPECT_NE(c, again) << "every load is a new handle";
  EXPECT_TRUE(DestroyCursor(again));
  EXPECT_TRUE(DestroyCursor(c));
}

// A malformed picture is refused as a whole and gives the same null as the missing id 99. TearDown
// also checks that no half-built handle stays alive.
TEST_F(Cursors, MissingOrMalformedResourcesGiveNull) {
  for (UINT id : {11u, 12u, 13u, 99u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(nullptr, LoadCursorW(&kSet, id));
  }
  EXPECT_EQ(nullptr, LoadCursorW(nullptr, 10)) << "a null instance has only system cursors";
}

TEST_F(Cursors, CopyIsANewHandleThatOutlivesTheOriginal) {
  HCURSOR c = LoadCursorW(&kSet, 10);
  HCURSOR copy = CopyIcon(c);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(c, copy);
  // The original goes first, so the pixel read below proves that the copy has its own picture.
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_TRUE(kest::IsLiveCursor(copy));
  EXPECT_EQ(KEST_PIXEL_BLACK, copy->Pixel(1, 1));
  EXPECT_EQ(10u, copy->resource_id);
  EXPECT_TRUE(DestroyCursor(copy));
  EXPECT_EQ(nullptr, CopyIcon(nullptr));
}

TEST_F(Cursors, SetCursorReturnsThePreviousAndRecordsHistory) {
  HCURSOR a = LoadCursorW(&kSet, 10);
  HCURSOR b = CopyIcon(a);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  // The previous cursor is null because SetUp removed any cursor left by an earlier test.
  EXPECT_EQ(nullptr, SetCursor(a));
  EXPECT_EQ(a, SetCursor(b));
  EXPECT_EQ(b, SetCursor(wait));
  EXPECT_EQ(wait, kest::CurrentCursor());
  const auto history = kest::CursorHistory();
  ASSERT_EQ(3u, history.size());
  EXPECT_EQ(a, history[0].cursor);
  EXPECT_EQ(b, history[1].cursor);
  EXPECT_EQ(wait, history[2].cursor);
  EXPECT_EQ(IDC_WAIT, history[2].resource_id);
  kest::ClearCursorHistory();
  EXPECT_TRUE(kest::CursorHistory().empty());
  EXPECT_EQ(wait, kest::CurrentCursor()) << "clearing the history keeps the cursor";
  // Only a and b are destroyed. The wait cursor is shared and is not the test's to free.
  EXPECT_TRUE(DestroyCursor(a));
  EXPECT_TRUE(DestroyCursor(b));
}

// Destroying the cursor in use also resets the current cursor, so CurrentCursor never returns the
// dead handle.
TEST_F(Cursors, DestroyingTheCurrentCursorLeavesNoCursor) {
  HCURSOR a = LoadCursorW(&kSet, 10);
  (void)SetCursor(a);
  EXPECT_TRUE(DestroyCursor(a));
  EXPECT_EQ(nullptr, kest::CurrentCursor());
}

TEST_F(Cursors, TheWaitCursorIsSharedAndNeverDestroyed) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(nullptr, wait);
  EXPECT_TRUE(wait->system);
  EXPECT_EQ(32, wait->width);
  EXPECT_EQ(wait, LoadCursorW(nullptr, IDC_WAIT));
  // The refusal is reported as FALSE and the handle stays usable for everyone else who loaded it.
  EXPECT_FALSE(DestroyCursor(wait));
  EXPECT_TRUE(kest::IsLiveCursor(wait));
  HCURSOR copy = CopyIcon(wait);
  ASSERT_NE(nullptr, copy);
  EXPECT_FALSE(copy->system) << "a copy is the caller's to destroy";
  EXPECT_EQ(IDC_WAIT, copy->resource_id);
  EXPECT_TRUE(DestroyCursor(copy));
  EXPECT_EQ(nullptr, LoadCursorW(nullptr, 32512)) << "only the wait cursor is provided";
}

#ifndef NDEBUG
using CursorsDeathTest = Cursors;

// The liveness check is tested only in builds without NDEBUG. The suite name ends in DeathTest so
// that GoogleTest runs it before the other suites.
TEST_F(CursorsDeathTest, UsingADeadHandleAborts) {
  // This style starts the test program anew for each death check instead of only forking, which is
  // more reliable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* call;
    void (*use)(HCURSOR);
  };
  const Case cases[] = {
      {"DestroyCursor", [](HCURSOR c) { (void)DestroyCursor(c); }},
      {"SetCursor", [](HCURSOR c) { (void)SetCursor(c); }},
      {"CopyIcon", [](HCURSOR c) { (void)CopyIcon(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    HCURSOR dead = LoadCursorW(&kSet, 10);
    // The first, legal destroy happens outside EXPECT_DEATH, so only the second use of the handle
    // can cause the abort. The pattern also requires the message to name the function called.
    ASSERT_TRUE(DestroyCursor(dead));
    EXPECT_DEATH(c.use(dead), std::string(c.call) + ": cursor handle .* is not alive");
  }
  // This object never came from LoadCursorW or CopyIcon, so a valid address alone does not make a
  // handle.
  KestCursor forged{};
  EXPECT_DEATH((void)SetCursor(&forged), "not alive");
}
#endif

}  // namespace
