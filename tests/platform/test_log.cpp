// The log file: naming, open modes, stamps, control messages and whole lines.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/tova_local.h"
#include "test_util.h"

// The directive is a format that is not a literal, as in the game's start-up.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

// Removes the "[h:mm:ss.hh] " stamps, checking each line has one.
std::string unstamp(const std::string& text) {
  // The hour may have any number of digits, since the stamps do not go back to zero after a day.
  static const std::regex stamp(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, stamp)) out += line.substr(m.length());
    else out += "!" + line;  // a line without a stamp shows up in the diff
    out += "\n";
  }
  return out;
}

struct LogCase {
  const char* label;
  const char* env_name;   // TOVA_LOGFILE, "%s" stands for the folder; null: unset
  const char* env_flags;  // TOVA_LOGFILE_FLAGS or null
  const char* first;      // the first message, "%s" for the folder in a directive
  const char* file;       // the file that should hold the log, or null for none
  const char* before;     // what the file held before, or null for no file
  const char* expected;   // unstamped log expected after "second\n" is written
  bool raw_before;        // the old content stays unstamped at the start
};

// Replaces the first "%s" only. The folder is put in here, before the text is used as a format, so
// tova_log_printf never sees that "%s".
std::string subst(const char* pattern, const std::string& dir) {
  std::string s = pattern;
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, dir);
  return s;
}

class LogFile : public ::testing::TestWithParam<LogCase> {
 protected:
  // The log's state is global, so it is cleared both before a case and after it. Otherwise a file
  // already open would swallow the messages meant for the new one.
  void SetUp() override { tova_log_reset_for_tests(); }
  void TearDown() override { tova_log_reset_for_tests(); }
};

TEST_P(LogFile, OpensAndWritesAsNamed) {
  const LogCase& c = GetParam();
  TempDir dir;
  std::string d = dir.path.string();
  // Old content has to be on disk before the first message, because that message opens the log and
  // decides whether to append or truncate.
  if (c.before) write_file(d + "/" + c.file, c.before);
  std::string env_name = c.env_name ? subst(c.env_name, d) : "";
  // Null and empty differ here: a case without a name must have the variable unset, not set to an
  // empty text.
  ScopedEnv name("TOVA_LOGFILE", c.env_name ? env_name.c_str() : nullptr);
  ScopedEnv flags("TOVA_LOGFILE_FLAGS", c.env_flags);
  std::string first = subst(c.first, d);
  // The first message may be a directive or an ordinary text. The extra 0 supplies the value for
  // the "%d" in the case that logs nothing.
  tova_log_printf(first.c_str(), 0);
  tova_log_printf("second\n");
  tova_log_close();

  if (!c.file) {
    // Nothing may be created at all, not even an empty file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.label;
    return;
  }
  std::string content = read_file(d + "/" + c.file);
  std::string expected = subst(c.expected, d);
  if (c.raw_before) {
    // The old text carries no stamps, so it is compared as it is and cut off before the rest goes
    // through unstamp. In a truncating case the whole file is compared, so leftover old text would
    // fail it.
    ASSERT_EQ(content.substr(0, strlen(c.before)), c.before) << c.label;
    content = content.substr(strlen(c.before));
  }
  EXPECT_EQ(unstamp(content), expected) << c.label;
}

// A directive as first message names the file and is not logged itself, so those cases expect only
// "second" after the two header lines. When the environment also names a file the directive is
// still swallowed. A leading ">>" or the flag "a" appends; ">" or a bare name truncates.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFile,
    ::testing::Values(
        LogCase{"append", ">>%s/x.txt", nullptr, "hello\n", "x.txt", "old\n",
                "Logfile \"%s/x.txt\" opened\nTOVA 0.31\nhello\nsecond\n", true},
        LogCase{"truncate", ">%s/x.txt", nullptr, "hello\n", "x.txt", "old\n",
                "Logfile \"%s/x.txt\" opened\nTOVA 0.31\nhello\nsecond\n", false},
        LogCase{"plain name truncates", "%s/x.txt", nullptr, "hello\n", "x.txt", "old\n",
                "Logfile \"%s/x.txt\" opened\nTOVA 0.31\nhello\nsecond\n", false},
        LogCase{"flags override", "%s/x.txt", "a", "hello\n", "x.txt", "old\n",
                "Logfile \"%s/x.txt\" opened\nTOVA 0.31\nhello\nsecond\n", true},
        LogCase{"directive names the file", nullptr, nullptr, "TOVA_LOGFILE=%s/out.txt", "out.txt", nullptr,
                "Logfile \"%s/out.txt\" opened\nTOVA 0.31\nsecond\n", false},
        LogCase{"directive appends", nullptr, nullptr, "TOVA_LOGFILE=>>%s/out.txt", "out.txt", "old\n",
                "Logfile \"%s/out.txt\" opened\nTOVA 0.31\nsecond\n", true},
        LogCase{"environment beats directive", "%s/env.txt", nullptr, "TOVA_LOGFILE=%s/dir.txt", "env.txt", nullptr,
                "Logfile \"%s/env.txt\" opened\nTOVA 0.31\nsecond\n", false},
        LogCase{"no name writes nothing", nullptr, nullptr, "hello %d\n", nullptr, nullptr, nullptr, false},
        LogCase{"unopenable file stays closed", "%s/missing/x.txt", nullptr, "hello\n", nullptr, nullptr, nullptr,
                false}),
    [](const ::testing::TestParamInfo<LogCase>& param_info) {
      // GoogleTest does not accept spaces in test names, so each character that is not a letter or
      // digit becomes an underscore. Labels must still differ after that.
      std::string s = param_info.param.label;
      for (char& ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return s;
    });

