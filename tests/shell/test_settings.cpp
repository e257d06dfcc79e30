// Every config key reaches the code that reads it: set through the player's
// paths (the config read at start-up, the menu item, the console command,
// the command-line option) and checked where the world, the cameras, the
// bike's controls, the HUD and the race set-up read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/con.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/console.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "test_util.h"
#include "view/view.h"

namespace {

enum : int32_t {
  KEY_UP = 0x1201, KEY_DOWN, KEY_LEFT_ARROW, KEY_RIGHT_ARROW, KEY_ENTER_CODE,
  // the player's bindings
  KEY_STEER_LEFT = 0x1301, KEY_SIT_DAB,
};

std::string num(double v) {
  char s[64];
  snprintf(s, sizeof s, "%g", v);
  return s;
}

// One tick of the frame loop with the menu closed over the player's own bike
// in slot 0 (paused, so the race does not move): what the bike was given.
struct OwnBike {
  static BikeRecord* bike;
  static void tick(int32_t code, int pressed) {
    int32_t page = menu_page;
    menu_page = -1;
    if (code) main_loop_event(code, pressed);
    main_loop_tick_end();
    menu_page = page;
  }
  // Left held for a tick: the steer the bike got.
  static std::string steer_left() {
    tick(KEY_STEER_LEFT, 1);
    float s = bike->steer;
    tick(KEY_STEER_LEFT, 0);
    return num(s);
  }
  // Sit/dab tapped (one tick down, one up): the bike's sit/dab a tick later.
  static std::string dab_after_tap() {
    tick(KEY_SIT_DAB, 1);
    tick(KEY_SIT_DAB, 0);
    tick(0, 0);
    return num(bike->dab_input);
  }
};
BikeRecord* OwnBike::bike;

struct Path {
  int32_t page = -1, item = 0;  // the menu item, "right" pressed once on it
  const char* after_menu = nullptr;
  const char* console = nullptr;  // a console line, or none
  const char* after_console = nullptr;
  std::vector<std::string> option;  // command-line words, after the config
  const char* after_option = nullptr;
};

Path menu(int32_t page, int32_t item, const char* after) {
  Path p;
  p.page = page;
  p.item = item;
  p.after_menu = after;
  return p;
}
Path console(const char* line, const char* after, Path p = Path()) {
  p.console = line;
  p.after_console = after;
  return p;
}
Path option(std::vector<std::string> words, const char* after, Path p = Path()) {
  p.option = std::move(words);
  p.after_option = after;
  return p;
}
Path config_only() { return Path(); }

struct Row {
  const char* key;
  const char* value;   // the config line's value
  const char* expect;  // what the reader reads once start-up has read the config
  Path path;
  std::function<std::string()> reader;
};

std::string text(const char* s) { return s ? s : "(null)"; }
std::string index_of(const UiChoice& c) { return num(c.index); }

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // The world pass
      {"hide_rider", "No", "0", menu(MENU_GRAPHICS, 8, "1"), [] { return num(view_hide_rider); }},
      {"lens_flare", "No", "0", menu(MENU_ADVANCED_GRAPHICS, 11, "1"), [] { return num(view_lens_flares); }},
      {"ghost_fade_distance", "20", "20", menu(MENU_TIME_TRIAL, 3, "21"), [] { return num(view_ghost_fade_distance); }},
      {"model_detail", "30", "30", menu(MENU_ADVANCED_GRAPHICS, 8, "31"), [] { return num(view_model_detail); }},
      {"billboard_optimize_lookahead", "3", "3", console("/bbopt 12", "12"),
       [] { return num(view_billboard_lookahead); }},
      // The rider camera
      {"fov", "60", "60", console("/fov 200", "170", menu(MENU_GRAPHICS, 10, "61")), [] { return num(camera_fov); }},
      {"first_person_height", "0.5", "0.5", menu(MENU_GRAPHICS, 11, "0.53125"),
       [] { return num(camera_first_person_height); }},
      {"first_person_angle", "12", "12", menu(MENU_GRAPHICS, 12, "13"), [] { return num(camera_first_person_angle); }},
      // The chase camera
      {"third_person_height", "7", "7", menu(MENU_GRAPHICS, 13, "8"), [] { return num(chase_height); }},
      {"third_person_distance", "30", "30", menu(MENU_GRAPHICS, 14, "31"), [] { return num(chase_distance); }},
      {"rigid_camera", "No", "0", menu(MENU_GRAPHICS, 9, "1"), [] { return num(chase_rigid); }},
      // The player's bike controls: Left is steer +1 from the bindings
      {"reverse_steering", "No", "1", menu(MENU_BIKE_SETUP, 23, "-1"), OwnBike::steer_left},
      {"sticky_dab", "No", "0", menu(MENU_BIKE_SETUP, 21, "1"), OwnBike::dab_after_tap},
      // The HUD and overlay
      {"draw_fps", "1", "1", option({"--draw-fps", "0"}, "0", console("/togglefps", "0")), [] { return num(draw_fps); }},
      {"draw_time", "1", "1", option({"--draw-time=0"}, "0", console("/toggletime", "0")),
       [] { return num(draw_time); }},
      {"draw_ping", "0", "0", option({"--draw-ping", "1"}, "1", console("/toggleping", "1")),
       [] { return num(draw_ping); }},
      {"message_lines", "2", "2", console("/messagelines 4", "4"), [] { return num(message_lines); }},
      // The frame loop
      {"spy", "1", "1", console("/togglespy", "0"), [] { return num(spy_mode); }},
      {"volume", "4", "4", menu(MENU_GRAPHICS, 15, "5"), [] { return num(settings.volume.value); }},
      {"xres", "800", "800", option({"--width", "1024"}, "1024"),
       [] { return num(cfg_xres); }},
      {"yres", "600", "600", option({"--height=768"}, "768"),
       [] { return num(cfg_yres); }},
      {"video_mode", "Windowed", "1", menu(MENU_GRAPHICS, 6, "0"), [] { return index_of(settings.video_mode); }},
      // The race set-up and the race menu's start
      {"track", "fixture", "fixture", config_only(), [] { return text(cfg_track_name); }},
      {"record", "Yes", "1", menu(MENU_NEW_RACE, 3, "0"), [] { return index_of(settings.record_demo); }},
      {"skill", "Amateur", "1", menu(MENU_NEW_RACE, 4, "2"), [] { return index_of(settings.robot_skill); }},
      {"minutes", "90", "60", menu(MENU_NEW_RACE, 5, "60"), [] { return num(settings.minutes.value); }},
      {"laps", "-3", "0", menu(MENU_NEW_RACE, 6, "1"), [] { return num(settings.laps.value); }},
      {"slot00", "Robot", "2", menu(MENU_NEW_RACE, 7, "3"), [] { return index_of(settings.gates[0]); }},
      {"slot39", "Human", "1", menu(MENU_NEW_RACE, 46, "2"), [] { return index_of(settings.gates[39]); }},
      {"time_trial_abort", "No", "0", menu(MENU_TIME_TRIAL, 4, "1"), [] { return index_of(settings.time_trial_abort); }},
      {"playback_mode", "Race Against", "1", config_only(), [] { return index_of(settings.playback_mode); }},
      // The network client
      {"server_name", "race.example", "race.example", config_only(), [] { return text(settings.server.text); }},
      {"server_name_hist03", "old.example", "old.example", config_only(), [] { return text(server_history[3]); }},
      // Graphics, computed once when the game starts
      {"ground_detail", "50", "0.0025", config_only(), [] { return num(gfx_ground_tolerance); }},
      {"ground_texture_detail", "7", "3", config_only(), [] { return num(gfx_ground_skip_levels); }},
      {"ground_texture_dim", "256x256", "256", config_only(), [] { return num(gfx_ground_texture_size); }},
      {"model_texture_detail", "6", "4", config_only(), [] { return num(setting_texture_skip); }},
      {"texture_compress", "Always", "2", config_only(), [] { return num(setting_texture_compress); }},
      {"roost_density", "500", "500", option({"--roostfrequency", "20"}, "20", menu(MENU_ADVANCED_GRAPHICS, 10, "510")),
       [] { return num(setting_roost_rate); }},
      {"reflections", "No", "0", menu(MENU_ADVANCED_GRAPHICS, 12, "1"), [] { return num(setting_reflections); }},
      // Read when the window opens
      {"ground_mipmaps", "No", "0", menu(MENU_ADVANCED_GRAPHICS, 4, "1"), [] { return index_of(settings.ground_mipmaps); }},
      {"use_shader", "No", "0", menu(MENU_ADVANCED_GRAPHICS, 7, "1"), [] { return index_of(settings.use_shader); }},
      {"render_texture", "Shaders/Copy", "3", menu(MENU_ADVANCED_GRAPHICS, 6, "4"), [] { return index_of(settings.render_texture); }},
      {"use_fbo", "No", "1", config_only(), [] { return index_of(settings.render_texture); }},
      // Read by the setup and the bike; the lean indicator by the HUD
      {"lean_indicator", "Yes", "1", menu(MENU_BIKE_SETUP, 24, "0"), [] { return index_of(bike_setup.lean_indicator); }},
      // The render statistics ("--draw-render-stats", "renderstats") and the
      // trackside director belong here once the HUD and the cameras read them.
      // Accepted and ignored
      {"ground_texture_distance", "5", "", config_only(), [] { return std::string(); }},
  };
  return table;
}

