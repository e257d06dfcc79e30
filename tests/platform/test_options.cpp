// Platform options read from TOVA_OPTIONS.
#include <gtest/gtest.h>

#include "platform/tova_local.h"
#include "test_util.h"

namespace {

// One row feeds one run: text becomes TOVA_OPTIONS, name is looked up with either the bool or the
// int reader, and both the returned value and the presence of a log line are checked.
struct OptionCase {
  const char* text;  // TOVA_OPTIONS, null for unset
  const char* name;
  bool is_bool;
  // Shared by both readers; for a bool row it is 0 or 1, and it is what comes back when the item
  // is absent or its value is not understood.
  int default_value;
  int expected;
  bool logs_unrecognized;
};

class Options : public ::testing::TestWithParam<OptionCase> {};

// Both variables are set before the resets, so the lookup works on this row's text and log file.
// The log is closed before the file is read back.
TEST_P(Options, ReadsTheFirstItem) {
  const OptionCase& c = GetParam();
  TempDir dir;
  std::string log = dir.file("log.txt");
  ScopedEnv logname("TOVA_LOGFILE", log.c_str());
  ScopedEnv opts("TOVA_OPTIONS", c.text);
  tova_log_reset_for_tests();
  tova_options_reset_for_tests();
  int v = c.is_bool ? tova_option_bool(c.name, c.default_value) : tova_option_int(c.name, c.default_value);
  tova_log_close();
  EXPECT_EQ(v, c.expected) << c.text << " " << c.name;
  std::string msg = std::string("unrecognized setting for ") + c.name + "\n";
  // Compared with the flag rather than only searched for, so a row that should stay quiet fails if
  // the line appears.
  EXPECT_EQ(read_file(log).find(msg) != std::string::npos, c.logs_unrecognized) << c.text;
  tova_log_reset_for_tests();
}

// Bool words are case-sensitive: YES is logged and the default stands. Numbers may have a leading
// space, a sign or trailing text, as in +60ms giving 60. 2147483647 still fits, while 99999999999
// does not and falls back to 22050.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        OptionCase{nullptr, "threaded", true, 0, 0, false},
        OptionCase{"", "dsnd", true, 1, 1, false},
        OptionCase{"[threaded:yes]", "threaded", true, 0, 1, false},
        OptionCase{"[threaded:on]", "threaded", true, 0, 1, false},
        OptionCase{"[dsnd:no]", "dsnd", true, 1, 0, false},
        OptionCase{"[dsnd:off]", "dsnd", true, 1, 0, false},
        OptionCase{"[dsnd:maybe]", "dsnd", true, 1, 1, true},
        OptionCase{"[dsnd:YES]", "dsnd", true, 0, 0, true},
        OptionCase{"junk [waveout:no] more junk", "waveout", true, 1, 0, false},
        OptionCase{"[dsnd:no][dsnd:yes]", "dsnd", true, 1, 0, false},
        OptionCase{"[dinput:yes", "dinput", true, 0, 0, true},
        OptionCase{"[xdsnd:no]", "dsnd", true, 1, 1, false},
        OptionCase{"[sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
        OptionCase{"[sound-rate:fast]", "sound-rate", false, 22050, 22050, true},
        OptionCase{"[sound-rate:]", "sound-rate", false, 22050, 22050, true},
        OptionCase{"[sound-mixahead: -40]", "sound-mixahead", false, 125, -40, false},
        OptionCase{"[sound-mixahead:+60ms]", "sound-mixahead", false, 125, 60, false},
        OptionCase{"[sound-channels:8][sound-channels:32]", "sound-channels", false, 16, 8, false},
        OptionCase{"[sound-rate:99999999999]", "sound-rate", false, 22050, 22050, true},
        OptionCase{"[sound-rate:2147483647]", "sound-rate", false, 22050, 2147483647, false}));

// The 70-character name can only match the 60-character item if the lookup cuts it first.
TEST(OptionsLongName, NameIsCutAtSixtyCharacters) {
  std::string name(70, 'n');
  std::string text = "[" + std::string(60, 'n') + ":yes]";
  ScopedEnv opts("TOVA_OPTIONS", text.c_str());
  tova_options_reset_for_tests();
  EXPECT_EQ(tova_option_bool(name.c_str(), 0), 1);
}

TEST(OptionsReadOnce, TextIsKeptFromFirstUse) {
  ScopedEnv opts("TOVA_OPTIONS", "[threaded:yes]");
  tova_options_reset_for_tests();
  EXPECT_EQ(tova_option_bool("threaded", 0), 1);
  // Changed without a reset, so the second lookup must still answer from the text read earlier.
  setenv("TOVA_OPTIONS", "[threaded:no]", 1);
  EXPECT_EQ(tova_option_bool("threaded", 0), 1);
}

}  // namespace
