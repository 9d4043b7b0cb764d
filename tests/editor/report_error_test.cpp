// The error reporter: codes, message texts with the location clause, and the UTF-8 cuts.
#include "common/report_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestplatform/support.h"
#include "kestrt/automation.h"

namespace kest::edit {
namespace {

// The text is copied out of the view the sink is handed, so a test can still compare it after the
// report has returned.
struct Logged {
  std::u16string text;
  LONG level;
  LONG code;
};

// Routes the reports of each test into logged_. The sink captures the fixture, so TearDown has to
// take it out again; a report made after the fixture is gone would otherwise write into a
// destroyed vector.
class ReportErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)support::SetLogSink([this](std::u16string_view m, LONG level, LONG code) {
      logged_.push_back({std::u16string(m), level, code});
    });
  }
  void TearDown() override { (void)support::SetLogSink(nullptr); }
  std::vector<Logged> logged_;
};

TEST_F(ReportErrorTest, CodeAndTextOfEachReport) {
  struct Case {
    LONG component;
    LONG error;
    const char* file;
    int line;
    LONG code;
    std::u16string text;
  };
  // The first two rows share ERR_WRONG_INDEX and differ in component, so their codes agree in the
  // low byte (04) and differ in the byte above it (01 and 03). The space that opens two of the
  // texts is part of the message. An empty file name leaves the clause in place with nothing
  // before 文件.
  const Case cases[] = {
      {COMP_EDITPROVIDER, ERR_WRONG_INDEX, "edit_provider.cpp", 42, 0x310104,
       u"错误的索引号。错误位置：edit_provider.cpp文件第42行。"},
      {COMP_OPERATIONSTACK, ERR_WRONG_INDEX, "operation_stack.cpp", 7, 0x310304,
       u"错误的索引号。错误位置：operation_stack.cpp文件第7行。"},
      {COMP_LINETOOL, ERR_TOOL_ACTIVE, "line_tool.cpp", 310, 0x31100A,
       u" 不能重复激活工具。错误位置：line_tool.cpp文件第310行。"},
      {COMP_AGGREGATETOOL, ERR_NO_MAP, "aggregate_tool.cpp", 1, 0x31180B,
       u" 无法获得Map的引用。错误位置：aggregate_tool.cpp文件第1行。"},
      {COMP_EDITUSE, ERR_CREATE_OBJECT, "edit_use.h", 0, 0x310008,
       u"创建对象失败。错误位置：edit_use.h文件第0行。"},
      {COMP_TOPOEDITTOOL, ERR_TOPO_REPLACE, "topo.cpp", 99, 0x311910,
       u"TopoEdge或TopoNode替换失败。错误位置：topo.cpp文件第99行。"},
      {COMP_MODIFYFEATURETOOL, ERR_SAVE_FEATURE, "", 5, 0x311512,
       u"保存地物失败。错误位置：文件第5行。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    logged_.clear();
    ReportError(c.file, MessageIdForError(c.error), REPORT_LEVEL_ERROR,
                MAKE_EDIT_ERROR(c.component, c.error), c.line);
    ASSERT_EQ(1u, logged_.size());
    EXPECT_EQ(c.text, logged_[0].text);
    // The literal pins the value of REPORT_LEVEL_ERROR as the sink sees it, which a comparison
    // with the constant would not.
    EXPECT_EQ(2, logged_[0].level);
    EXPECT_EQ(c.code, logged_[0].code);
  }
}

TEST_F(ReportErrorTest, EveryErrorNumberHasItsMessage) {
  struct Case {
    LONG error;
    unsigned message;
  };
  // Message ids do not follow from the error number by a fixed offset: 0x08 gives 108, but 0x09
  // gives 113. The last four rows have no message and must give 0.
  const Case cases[] = {
      {0x01, 101}, {0x03, 103}, {0x04, 104}, {0x05, 105}, {0x06, 106}, {0x08, 108}, {0x09, 113},
      {0x0A, 116}, {0x0B, 117}, {0x0C, 121}, {0x0D, 122}, {0x0E, 123}, {0x0F, 152}, {0x10, 153},
      {0x11, 156}, {0x12, 157}, {0x02, 0},   {0x07, 0},   {0x13, 0},   {0x00, 0},
  };
  const std::u16string clause = u"错误位置：f.cpp文件第3行。";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.message, MessageIdForError(c.error));
    if (!c.message) continue;
    logged_.clear();
    ReportError("f.cpp", c.message, REPORT_LEVEL_ERROR, MAKE_EDIT_ERROR(COMP_LINETOOL, c.error), 3);
    ASSERT_EQ(1u, logged_.size());
    const std::u16string& text = logged_[0].text;
    // Shows that there is text before the clause, and keeps the subtraction on the next line from
    // wrapping below zero.
    ASSERT_GT(text.size(), clause.size());
    EXPECT_EQ(clause, text.substr(text.size() - clause.size())) << "location clause filled in";
  }
}

