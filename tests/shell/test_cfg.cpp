// The config file: write and read back, line rules, clamps and the safe replace.
#include <gtest/gtest.h>

#include <locale.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/cfg.h"
#include "sim/race.h"
#include "test_util.h"

namespace {

// Each test starts from reset settings with the compatibility preset laid over them, and with a
// config path in its own temporary directory. A test then changes the global settings and writes
// them with cfg_write_file, or puts text in the file and reads it with cfg_read_file, and checks
// the globals or the file's lines. Reading changes just the settings the text names, so a test
// that reads more than once resets in between. The later tests cover failed writes, the replacing
// of an old file and a locale with decimal commas.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset();
    settings_use_compatibility_preset();
    path = dir.file("config");
  }
  // The settings are globals of the process, so values left here would reach whatever test runs
  // next.
  void TearDown() override { settings_reset(); }
  // Replaces the whole file, then reads it. Settings the text does not name keep their present
  // values, so loops over cases must reset first.
  void read_text(const std::string& text) {
    write_file(path, text);
    cfg_read_file(path.c_str());
  }
  // The file split at line feeds, which are dropped. The final line feed gives no extra empty
  // element, so the size is the number of lines written.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(read_file(path));
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
  }
  TempDir dir;
  std::string path;
};

// Joins the parts before the first "=", each followed by a blank: "xres=640" and "yres=480" give
// "xres yres ". A line without "=" goes in whole, because substr then runs to the end.
std::string keys_of(const std::vector<std::string>& lines) {
  std::string out;
  for (auto& l : lines) out += l.substr(0, l.find('=')) + " ";
  return out;
}

// The keys are compared as one string, so a missing, extra or moved key fails. A key added to the
// writer must be added here at the same place.
TEST_F(Config, FreshFileHoldsEveryKeyInOrder) {
  ASSERT_EQ(cfg_write_file(path.c_str()), 1);
  auto l = lines();
  std::string k = keys_of(l);
  std::string expected = "xres yres draw_fps draw_time draw_ping spy track record skill minutes laps ";
  // Slot numbers have two digits: 9 gives "slot09" and 10 gives "slot10".
  for (int i = 0; i < 40; i++) expected += (i < 10 ? "slot0" : "slot") + std::to_string(i) + " ";
  expected += "ghost_fade_distance time_trial_abort ";
  // The bike setup block.
  expected +=
      "bike name number rider_texture head_texture bike_texture wheel_texture stability leveling roll_damping "
      "roll_limit_angle roll_limit_factor steering_damping steering_strength max_steering_force direct_steering "
      "slow_damping_speed slow_damping_factor land_damping_falloff land_damping_factor full_lock_speed "
      "restricted_lock_speed restricted_lock arcade front_brake rear_brake stop_wheelies auto_shift auto_dab "
      "auto_align sticky_dab reverse_steering lean_indicator auto_clutch_rpms brake_torque rear_brake_torque "
      "max_dab_speed front_sprocket_adjustment rear_sprocket_adjustment fork_compression_adjustment "
      "fork_rebound_adjustment fork_spring_rate_adjustment fork_preload_adjustment fork_oil_level_adjustment "
      "shock_compression_adjustment shock_rebound_adjustment shock_spring_rate_adjustment shock_preload_adjustment "
      "rider_yspring rider_ydamping rider_zspring rider_zdamping rider_mass_distribution ";
  expected += "video_mode server_name ";
  for (int i = 0; i < 16; i++) expected += (i < 10 ? "server_name_hist0" : "server_name_hist") + std::to_string(i) + " ";
  expected +=
      "ground_detail ground_texture_detail ground_texture_dim ground_mipmaps texture_compress render_texture "
      "use_shader roost_density lens_flare reflections hide_rider rigid_camera model_detail model_texture_detail "
      "fov first_person_height first_person_angle third_person_height third_person_distance volume playback_mode "
      "billboard_optimize_lookahead message_lines race_threads "
      "throttle_key front_brake_key rear_brake_key left_key right_key clutch_key upshift_key downshift_key dab_key "
      "back_up_key lean_forward_key lean_backward_key pause_key step_key rewind_key skip_key prev_key next_key "
      "console_key screenshot_key ";
  EXPECT_EQ(k, expected);
  // A sample of the values as written.
  auto has = [&](const std::string& line) {
    // Whole lines are compared, so "xres=640" would not be satisfied by "xres=6400".
    for (auto& x : l)
      if (x == line) return true;
    return false;
  };
  EXPECT_TRUE(has("xres=640"));
  EXPECT_TRUE(has("track=rabbithill"));
  // Slider values are written with six decimals even when they are whole, unlike plain integers
  // such as xres.
  EXPECT_TRUE(has("laps=5.000000"));
  EXPECT_TRUE(has("slot17=Robot"));
  EXPECT_TRUE(has("slot19=Human"));
  EXPECT_TRUE(has("slot23=Empty"));
  // An unused history entry is still written, with nothing after the "=".
  EXPECT_TRUE(has("server_name_hist15="));
  EXPECT_TRUE(has("render_texture=Software"));
  EXPECT_TRUE(has("ground_texture_dim=64x64"));
  EXPECT_TRUE(has("texture_compress=No"));
  EXPECT_TRUE(has("first_person_height=0.000000"));
  EXPECT_TRUE(has("dab_key=(k)right ctrl"));
  // The C literal stands for a single backslash, which goes into the file without an escape.
  EXPECT_TRUE(has("rewind_key=(k)\\"));
  EXPECT_TRUE(has("message_lines=5"));
  EXPECT_TRUE(has("race_threads=0"));
}