class LogBehaviour : public ::testing::Test {
 protected:
  TempDir dir;
  std::string name;
  void SetUp() override {
    tova_log_reset_for_tests();
    name = dir.file("log.txt");
    std::string directive = "TOVA_LOGFILE=" + name;
    // These two last only until SetUp returns, which is enough because the message below opens the
    // log. A TOVA_LOGFILE set outside the tests would otherwise win over the directive.
    ScopedEnv unset("TOVA_LOGFILE", nullptr);
    ScopedEnv unset_flags("TOVA_LOGFILE_FLAGS", nullptr);
    tova_log_printf(directive.c_str(), 0);
  }
  void TearDown() override {
    // The log is closed here, before the folder that holds it is removed.
    tova_log_reset_for_tests();
    // Undoes the shifted clock of the stamp test, which would otherwise reach later tests.
    tova_time_offset_for_tests(0);
  }
};

TEST_F(LogBehaviour, LaterDirectiveIsAnOrdinaryMessage) {
  tova_log_printf("TOVA_LOGFILE=other.txt\n");
  tova_log_close();
  // The "] " in front shows that the text was stamped and written like any other line, and not
  // obeyed.
  EXPECT_NE(read_file(name).find("] TOVA_LOGFILE=other.txt\n"), std::string::npos);
}

TEST_F(LogBehaviour, ControlMessagesAreNeverWritten) {
  tova_log_printf("\023NOFLUSH");
  tova_log_printf("a\n");
  tova_log_printf("\023FLUSH");
  tova_log_printf("\023SOMETHING");
  tova_log_printf("b\n");
  // With flushing back on, the file is complete before it is closed.
  std::string content = unstamp(read_file(name));
  // The two lines must be next to each other at the end, so the unknown control message between
  // them was dropped as well.
  EXPECT_EQ(content.substr(content.size() - 4), "a\nb\n");
  EXPECT_EQ(content.find("FLUSH"), std::string::npos);
}

TEST_F(LogBehaviour, NullFormatClosesForGood) {
  tova_log_printf("before\n");
  // A null format closes the file and also keeps later messages from opening it again, so "after"
  // is lost.
  tova_log_printf(nullptr);
  tova_log_printf("after\n");
  std::string content = read_file(name);
  EXPECT_NE(content.find("before"), std::string::npos);
  EXPECT_EQ(content.find("after"), std::string::npos);
}

TEST_F(LogBehaviour, StampCountsHoursPastADay) {
  int32_t s, us;
  tova_time_offset_for_tests(0);
  tova_time(&s, &us);
  int64_t now = (int64_t)s * 1000000 + us;
  // The target is 25 hours, 61 seconds and a half, which prints as 25:01:01.50. The offset is the
  // target minus the present time, so the clock must be read with no offset in force. The pattern
  // accepts .50 to .99, which leaves almost half a second for the message to be written.
  tova_time_offset_for_tests((int64_t)25 * 3600 * 1000000 + 61 * 1000000 + 500000 - now);
  tova_log_printf("late\n");
  tova_log_close();
  std::string content = read_file(name);
  EXPECT_TRUE(std::regex_search(content, std::regex(R"(\[25:01:01\.[5-9]\d\] late\n)"))) << content;
}

TEST_F(LogBehaviour, MessagesFromTwoThreadsStayWhole) {
  tova_log_printf("\023NOFLUSH");
  // Each writer repeats one letter sixty times, so text from the other thread inside a line breaks
  // the pattern below.
  auto writer = [](char c) {
    std::string line(60, c);
    for (int i = 0; i < 500; i++) tova_log_printf("%s\n", line.c_str());
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  // Flushing was turned off, so the file is sure to be complete only after this.
  tova_log_close();
  std::istringstream in(read_file(name));
  std::string line;
  int whole = 0;
  static const std::regex ok(R"(^\[\d+:\d\d:\d\d\.\d\d\] (A{60}|B{60})$)");
  while (std::getline(in, line))
    if (std::regex_match(line, ok)) whole++;
  // Two threads with 500 messages each. The header lines do not match the pattern and are not
  // counted, so a single torn or lost line lowers the total.
  EXPECT_EQ(whole, 1000);
}

TEST(TovaError, KeepsTheLastText) {
  tova_log_reset_for_tests();  // forgets errors of earlier tests
  // Before an error has been recorded the text is "Unknown" and not null, so callers can print it
  // without a check.
  EXPECT_STREQ(tova_last_error(), "Unknown");
  tova_error("window creation failed");
  EXPECT_STREQ(tova_last_error(), "window creation failed");
}

}  // namespace
