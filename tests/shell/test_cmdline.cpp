// The command line: the matcher's word rules and every option of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell_local.h"
#include "view/view.h"
#include "sim/race.h"

namespace {

// argv for a list of words after the program name; the strings live as long
// as the object.
struct Args {
  // The pointers in argv lead into these strings, so the vector must not change once the
  // constructor is done.
  std::vector<std::string> words;
  std::vector<char*> argv;
  // The program name goes in before the pointers are taken. Inserting at the front moves the other
  // strings, and a short string keeps its characters inside the object, so pointers taken earlier
  // would dangle.
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "brakkan");
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  // The closing null of argv is not counted: for {"--warp"} argc is 2 while argv holds 3 entries,
  // as for main().
  int argc() const { return (int)words.size(); }
};

// Puts back the globals that the options write. main_options_reset() covers main_options; the
// loose globals are listed by hand. An option that writes a new global needs a line here, or its
// value leaks from one table row into the next.
void reset_settings() {
  main_options_reset();
  setting_fugly = setting_no_vertex_arrays = setting_learn = setting_verbosity = setting_practice = 0;
  setting_editor = camera_print_orientation = view_no_sky = 0;
  setting_texture_skip = 0;
  gfx_ground_skip_levels = 1;
  setting_roost_rate = 1000;
  setting_erode = 0;
  setting_race_threads = 0;
  // About 0.0017857, far from the 0.5 that the --detail row sets.
  gfx_ground_tolerance = 0.125f / 70;
  setting_model_lod_scale = 1;
  setting_model_lod_bias = 0;
  fake_lag = 0;
  fake_loss = 0;
  rotate_lineup = 0;
  // The rows where --width has no usable value expect this 640 to survive.
  cfg_xres = 640;
  cfg_yres = 480;
  draw_fps = draw_time = 0;
  // Starts at 1, unlike its neighbours, so that "--draw-ping 0" has something to change.
  draw_ping = 1;
  draw_render_stats = 0;
  accurate_skip = 0;
  connect_address = nullptr;
  demo_argument = nullptr;
}

// The settings are globals shared by the whole test program, so the fixture resets them on both
// sides: before a test against what earlier ones left, and after it for those that follow.
class Cmdline : public ::testing::Test {
 protected:
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }
  // Keeps the argument strings in the fixture until the next parse() or the end of the test. A
  // check may therefore read string options such as connect_address after the call, whether the
  // parser copied the text or kept a pointer into argv.
  int parse(std::vector<std::string> words) {
    args = std::make_unique<Args>(std::move(words));
    return cmdline_parse(args->argc(), args->argv.data());
  }
  std::unique_ptr<Args> args;
};

// ---------------------------------------------------------------------------
// The matcher

TEST(CmdlineMatch, FlagNeedsTheExactWord) {
  Args a({"--warp", "--warpx"});
  // The cursor starts behind the program name, and its count covers just the words still to be
  // read.
  CmdlineCursor c{2, a.argv.data() + 1, 0};
  // A null value pointer asks for a plain flag, which takes no word after it.
  EXPECT_EQ(cmdline_match_option(&c, "--warp", nullptr), 1);
  EXPECT_EQ(c.count, 1);
  // "--warpx" is now the next word. It begins with "--warp", but a common beginning is not enough.
  EXPECT_EQ(cmdline_match_option(&c, "--warp", nullptr), 0);
  EXPECT_EQ(c.count, 1);  // not consumed
}