// Values are moved off their defaults, so a key that is written but not read back shows up as its
// default. The byte comparison at the end also covers the keys that have no check of their own.
TEST_F(Config, WriteReadWriteGivesTheSameFile) {
  cfg_xres = 1024;
  cfg_yres = 700;
  draw_fps = 1;
  spy_mode = 1;
  cfg_track_name = "hillside";
  ui_choice_set_by_name(&settings.robot_skill, "Expert");
  settings.minutes.value = 12;
  // 0.40625 is 13/32, exact in binary and complete within six decimals, so it can be compared with
  // == after the trip through text.
  settings.first_person_height.value = 0.40625;
  ui_choice_set_by_name(&settings.gates[0], "Robot (4 stroke)");
  ui_choice_set_by_name(&settings.video_mode, "Windowed");
  ui_text_set(&settings.server, "my server:19801");
  // The two blanks in a row show that the value is taken as it stands, not split into words or
  // squeezed.
  strcpy(server_history[3], "old.example  with spaces");
  message_lines = 9;
  // The limits are 1/16 and 15/16, which six decimals hold exactly, so they too come back equal to
  // the bit.
  cfg_parse_binding(&control_bindings[BIND_THROTTLE], "(0.062500,0.937500)Logitech Dual Action axis 3");
  cfg_parse_binding(&control_bindings[BIND_CHAT], "(k)Joystick1 button 4");
  ASSERT_EQ(cfg_write_file(path.c_str()), 1);
  std::string first = read_file(path);

  // Clears what is in memory, so that the values checked below can have come from nowhere but the
  // file.
  settings_reset();
  settings_use_compatibility_preset();
  cfg_read_file(path.c_str());
  EXPECT_EQ(cfg_xres, 1024);
  EXPECT_EQ(cfg_yres, 700);
  EXPECT_EQ(draw_fps, 1);
  EXPECT_EQ(spy_mode, 1);
  EXPECT_STREQ(cfg_track_name, "hillside");
  EXPECT_STREQ(settings_choice_text(&settings.robot_skill), "Expert");
  EXPECT_EQ(settings.minutes.value, 12);
  EXPECT_EQ(settings.first_person_height.value, 0.40625);
  EXPECT_STREQ(settings_choice_text(&settings.gates[0]), "Robot (4 stroke)");
  EXPECT_EQ(settings.video_mode.index, VIDEO_MODE_WINDOWED);
  EXPECT_STREQ(settings.server.text, "my server:19801");
  EXPECT_STREQ(server_history[3], "old.example  with spaces");
  EXPECT_EQ(message_lines, 9);
  const ControlBinding& t = control_bindings[BIND_THROTTLE];
  ASSERT_NE(t.axis_name, nullptr);
  EXPECT_STREQ(t.axis_name, "Logitech Dual Action axis 3");
  EXPECT_EQ(t.axis_min, 0.0625f);
  EXPECT_EQ(t.axis_max, 0.9375f);
  // A binding is either a key or an axis: reading an axis must remove the key name that the
  // defaults gave.
  EXPECT_EQ(t.key_name, nullptr);
  EXPECT_STREQ(control_bindings[BIND_CHAT].key_name, "Joystick1 button 4");

  ASSERT_EQ(cfg_write_file(path.c_str()), 1);
  EXPECT_EQ(read_file(path), first);
}

