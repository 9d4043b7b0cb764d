// The support library: log lines and progress reports reach the host's sinks in order, and a log
// line without a sink goes to stderr.
#include "kestplatform/support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Sends log lines and progress reports through the Fire functions and checks what reaches the
// installed sinks. Both sinks of the fixture append these records to one vector, so a single
// comparison checks every argument and also the order between the two kinds. Sinks are set through
// free functions and outlast a test unless they are replaced, so the test of the defaults first
// sets both to null.
struct Call {
  std::string kind;
  std::u16string text;
  std::vector<LONG> values;
  bool operator==(const Call&) const = default;
};

// Installs sinks that record every call; restores the defaults on destruction.
class SupportSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kest::support::SetLogSink([this](std::u16string_view m, LONG level, LONG code) {
      // The view does not own its characters, so the text is copied into the record.
      calls_.push_back({"log", std::u16string(m), {level, code}});
    });
    (void)kest::support::SetProgressSink(
        [this](LONG current, LONG max, LONG flags, LONG code, std::u16string_view text) {
          calls_.push_back({"progress", std::u16string(text), {current, max, flags, code}});
        });
  }
  // Both lambdas hold this, so they must be gone before the fixture is; a later call would reach a
  // dead object.
  void TearDown() override {
    (void)kest::support::SetLogSink(nullptr);
    (void)kest::support::SetProgressSink(nullptr);
  }
  std::vector<Call> calls_;
};

TEST_F(SupportSinks, CallsArriveInOrderWithTheirArguments) {
  LONG scratch = 77;
  FireKestProgress(0, -1, 0, 0x311900, u"正在创建Topo模型...", &scratch);
  FireKestLog(u"没有启动编辑。", 2, 0x310103);
  // A null text must arrive as an empty one, here and in the log line that follows.
  FireKestProgress(3, -1, 0, 0x311900, nullptr, nullptr);
  FireKestLog(nullptr, 2, 0x310104);
  const std::vector<Call> expected = {
      {"progress", u"正在创建Topo模型...", {0, -1, 0, 0x311900}},
      {"log", u"没有启动编辑。", {2, 0x310103}},
      {"progress", u"", {3, -1, 0, 0x311900}},
      {"log", u"", {2, 0x310104}},
  };
  EXPECT_EQ(expected, calls_);
  EXPECT_EQ(77, scratch) << "the reserved argument is never written";
}

TEST_F(SupportSinks, SetReturnsTheReplacedSinkAndAThrowingSinkIsContained) {
  auto previous = kest::support::SetLogSink(
      [](std::u16string_view, LONG, LONG) { throw std::runtime_error("sink failed"); });
  ASSERT_TRUE(previous);
  FireKestLog(u"lost", 2, 1);  // must not throw
  (void)kest::support::SetLogSink(previous);
  // The fixture's sink is back in place, so of the two lines only this one is recorded.
  FireKestLog(u"kept", 2, 1);
  ASSERT_EQ(1u, calls_.size());
  EXPECT_EQ(u"kept", calls_[0].text);
}

TEST(SupportDefault, LogLineGoesToStderrAsUtf8WithLevelAndHexCode) {
  (void)kest::support::SetLogSink(nullptr);
  (void)kest::support::SetProgressSink(nullptr);
  testing::internal::CaptureStderr();
  FireKestLog(u"错误的索引号。", 2, 0x310304);
  // A negative code is printed as its 32 bits: 0x100000000 - 600 = 0xFFFFFDA8.
  FireKestLog(u"x", 1, -600);
  // Without a sink a progress report is dropped; the expected text has no line for it.
  FireKestProgress(1, -1, 0, 0x311900, u"silent", nullptr);
  EXPECT_EQ(
      "kest log: level 2, code 0x00310304: 错误的索引号。\n"
      "kest log: level 1, code 0xFFFFFDA8: x\n",
      testing::internal::GetCapturedStderr());
}

}  // namespace