TEST(CmdlineMatch, ValuedOptionForms) {
  // One row is one fresh command line, matched once against "--width".
  struct Case {
    std::vector<std::string> words;
    int result;
    const char* value;  // null: no value
    int left;           // words left afterwards
    // Expected state of the cursor's own flag, which becomes 1 once a "--" has been consumed.
    int dashdash;
  };
  // The separate form eats two words and the "=" form one, so both leave just "x". "--width="
  // yields an empty string, whereas a missing value yields null. In the "--" row the matcher
  // consumes that word (3 words become 2) and still reports no match.
  const Case cases[] = {
      {{"--width", "800", "x"}, 1, "800", 1, 0},
      {{"--width=800", "x"}, 1, "800", 1, 0},
      {{"--width="}, 1, "", 0, 0},
      {{"--width"}, 1, nullptr, 0, 0},       // last word: no value
      {{"--width800"}, 0, nullptr, 1, 0},    // run together without "=" is no match
      {{"--widt", "800"}, 0, nullptr, 2, 0},
      {{"--", "--width", "800"}, 0, nullptr, 2, 1},
      {{"--height", "600"}, 0, nullptr, 2, 0},
  };
  for (const Case& k : cases) {
    Args a(k.words);
    CmdlineCursor c{(int32_t)k.words.size(), a.argv.data() + 1, 0};
    // A marker text: when the option matches without a value, the matcher has to overwrite it with
    // null. For rows without a match the pointer is not checked.
    const char* v = "untouched";
    int r = cmdline_match_option(&c, "--width", &v);
    SCOPED_TRACE(k.words[0]);
    EXPECT_EQ(r, k.result);
    if (k.result) {
      // Text is compared by content, a missing value by the pointer itself. That keeps the empty
      // string of "--width=" apart from null.
      if (k.value) EXPECT_STREQ(v, k.value);
      else EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(c.count, k.left);
    EXPECT_EQ(c.dashdash, k.dashdash);
  }
}

// The end of options is remembered in the cursor, so it holds for later calls with other names
// too.
TEST(CmdlineMatch, NothingMatchesAfterDashDash) {
  Args a({"--", "--warp", "--width=3"});
  CmdlineCursor c{3, a.argv.data() + 1, 0};
  const char* v;
  // The first call looks for an unrelated option, yet it is the one that consumes "--" and sets
  // the flag. The two calls after it are refused although the words left would match by their
  // text.
  EXPECT_EQ(cmdline_match_option(&c, "--track", &v), 0);
  EXPECT_EQ(c.dashdash, 1);
  EXPECT_EQ(cmdline_match_option(&c, "--warp", nullptr), 0);
  EXPECT_EQ(cmdline_match_option(&c, "--width", &v), 0);
  // 3 words less the "--": the other two stay for the caller to treat as plain arguments.
  EXPECT_EQ(c.count, 2);
}

TEST(CmdlineMatch, EmptyCursor) {
  // With a null word pointer the matcher has to look at the count before it reads a word.
  CmdlineCursor c{0, nullptr, 0};
  const char* v;
  EXPECT_EQ(cmdline_match_option(&c, "--warp", nullptr), 0);
  EXPECT_EQ(cmdline_match_option(&c, "--width", &v), 0);
}

// ---------------------------------------------------------------------------
// The option table, through the parser

struct OptionCase {
  // Words after the program name; the last row has none and checks the defaults.
  std::vector<std::string> words;
  // Looks at the globals after the parse. Being a function, it can also confirm that a
  // neighbouring setting did not move.
  std::function<bool()> check;
};

// Each row is parsed by itself from default settings and has to let the program go on. Numbers out
// of range are pulled to the nearest limit here; the words that end the program are in ExitPaths.
TEST_F(Cmdline, EveryOptionTakesEffect) {
  // --texture-detail sets both skip values and clamps them to 0..4, so 7 gives 4 and -3 gives 0;
  // the ground option touches just its own. --fake-lag takes milliseconds but stores seconds: 250
  // becomes 0.25, and 5000 stops at 1. Later words win, as in "--learn --nolearn". An unreadable
  // --width or --rotate-lineup is tolerated, while most numeric options treat that as an error.
  const OptionCase cases[] = {
      {{"--fugly"}, [] { return setting_fugly == 1 && view_no_sky == 1; }},
      {{"--nosound"}, [] { return main_options.nosound == 1; }},
      {{"--novertexarrays"}, [] { return setting_no_vertex_arrays == 1; }},
      {{"--learn"}, [] { return setting_learn == 1; }},
      {{"--learn", "--nolearn"}, [] { return setting_learn == 0; }},
      {{"--nommx"}, [] { return main_options.nommx == 1; }},
      {{"--debug"}, [] { return setting_verbosity == 1; }},
      {{"--super-debug"}, [] { return setting_verbosity == 2; }},
      {{"--practice"}, [] { return setting_practice == 1; }},
      {{"--warp"}, [] { return main_options.warp == 1; }},
      {{"--texture-detail", "7"}, [] { return setting_texture_skip == 4 && gfx_ground_skip_levels == 4; }},
      {{"--texture-detail=-3"}, [] { return setting_texture_skip == 0 && gfx_ground_skip_levels == 0; }},
      {{"--ground-texture-detail", "2"}, [] { return gfx_ground_skip_levels == 2 && setting_texture_skip == 0; }},
      {{"--ground-texture-detail=9"}, [] { return gfx_ground_skip_levels == 4; }},
      {{"--roostfrequency", "5000"}, [] { return setting_roost_rate == 1000; }},
      {{"--roostfrequency", "-1"}, [] { return setting_roost_rate == 0; }},
      {{"--roostfrequency", "250"}, [] { return setting_roost_rate == 250; }},
      {{"--erode", "2.5"}, [] { return setting_erode == 2.5f; }},
      {{"--race-threads", "4"}, [] { return setting_race_threads == 4; }},
      {{"--race-threads=1"}, [] { return setting_race_threads == 1; }},
      {{"--race-threads", "500"}, [] { return setting_race_threads == RACE_THREADS_MAX; }},
      {{"--erode", "400"}, [] { return setting_erode == 100.0f; }},
      {{"--erode=-1"}, [] { return setting_erode == 0.0f; }},
      {{"--detail", "0.5"}, [] { return gfx_ground_tolerance == 0.5f; }},
      {{"--max-detail-distance", "3"}, [] { return main_options.max_detail_distance == 3.0; }},
      {{"--lod-scale", "0"}, [] { return setting_model_lod_scale == 0.000001f; }},
      {{"--lod-scale", "1e9"}, [] { return setting_model_lod_scale == 1000000.0f; }},
      {{"--lod-scale", "2"}, [] { return setting_model_lod_scale == 2.0f; }},
      {{"--lod-bias", "-4"}, [] { return setting_model_lod_bias == -4.0f; }},
      {{"--lock-fps", "30"}, [] { return main_options.lock_fps == 30.0; }},
      // Beyond the rates the loop can keep: the nearest limit; 0 or less is off.
      {{"--lock-fps", "1e9"}, [] { return main_options.lock_fps == LOCK_FPS_MAX; }},
      {{"--lock-fps", "1000"}, [] { return main_options.lock_fps == 1000.0; }},
      {{"--lock-fps", "0.001"}, [] { return main_options.lock_fps == LOCK_FPS_MIN; }},
      {{"--lock-fps", "1"}, [] { return main_options.lock_fps == 1.0; }},
      {{"--lock-fps", "0"}, [] { return main_options.lock_fps == 0.0; }},
      {{"--lock-fps", "-5"}, [] { return main_options.lock_fps == -5.0; }},
      {{"--fake-lag", "250"}, [] { return std::fabs(fake_lag - 0.25f) < 1e-6f; }},
      {{"--fake-lag", "5000"}, [] { return fake_lag == 1.0f; }},
      {{"--fake-lag", "-5"}, [] { return fake_lag == 0.0f; }},
      {{"--fake-loss", "150"}, [] { return fake_loss == 100; }},
      {{"--fake-loss", "7"}, [] { return fake_loss == 7; }},
      {{"--record-audio", "out.raw"}, [] { return main_options.record_audio && std::string(main_options.record_audio) == "out.raw"; }},
      {{"--record-audio"}, [] { return main_options.record_audio == nullptr; }},
      {{"--record-video"}, [] { return main_options.record_video == 1; }},
      {{"--rotate-lineup", "3"}, [] { return rotate_lineup == 3; }},
      {{"--rotate-lineup", "abc"}, [] { return rotate_lineup == 0; }},
      {{"--rotate-lineup"}, [] { return rotate_lineup == 0; }},
      {{"--editor"}, [] { return setting_editor == 1; }},
      {{"--hidden-pause"}, [] { return main_options.pause_notice == 0 && main_options.hud == 1; }},
      {{"--hidden-hud"}, [] { return main_options.hud == 0 && main_options.pause_notice == 1; }},
      {{"--bikes", "9", "--warp"}, [] { return main_options.warp == 1 && demo_argument == nullptr; }},
      {{"--width", "800"}, [] { return cfg_xres == 800; }},
      {{"--width=801"}, [] { return cfg_xres == 801; }},
      {{"--height", "600"}, [] { return cfg_yres == 600; }},
      {{"--width"}, [] { return cfg_xres == 640 && main_options.size_given == 0; }},
      {{"--width", "x"}, [] { return cfg_xres == 640 && main_options.size_given == 0; }},
      {{"--height", "600"}, [] { return main_options.size_given == 1; }},
      // Read wide: beyond the int range the nearest end, never wrapped (2^32 + 1
      // would be 1); start-up then checks the size against the display.
      {{"--width", "4294967297"}, [] { return cfg_xres == INT32_MAX && main_options.size_given == 1; }},
      {{"--height=-9999999999999"}, [] { return cfg_yres == INT32_MIN; }},
      {{"--race-threads", "99999999999"}, [] { return setting_race_threads == RACE_THREADS_MAX; }},
      {{"--roostfrequency", "-4294967296"}, [] { return setting_roost_rate == 0; }},
      {{"--depth", "32"}, [] { return main_options.depth == 32; }},
      {{"--draw-fps", "1"}, [] { return draw_fps == 1; }},
      {{"--draw-time", "1"}, [] { return draw_time == 1; }},
      {{"--draw-ping", "0"}, [] { return draw_ping == 0; }},
      {{"--draw-render-stats", "1"}, [] { return draw_render_stats == 1; }},
      {{"--accurate-skip"}, [] { return accurate_skip == 1; }},
      {{"--track", "rabbithill"}, [] { return main_options.track_name && std::string(main_options.track_name) == "rabbithill"; }},
      {{"--track"}, [] { return main_options.track_name == nullptr; }},
      {{"--connect", "host.example:19801"}, [] { return connect_address && std::string(connect_address) == "host.example:19801"; }},
      {{"--connect=brakkanride:host.example"}, [] { return connect_address && std::string(connect_address) == "host.example"; }},
      {{"--password", "pw"}, [] { return main_options.password && std::string(main_options.password) == "pw"; }},
      {{"--chase-center", "1,2.5,-3"}, [] { return main_options.chase_center[0] == 1.0f && main_options.chase_center[1] == 2.5f && main_options.chase_center[2] == -3.0f; }},
      {{"--glfinish"}, [] { return main_options.glfinish == 1; }},
      {{"--print-orientation"}, [] { return camera_print_orientation == 1; }},
      {{"demo.qzdemo"}, [] { return demo_argument && std::string(demo_argument) == "demo.qzdemo"; }},
      {{"--", "-odd.qzdemo"}, [] { return demo_argument && std::string(demo_argument) == "-odd.qzdemo"; }},
      {{"--"}, [] { return demo_argument == nullptr; }},
      {{"--warp", "--", "--fugly"}, [] { return main_options.warp == 1 && setting_fugly == 0 && demo_argument && std::string(demo_argument) == "--fugly"; }},
      {{}, [] { return main_options.depth == 16 && main_options.pause_notice == 1; }},
  };
  for (const OptionCase& k : cases) {
    // SetUp() runs once per test, not per row, so without this a row would see the values set by
    // the row before.
    reset_settings();
    // The joined words name the row in a failure message, as many rows share their first word.
    std::string label;
    for (auto& w : k.words) label += w + " ";
    SCOPED_TRACE(label);
    // -1 means that start-up goes on; 0 and 1 are exit statuses.
    EXPECT_EQ(parse(k.words), -1);
    EXPECT_TRUE(k.check());
  }
}

// No parse happens here: these values come from the reset in SetUp() alone.
TEST_F(Cmdline, DefaultsBeforeParsing) {
  EXPECT_EQ(main_options.depth, 16);
  EXPECT_EQ(main_options.lock_fps, 0.0);
  // 2.52 and 0.52 have no exact binary form, so the comparison allows a few units of rounding.
  EXPECT_FLOAT_EQ(main_options.chase_center[1], 2.52f);
  EXPECT_FLOAT_EQ(main_options.chase_center[2], 0.52f);
}

// Covers the words that end the program, and also the ones that print a notice and let it carry
// on.
TEST_F(Cmdline, ExitPaths) {
  struct Case {
    std::vector<std::string> words;
    // 1 ends with an error, 0 ends normally, and -1 carries on.
    int status;
    const char* message;  // on standard error
  };
  // "--open-home" ends the parse at once, so the "--bogus" behind it is not reported. --detail
  // refuses 0 and negative numbers, whereas --lod-scale raises 0 to its lower limit. "inf" and
  // "nan" are refused like any word that is no number. --lock-fps prints a notice just when it had
  // to change the value: 1000 lies on the limit and stays silent.
  const Case cases[] = {
      {{"--bogus"}, 1, "bad option '--bogus'\n"},
      {{"-x"}, 1, "bad option '-x'\n"},
      {{"--width800"}, 1, "bad option '--width800'\n"},
      {{"a.qzdemo", "b.qzdemo"}, 1, "Too many files!\n"},
      {{"--", "a", "b"}, 1, "Too many files!\n"},
      {{"--texture-detail", "x"}, 1, "Bad arg for --texture-detail\n"},
      {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n"},
      {{"--ground-texture-detail=x"}, 1, "Bad arg for --ground-texture-detail\n"},
      {{"--roostfrequency", "x"}, 1, "Bad arg for --roostfrequency\n"},
      {{"--erode", "x"}, 1, "Bad arg for --erode\n"},
      {{"--race-threads", "x"}, 1, "Bad arg for --race-threads\n"},
      {{"--detail", "x"}, 1, "Bad arg for --detail\n"},
      {{"--detail", "0"}, 1, "Bad arg for --detail\n"},
      {{"--detail=-0.25"}, 1, "Bad arg for --detail\n"},
      {{"--max-detail-distance", "x"}, 1, "Bad arg for --max-detail-distance\n"},
      {{"--lod-scale", "x"}, 1, "Bad arg for --lod-scale\n"},
      {{"--lod-bias", "x"}, 1, "Bad arg for --lod-bias\n"},
      {{"--lock-fps", "x"}, 1, "Bad arg for --lock-fps\n"},
      {{"--lock-fps", "inf"}, 1, "Bad arg for --lock-fps\n"},
      {{"--lod-scale", "nan"}, 1, "Bad arg for --lod-scale\n"},
      {{"--fake-lag", "x"}, 1, "Bad arg for --fake-lag\n"},
      {{"--fake-loss", "x"}, 1, "Bad arg for --fake-loss\n"},
      {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
      {{"--chase-center"}, 1, "Bad arg for --chase-center\n"},
      {{"--open-home", "--bogus"}, 0, ""},
      {{"--bikes", "1"}, -1, "--bikes doesn't do anything anymore\n"},
      {{"--lock-fps", "1e9"}, -1, "--lock-fps 1e+09 is out of range (1 to 1000 frames a second): using 1000\n"},
      {{"--lock-fps=0.001"}, -1, "--lock-fps 0.001 is out of range (1 to 1000 frames a second): using 1\n"},
      {{"--lock-fps", "1000"}, -1, ""},
  };
  for (const Case& k : cases) {
    reset_settings();
    SCOPED_TRACE(k.words[0]);
    // The capture encloses the parser call alone; fetching the text ends it, and the comparisons
    // follow.
    testing::internal::CaptureStderr();
    int r = parse(k.words);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, k.status);
    // The whole text has to agree, so an extra line fails the row and an empty message demands
    // silence.
    EXPECT_EQ(err, k.message);
  }
}

}  // namespace