struct SettingsReach : SessionTest {
  std::unique_ptr<TempDir> dir;
  void SetUp() override {
    SessionTest::SetUp();
    main_loop = MainLoop{};
    main_loop.key_up = KEY_UP;
    main_loop.key_down = KEY_DOWN;
    main_loop.key_left = ui_key_left = KEY_LEFT_ARROW;
    main_loop.key_right = ui_key_right = KEY_RIGHT_ARROW;
    main_loop.key_enter = ui_key_enter = KEY_ENTER_CODE;
    main_loop.view = VIEW_RIDER;
    paused = 1;
    connect_address = nullptr;
    OwnBike::bike = bike_create("cr125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[0] = OwnBike::bike;
    rider_slots.kind[0] = RIDER_OWN;
    viewed_slot = 0;
    dir = std::make_unique<TempDir>();
  }
  void TearDown() override {
    menu_page = -1;
    paused = 0;
    main_loop = MainLoop{};
    free_bikes();
    settings_reset();
    settings_use_compatibility_preset();
    settings_apply_all();
    main_options_reset();
    view_no_sky = camera_print_orientation = 0;
    SessionTest::TearDown();
  }
  // What start-up does with the config before the window opens.
  void start_with_config(const std::string& lines, const std::vector<std::string>& option) {
    settings_reset();
    main_options_reset();
    settings_use_compatibility_preset();
    control_bindings[BIND_LEFT].key_code = KEY_STEER_LEFT;
    control_bindings[BIND_DAB].key_code = KEY_SIT_DAB;
    std::string path = dir->file("config");
    write_file(path, lines);
    cfg_read_file(path.c_str());
    settings_apply_all();
    if (option.empty()) return;
    std::vector<std::string> words{"brakkan"};
    words.insert(words.end(), option.begin(), option.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(cmdline_parse((int)words.size(), argv.data()), -1);
  }
};

TEST_F(SettingsReach, EverySettingReachesItsReaderByEveryPath) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.key);
    std::string line = std::string(r.key) + "=" + r.value + "\n";
    start_with_config(line, {});
    EXPECT_EQ(r.reader(), r.expect) << "from the config";
    if (r.path.page >= 0) {
      menu_open_page(r.path.page);
      menu_page_changed = 0;
      menu_hovered_item = r.path.item;
      menu_handle_key(KEY_RIGHT_ARROW);
      EXPECT_EQ(r.reader(), r.path.after_menu) << "after the menu item";
    }
    if (r.path.console) {
      start_with_config(line, {});
      console_execute(r.path.console);
      EXPECT_EQ(r.reader(), r.path.after_console) << "after " << r.path.console;
    }
    if (!r.path.option.empty()) {
      start_with_config(line, r.path.option);
      EXPECT_EQ(r.reader(), r.path.after_option) << "after " << r.path.option[0];
    }
  }
}