// Each case is a small file and a condition on the globals after reading it. Numbers out of range
// go to the nearest limit, text that is no number or no known choice changes nothing, and a bad
// line does not stop the lines after it.
TEST_F(Config, LineRules) {
  struct Case {
    const char* text;
    std::function<bool()> check;
  };
  // Choice names are matched with their case: "expert" leaves the skill at index 0, while "Expert"
  // gives 2 even with a carriage return before the line feed. The use_fbo key sets render_texture,
  // and a later render_texture line overrides it. There are 40 slots, so slot39 is taken and
  // slot40 is passed over.
  const Case cases[] = {
      {"xres = 800\n", [] { return cfg_xres == 640; }},           // key with a trailing blank
      {"xres=abc\n", [] { return cfg_xres == 640; }},             // no number: unchanged
      {"xres=5\n", [] { return cfg_xres == CFG_RES_MIN; }},
      {"yres=99999999\n", [] { return cfg_yres == CFG_RES_MAX; }},
      {"xres=-20\n", [] { return cfg_xres == CFG_RES_MIN; }},
      {"message_lines=100000\n", [] { return message_lines == CFG_MESSAGE_LINES_MAX; }},
      {"message_lines=-4\n", [] { return message_lines == 0; }},
      {"race_threads=4\n", [] { return setting_race_threads == 4; }},
      {"race_threads=1000\n", [] { return setting_race_threads == RACE_THREADS_MAX; }},
      {"race_threads=-2\n", [] { return setting_race_threads == 0; }},
      {"minutes=90\n", [] { return settings.minutes.value == 60; }},
      {"laps=-3\n", [] { return settings.laps.value == 0; }},
      {"laps=zz\n", [] { return settings.laps.value == 5; }},
      {"skill=expert\n", [] { return settings.robot_skill.index == 0; }},
      {"skill=Expert\r\n", [] { return settings.robot_skill.index == 2; }},
      {"XRES=800\n", [] { return cfg_xres == 640; }},
      {"nonsense_key=1\nxres=700\n", [] { return cfg_xres == 700; }},
      {"no equals sign\nyres=500\n", [] { return cfg_yres == 500; }},
      {"xres=700\nxres=710\n", [] { return cfg_xres == 710; }},   // the last one counts
      {"use_fbo=No\n", [] { return !strcmp(settings_choice_text(&settings.render_texture), "Hardware/Copy"); }},
      {"use_fbo=Yes\n", [] { return !strcmp(settings_choice_text(&settings.render_texture), "Hardware/Direct"); }},
      {"use_fbo=No\nrender_texture=Shaders/Direct\n",
       [] { return !strcmp(settings_choice_text(&settings.render_texture), "Shaders/Direct"); }},
      {"ground_texture_distance=5\n", [] { return true; }},
      {"video_mode=1920x1080\n", [] { return settings.video_mode.index == 0; }},
      {"slot05=Robot\nslot39=Human\nslot40=Robot\n",
       [] { return settings.gates[5].index == 2 && settings.gates[39].index == 1; }},
      {"server_name= spaced name \n", [] { return !strcmp(settings.server.text, " spaced name "); }},
      {"track=hillside\n", [] { return !strcmp(cfg_track_name, "hillside"); }},
      {"left_key=(k)Keypad 4\n", [] { return !strcmp(control_bindings[BIND_LEFT].key_name, "Keypad 4"); }},
      {"dab_key=(-0.062500,-0.937500)My Pad axis 1\r\n",
       [] { return !strcmp(control_bindings[BIND_DAB].axis_name, "My Pad axis 1"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Without this, a value set by an earlier case could make a later "unchanged" check pass or
    // fail wrongly.
    settings_reset();
    settings_use_compatibility_preset();
    read_text(k.text);
    EXPECT_TRUE(k.check());
  }
}

// Clamping must come before the number is narrowed to int. For "xres=2147483648" a wrapped value
// would be -2147483648 and end at CFG_RES_MIN, but the test wants CFG_RES_MAX.
TEST_F(Config, IntegersAtAndBeyondTheIntEndsAreClamped) {
  struct Key {
    const char* key;
    int32_t* target;
    int32_t lo, hi;
  };
  // Rows with INT32_MIN and INT32_MAX have no narrower range of their own: for them the value must
  // stop at the ends of int.
  const Key keys[] = {
      {"xres", &cfg_xres, CFG_RES_MIN, CFG_RES_MAX},
      {"yres", &cfg_yres, CFG_RES_MIN, CFG_RES_MAX},
      {"draw_fps", &draw_fps, INT32_MIN, INT32_MAX},
      {"draw_time", &draw_time, INT32_MIN, INT32_MAX},
      {"draw_ping", &draw_ping, INT32_MIN, INT32_MAX},
      {"spy", &spy_mode, INT32_MIN, INT32_MAX},
      {"billboard_optimize_lookahead", &billboard_lookahead, INT32_MIN, INT32_MAX},
      {"message_lines", &message_lines, 0, CFG_MESSAGE_LINES_MAX},
      {"race_threads", &setting_race_threads, 0, RACE_THREADS_MAX},
  };
  // Every key that a fresh file writes as a whole number has a row.
  ASSERT_EQ(cfg_write_file(path.c_str()), 1);
  size_t integer_lines = 0;
  for (const std::string& l : lines()) {
    std::string key = l.substr(0, l.find('=')), value = l.substr(l.find('=') + 1);
    // Picks out values made of digits and minus signs alone. "5.000000" drops out for its point,
    // "64x64" for its "x", and an empty history entry by the first condition.
    bool integer = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
    if (!integer || key == "number") continue;  // the plate number is text
    integer_lines++;
    bool listed = false;
    for (const Key& k : keys) listed = listed || key == k.key;
    EXPECT_TRUE(listed) << key;
  }
  // The loop showed that every integer line has a row; equal counts show that every row also has a
  // line.
  EXPECT_EQ(integer_lines, sizeof keys / sizeof keys[0]);

  // At the ends of int, beyond them, and beyond what even a long long holds.
  const char* const high[] = {"2147483647", "2147483648", "9999999999999", "99999999999999999999999"};
  // The same steps on the negative side: the lowest int, one below it, then values far beyond.
  const char* const low[] = {"-2147483648", "-2147483649", "-9999999999999", "-99999999999999999999999"};
  for (const Key& k : keys) {
    for (int side = 0; side < 2; side++)
      for (const char* v : side ? low : high) {
        SCOPED_TRACE(std::string(k.key) + "=" + v);
        settings_reset();
        read_text(std::string(k.key) + "=" + v + "\n");
        // The whole high list must end at the key's upper limit and the whole low list at its
        // lower one.
        EXPECT_EQ(*k.target, side ? k.lo : k.hi);
      }
  }
}

// 126 characters are the longest entry taken. One of 127 is dropped whole and its place stays
// empty, unlike the server name, which is cut.
TEST_F(Config, HistoryEntryLength) {
  std::string v126(126, 'a'), v127(127, 'b');
  read_text("server_name_hist00=" + v126 + "\nserver_name_hist01=" + v127 + "\n");
  EXPECT_EQ(std::string(server_history[0]), v126);
  EXPECT_EQ(std::string(server_history[1]), "");
}

TEST_F(Config, ServerNameIsCut) {
  std::string v(200, 's');
  read_text("server_name=" + v + "\n");
  // The text field holds 127 characters: the first 127 of the 200 are kept and the rest is
  // dropped.
  EXPECT_EQ(std::string(settings.server.text), v.substr(0, 127));
}

TEST_F(Config, MissingFileKeepsTheCompatibilityDefaults) {
  cfg_read_file(dir.file("absent").c_str());
  EXPECT_EQ(settings.ground_detail.value, 70);
  EXPECT_STREQ(settings_choice_text(&settings.render_texture), "Software");
  EXPECT_STREQ(settings_choice_text(&settings.ground_texture_dim), "64x64");
  EXPECT_STREQ(settings_choice_text(&settings.texture_compress), "No");
  EXPECT_EQ(settings.roost_density.value, 1000);
  EXPECT_EQ(cfg_xres, 640);
}

TEST_F(Config, FailedWriteKeepsTheOldFile) {
  write_file(path, "xres=1234\n");
  // Something in the way of the temporary file: the write fails as a whole.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  // The new text is built in the ".tmp" file first, so a failure there returns 0 before the old
  // file has been touched.
  EXPECT_EQ(cfg_write_file(path.c_str()), 0);
  EXPECT_EQ(read_file(path), "xres=1234\n");
}

TEST_F(Config, WriteReplacesTheOldFile) {
  write_file(path, "xres=1234\n");
  cfg_xres = 900;
  ASSERT_EQ(cfg_write_file(path.c_str()), 1);
  // xres is the first key written, so its line is enough to show that the new contents are in
  // place.
  EXPECT_EQ(lines()[0], "xres=900");
  struct stat st;
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);  // no temporary left behind
}

}  // namespace

// The C library keeps the locale path it was given for the life of the
// process; that is not a leak of ours.
extern "C" void __lsan_disable(void) __attribute__((weak));
// Weak, so the program also links without the leak checker. The address is then null, and
// comma_locale tests it before calling.
extern "C" void __lsan_enable(void) __attribute__((weak));

namespace {

// A comma-decimal locale made for the test (none is installed here).
locale_t comma_locale(const TempDir& dir) {
  std::string cmd = "localedef -i de_DE -f UTF-8 " + dir.file("de_DE.UTF-8") + " >/dev/null 2>&1";
  // A missing or failing localedef gives a null locale, on which the caller skips the test.
  if (system(cmd.c_str()) != 0) return (locale_t)0;
  // The C library looks in LOCPATH for locales. It is needed just for the newlocale call and is
  // removed straight after it.
  setenv("LOCPATH", dir.path.c_str(), 1);
  if (__lsan_disable) __lsan_disable();
  // The caller owns the result and must release it with freelocale. It is null if the locale can't
  // be loaded.
  locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
  if (__lsan_enable) __lsan_enable();
  unsetenv("LOCPATH");
  return l;
}

TEST_F(Config, NumbersInTheCLocaleWhateverTheUserLocale) {
  TempDir loc;
  locale_t de = comma_locale(loc);
  if (!de) GTEST_SKIP() << "no locale tools";
  char probe[16];
  settings.first_person_height.value = 0.40625;
  // Changes the locale of this thread alone; it must be undone before the test returns.
  uselocale(de);
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  // The result is stored, not asserted here, because a failing ASSERT would return with the comma
  // locale still in force.
  bool written = cfg_write_file(path.c_str()) == 1;
  std::string file = read_file(path);
  // A reader that followed the locale would stop at the point and give 12, not 12.5.
  read_text("first_person_angle=12.5\n");
  // The thread must leave the locale before it is freed, as a locale in use may not be released.
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(de);
  ASSERT_STREQ(probe, "1,5");  // the locale really writes commas
  ASSERT_TRUE(written);
  EXPECT_NE(file.find("first_person_height=0.406250\n"), std::string::npos);
  EXPECT_EQ(settings.first_person_angle.value, 12.5);
}

}  // namespace