TEST_F(ReportErrorTest, MacroReportsThisFileAndLine) {
  // The macro has to stay on the line directly below this one, because the expected number is this
  // line plus one.
  const int line = __LINE__ + 1;
  KEST_REPORT(COMP_SELECTFEATURETOOL, ERR_SAVE_FEATURE);
  ASSERT_EQ(1u, logged_.size());
  EXPECT_EQ(0x311612, logged_[0].code);
  EXPECT_EQ(REPORT_LEVEL_ERROR, logged_[0].level);
  EXPECT_EQ(u"保存地物失败。错误位置：report_error_test.cpp文件第" +
                Utf8ToUtf16(std::to_string(line)) + u"行。",
            logged_[0].text);
}

TEST_F(ReportErrorTest, LongTextIsCutAt1024BytesOnACharacterBoundary) {
  // A file name of 500 three-byte characters pushes the text past the 1024-byte buffer.
  std::string file;
  // 500 times 3 is 1500 bytes, so the cut falls inside the file name and the line number is lost.
  for (int i = 0; i < 500; ++i) file += "文";
  ReportError(file.c_str(), 104, REPORT_LEVEL_ERROR, 0x310104, 1);
  ASSERT_EQ(1u, logged_.size());
  const std::string text = Utf16ToUtf8(logged_[0].text);
  // One byte of the buffer goes to the terminator, which leaves 1023. Backing up to a character
  // boundary gives away three bytes at most, so anything from 1020 to 1023 passes.
  EXPECT_LE(text.size(), kReportTextSize - 1);
  EXPECT_GT(text.size(), kReportTextSize - 5);
  EXPECT_EQ(std::u16string::npos, logged_[0].text.find(u'\uFFFD')) << "a character was split";
  // What was logged must be a plain prefix of the uncut text.
  const std::string full = FormatReportText("错误的索引号。错误位置：%s文件第%d行。", file, 1);
  EXPECT_EQ(full.substr(0, text.size()), text);
}

// A null file name reads like an empty one. Id 139 yields no text, yet the report still reaches
// the sink with its code.
TEST_F(ReportErrorTest, MissingMessageOrFileStillReportsTheCode) {
  ReportError(nullptr, 104, REPORT_LEVEL_ERROR, 0x310104, 8);
  ReportError("x.cpp", 139, REPORT_LEVEL_ERROR, 0x310199, 9);
  ASSERT_EQ(2u, logged_.size());
  EXPECT_EQ(u"错误的索引号。错误位置：文件第8行。", logged_[0].text);
  EXPECT_EQ(u"", logged_[1].text);
  EXPECT_EQ(0x310199, logged_[1].code);
}

TEST(Utf8Cut, NeverEndsInsideACharacter) {
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "中";  // 1800 bytes
  struct Case {
    std::string text;
    size_t limit;
    size_t expected;
  };
  // With three-byte characters the result is the largest multiple of 3 within the limit: 5 gives
  // 3, 2 gives 0, and 1022 gives 1020. The four-byte character ends at byte 5, so a limit of 4
  // keeps just the "a". A well-formed character has no more than three trailing bytes, and the
  // malformed run is longer than that.
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"中文", 6, 6},
      {"中文", 5, 3},
      {"中文", 4, 3},
      {"中文", 3, 3},
      {"中文", 2, 0},
      {"a\xF0\x9D\x84\x9E", 4, 1},  // a four-byte character
      {long_text, kReportMessageSize - 1, 510},
      {long_text, kReportTextSize - 1, 1023},
      {long_text, 1022, 1020},
      {"a\x80\x80\x80\x80\x80", 4, 4},  // malformed run: cut where asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, limit " + std::to_string(c.limit));
    EXPECT_EQ(c.expected, Utf8CutLength(c.text, c.limit));
  }
}

TEST(FormatReportText, FillsFileAndLineAndKeepsOtherPercents) {
  // The doubled percent sign becomes one, while %x and the lone percent sign at the end pass
  // through untouched.
  EXPECT_EQ("at f.cpp:12 100% %x %", FormatReportText("at %s:%d 100%% %x %", "f.cpp", 12));
  EXPECT_EQ("a%sb", FormatReportText("a%s", "%sb", 1)) << "the file name is not a format";
}

}  // namespace
}  // namespace kest::edit
