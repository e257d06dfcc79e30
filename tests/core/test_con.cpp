// con_print: the console ring and the log line of each message.
#include <gtest/gtest.h>

#include <cstring>

#include "core/con.h"
#include "platform/tova_local.h"
#include "shell/shell.h"
#include "test_util.h"

namespace {

class ConPrint : public ::testing::Test {
 protected:
  TempDir dir;
  std::string log;
  void SetUp() override {
    // The ring and its settings are globals that outlive a test, so each test starts them from
    // known values.
    memset(&message_ring, 0, sizeof message_ring);
    message_lines = 5;
    game_time = 0.0;
    log = dir.file("log.txt");
    tova_log_reset_for_tests();
    // The name is set only until SetUp returns, so the log has to be opened here; later messages
    // go to the log already open.
    ScopedEnv name("TOVA_LOGFILE", log.c_str());
    tova_log_printf("\023FLUSH");  // opens the log
  }
  void TearDown() override { tova_log_reset_for_tests(); }
  // The log after the two opening lines, with stamps removed.
  std::string logged() {
    std::string all = read_file(log), out;
    size_t at = 0;
    int line = 0;
    while (at < all.size()) {
      // Splits at a newline followed by a stamp's bracket, not at every newline: a message may
      // hold a newline before its colour reset, as in "red\n\033[0m", and must stay in one piece.
      size_t end = all.find("\n[", at);
      std::string msg = all.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      if (line++ >= 2) out += msg.substr(msg.find("] ") + 2);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

TEST_F(ConPrint, LogLinesEndInOneNewlineAndResetColour) {
  // The last case leaves its log line without a final newline, so a message after it would not be
  // split off by logged(); keep it last.
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"plain", "plain\n"},
      {"", "\n"},
      {"\033[31mred", "\033[31mred\033[0m\n"},
      {"\033[31mred\n", "\033[31mred\n\033[0m"},
  };
  std::string want;
  for (const Case& c : cases) {
    con_print(c.text);
    want += c.logged;
    // next is the slot to be written next, so the newest message is one before it, or in slot 999
    // once next has wrapped to 0. The ring keeps the text as passed, without the log's added
    // newline or colour reset.
    EXPECT_STREQ(message_ring.lines[message_ring.next == 0 ? 999 : message_ring.next - 1], c.text);
  }
  EXPECT_EQ(logged(), want);
}

TEST_F(ConPrint, LongTextIsWholeInTheLogAndCutInTheRing) {
  std::string text(200, 'x');
  con_print(text.c_str());
  EXPECT_EQ(logged(), text + "\n");
  // A ring line holds 127 characters and a terminator.
  EXPECT_EQ(std::string(message_ring.lines[0]), text.substr(0, 127));
  EXPECT_EQ(message_ring.lines[0][127], 0);
}

TEST_F(ConPrint, RingWrapsAfterAThousandLines) {
  tova_log_printf("\023NOFLUSH");
  char buf[32];
  for (int i = 0; i < 1000; i++) {
    snprintf(buf, sizeof buf, "m%d", i);
    con_print(buf);
  }
  EXPECT_STREQ(message_ring.lines[999], "m999");
  EXPECT_EQ(message_ring.next, 0);
  // The 1001st message overwrites "m0" in slot 0 and leaves "m1" alone.
  con_print("newest");
  EXPECT_STREQ(message_ring.lines[0], "newest");
  EXPECT_STREQ(message_ring.lines[1], "m1");
  EXPECT_EQ(message_ring.next, 1);
}

TEST_F(ConPrint, ShownCountIsCappedAndExpiryMovesOn) {
  struct Case {
    int32_t limit;
    int messages;
    int32_t shown;
  } cases[] = {{5, 6, 5}, {5, 3, 3}, {0, 4, 0}, {20, 12, 12}};
  for (const Case& c : cases) {
    // SetUp runs once per test, not per case, so the count is cleared here.
    message_ring.shown = 0;
    message_lines = c.limit;
    for (int i = 0; i < c.messages; i++) {
      game_time = 10.0 + i;
      con_print("x");
      // One expiry serves the whole ring and follows the newest message: the fourth, at 13.0,
      // moves it to 15.0.
      EXPECT_DOUBLE_EQ(message_ring.expiry, game_time + 2.0);
    }
    EXPECT_EQ(message_ring.shown, c.shown) << c.limit << " " << c.messages;
  }
}

}  // namespace