// The table of copies names only keys that the walk above covers.
TEST_F(SettingsReach, EveryCopiedSettingIsWalked) {
  ASSERT_GT(settings_applied_count(), 0);
  for (int i = 0; i < settings_applied_count(); i++) {
    const char* key = settings_applied_key(i);
    bool walked = false;
    for (const Row& r : rows()) walked = walked || std::string(r.key) == key;
    EXPECT_TRUE(walked) << key;
  }
  EXPECT_EQ(settings_applied_key(settings_applied_count()), nullptr);
}

// Options of their own (no config key): what the world reads.
TEST_F(SettingsReach, CommandLineOnlyOptionsReachTheWorld) {
  start_with_config("", {"--fugly", "--print-orientation"});
  EXPECT_EQ(view_no_sky, 1);
  EXPECT_EQ(camera_print_orientation, 1);
}

// Sticky sit/dab latches on each press and lets go on the next.
TEST_F(SettingsReach, StickySitDabTogglesOnEachPress) {
  start_with_config("sticky_dab=Yes\n", {});
  // Pressed, released, pressed, released, pressed.
  const float expected[] = {1, 1, 0, 0, 1};
  for (int step = 0; step < 5; step++) {
    OwnBike::tick(KEY_SIT_DAB, step % 2 == 0);
    EXPECT_EQ(OwnBike::bike->dab_input, expected[step]) << step;
  }
}

}  // namespace
