// The bike setup: the stability levels, the setup keys and files, and the
// transfer onto a bike.
#include <cmath>
#include <string>
#include <vector>

#include "core/vfs.h"
#include "shell/cfg.h"
#include "session_test_util.h"
#include "sim/bike.h"

namespace {

using SetupCfg = SessionTest;

// Labels for failure messages only. The order has to match advanced_values() and the columns of
// the expected tables, since all three are walked with one index; a swapped pair would blame the
// wrong value.
const char* const advanced_names[STABILITY_VALUES] = {
    "Leveling", "Roll Damping", "Roll Limit Angle", "Roll Limit Factor", "Steering Damping",
    "Steering Strength", "Direct Steering", "Max Steering Force", "Slow Damping Speed", "Slow Damping Factor",
    "Landing Damping Falloff", "Landing Damping Factor", "Full Lock Speed", "Restricted Lock Speed",
    "Restricted Lock Angle"};

// Copies the fifteen numbers out of the global bike_setup, so a returned vector is a snapshot that
// later key changes don't touch. The tests rely on this to compare the state before and after a
// parse.
std::vector<double> advanced_values() {
  BikeSetup& s = bike_setup;
  return {s.leveling.value, s.roll_damping.value, s.roll_limit_angle.value, s.roll_limit_factor.value,
          s.steering_damping.value, s.steering_strength.value, s.direct_steering.value,
          s.max_steering_force.value, s.slow_damping_speed.value, s.slow_damping_factor.value,
          s.land_damping_falloff.value, s.land_damping_factor.value, s.full_lock_speed.value,
          s.restricted_lock_speed.value, s.restricted_lock.value};
}

TEST_F(SetupCfg, StabilityLevelsSetTheAdvancedValues) {
  struct Case {
    int32_t level;
    double expected[STABILITY_VALUES];
  };
  // Columns follow advanced_names, with angles in degrees. Some hold at every level listed, such
  // as Leveling at 20; others move, such as Roll Damping from 40 at level 0 through 65 at 50 to 80
  // at 100. Direct Steering stays at 1 up to level 50, then reads 0.5 at 90 and 0 at 100.
  const Case cases[] = {
      {0, {20, 40, 90, 0, 45, 75, 1, 400, 40, 1, 0, 1, 10, 50, 45}},
      {20, {20, 50, 45, 5, 45, 75, 1, 400, 40, 1, 0.125, 1.5, 10, 50, 15}},
      {50, {20, 65, 42.5, 21, 45, 75, 1, 400, 40, 1.75, 0.25, 2, 10, 50, 7.5}},
      {90, {20, 77.5, 35, 32, 45, 75, 0.5, 400, 40, 2, 0.25, 2, 10, 50, 5}},
      {100, {20, 80, 35, 32, 45, 75, 0, 400, 40, 2, 0.25, 2, 10, 50, 5}},
  };
  for (const Case& c : cases) {
    setup_stability_from_level(c.level);
    std::vector<double> got = advanced_values();
    for (int i = 0; i < STABILITY_VALUES; i++)
      EXPECT_NEAR(got[i], c.expected[i], 1e-4) << "level " << c.level << " " << advanced_names[i];
  }
}

TEST_F(SetupCfg, StabilityKeyTruncatesAndOverridesEarlierAdvancedKeys) {
  setup_stability_from_level(99);
  std::vector<double> at99 = advanced_values();
  // Moving on to 100 first makes the next parse prove something: if "99.9" were ignored or rounded
  // up, the values would stay at level 100 and differ from at99.
  setup_stability_from_level(100);
  EXPECT_EQ(setup_parse_key("stability", "99.9"), 1);
  EXPECT_EQ(advanced_values(), at99);
  // A hand-tuned value after the level survives; one before it is lost.
  setup_parse_key("roll_damping", "12");
  EXPECT_EQ(bike_setup.roll_damping.value, 12);
  setup_parse_key("stability", "100");
  EXPECT_EQ(bike_setup.roll_damping.value, 80);
}

TEST_F(SetupCfg, NumbersThatDoNotReadKeepTheOldValue) {
  const char* bad[] = {"fast", "nan", "inf", "-inf", "", "12abc"};
  for (const char* value : bad) {
    // Both keys are set afresh for each bad text, so a value wrongly accepted in one pass can't
    // carry over into the next.
    setup_parse_key("stability", "50");
    setup_parse_key("max_dab_speed", "33");
    std::vector<double> before = advanced_values();
    // The result 1 says that the key is known, not that its value was taken; an unknown key gives
    // 0, as checked below.
    EXPECT_EQ(setup_parse_key("stability", value), 1) << value;
    EXPECT_EQ(setup_parse_key("max_dab_speed", value), 1) << value;
    EXPECT_EQ(bike_setup.stability.value, 50) << value;
    EXPECT_EQ(bike_setup.max_dab_speed.value, 33) << value;
    EXPECT_EQ(advanced_values(), before) << value;
  }
  // Out of range is clamped, unknown keys change nothing.
  setup_parse_key("roll_damping", "500");
  EXPECT_EQ(bike_setup.roll_damping.value, 100);
  setup_parse_key("rider_mass_distribution", "0");
  EXPECT_NEAR(bike_setup.rider_mass_distribution.value, 0.33, 1e-6);
  EXPECT_EQ(setup_parse_key("xres", "640"), 0);
  // Key names are case-sensitive: "bike" is a key, "Bike" is not.
  EXPECT_EQ(setup_parse_key("Bike", "kx125"), 0);
}

TEST_F(SetupCfg, ConfigFileCarriesTheSetupAndKeepsValuesThatAreNotNumbers) {
  // Order matters here. Level 50 puts roll damping at 65, which the "nan" line must then leave
  // alone, and the bike comes before its texture because choosing a bike resets the skin.
  home.write("cfgtest", "stability=50\nroll_damping=nan\nbike=kx250f\nbike_texture=alt3\nfov=inf\nfov=bad\n");
  settings_reset();
  skin_lists_build();
  double fov = settings.fov.value;
  // With the default already at its maximum, an "inf" clamped to that maximum would go unnoticed
  // by the fov check below.
  ASSERT_GT(settings.fov.maximum, fov);
  cfg_read_file("@cfgtest");
  EXPECT_EQ(bike_setup.stability.value, 50);
  EXPECT_EQ(bike_setup.roll_damping.value, 65);
  EXPECT_STREQ(bike_choice_names[bike_setup.bike.index], "kx250f(2008)");
  EXPECT_EQ(bike_setup.bike_texture.index, 3);
  EXPECT_EQ(settings.fov.value, fov);
  // Blanks on either side and exponents are accepted; a hex prefix without digits is not a number.
  EXPECT_TRUE(setup_is_number(" 12.5"));
  EXPECT_TRUE(setup_is_number("-3e2 "));
  EXPECT_FALSE(setup_is_number("0x"));
}

TEST_F(SetupCfg, OldBikeNameSelectsItsModelAndSkins) {
  setup_parse_key("bike_texture", "alt1");  // not in the default model's list... yet
  EXPECT_EQ(setup_parse_key("bike", "kx250f"), 1);
  EXPECT_STREQ(bike_choice_names[bike_setup.bike.index], "kx250f(2008)");
  EXPECT_STREQ(setup_bike_skin_prefix(), "kx250f-");
  // Asserted rather than expected, because options[3] is read below and needs four entries.
  ASSERT_EQ(bike_setup.bike_texture.count, 4);
  EXPECT_EQ(bike_setup.bike_texture.index, 0);
  EXPECT_STREQ(bike_setup.bike_texture.options[3], "alt3");
  setup_parse_key("bike_texture", "alt2");
  EXPECT_EQ(bike_setup.bike_texture.index, 2);
  // A name of no model keeps the model but resets its skin.
  setup_parse_key("bike", "moped");
  EXPECT_STREQ(bike_choice_names[bike_setup.bike.index], "kx250f(2008)");
  EXPECT_EQ(bike_setup.bike_texture.index, 0);
  setup_parse_key("rider_texture", "nosuch");
  EXPECT_EQ(bike_setup.rider_texture.index, 0);
}

TEST_F(SetupCfg, SetupFilesRoundTrip) {
  // A shipped file reads and writes back byte for byte.
  for (const char* name : {"steady", "loose"}) {
    // Starting from the defaults keeps values of the previous file from filling in for a key that
    // this one fails to set.
    setup_reset();
    skin_lists_build();
    ASSERT_EQ(setup_read_file(name), 1) << name;
    ASSERT_EQ(setup_write_file("copy"), 1);
    std::string shipped = read_file(std::string(BRAKKAN_SOURCE_DIR) + "/data/setups/" + name);
    EXPECT_EQ(home.read("setups/copy"), shipped) << name;
  }
  // The loop ended on "loose", so its values are still loaded.
  EXPECT_STREQ(bike_setup.name.text, "Loose Lou");
  EXPECT_EQ(bike_setup.stability.value, 20);
  EXPECT_STREQ(bike_setup.stop_wheelies.options[bike_setup.stop_wheelies.index], "Front Only");
  // Every key comes back after a change of all of them.
  setup_parse_key("name", "A rider whose name is far too long to keep in sixty-three characters, cut");
  // Only the first three characters of the number are kept, giving "123".
  setup_parse_key("number", "12345");
  // 7.375 is exact in binary, so it can be compared for equality after the trip through text. It
  // also differs from the 15 that level 20 sets, so it survives reading only if the stability line
  // comes before it in the file.
  setup_parse_key("restricted_lock", "7.375");
  ASSERT_EQ(setup_write_file("mine"), 1);
  std::string first = home.read("setups/mine");
  // Without this reset the checks would pass on values still in memory, even if the file had lost
  // them.
  setup_reset();
  skin_lists_build();
  ASSERT_EQ(setup_read_file("mine"), 1);
  EXPECT_EQ(strlen(bike_setup.name.text), 63u);
  EXPECT_STREQ(bike_setup.number.text, "123");
  EXPECT_EQ(bike_setup.restricted_lock.value, 7.375);
  // Writing what was just read must give the same text, which covers the keys not checked one by
  // one.
  ASSERT_EQ(setup_write_file("again"), 1);
  EXPECT_EQ(home.read("setups/again"), first);
  int lines = 0;
  // One newline per key, the last line included.
  for (char c : first) lines += c == '\n';
  EXPECT_EQ(lines, SETUP_KEY_COUNT);
  EXPECT_EQ(setup_read_file("missing"), 0);
}

TEST_F(SetupCfg, ApplyHandsTheSetupToTheBike) {
  BikeRecord* bike = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike, nullptr);
  setup_parse_key("stability", "50");
  setup_parse_key("max_dab_speed", "30");
  setup_parse_key("stop_wheelies", "Front Only");
  setup_parse_key("front_brake", "Normal");
  setup_parse_key("auto_shift", "No");
  setup_parse_key("brake_torque", "120");
  // This global overrides the arcade choice while applying. It is cleared straight after, both for
  // the second apply below and for later tests.
  setup_no_arcade = 1;
  setup_apply_to_bike(bike);
  setup_no_arcade = 0;
  EXPECT_NEAR(bike_get_roll_damping(bike), 65, 1e-4);
  // The setup holds degrees and the bike radians: 42.5 becomes about 0.742.
  EXPECT_NEAR(bike_get_roll_limit_angle(bike), 42.5 * M_PI / 180, 1e-5);
  EXPECT_NEAR(bike_get_restricted_lock(bike), 7.5 * M_PI / 180, 1e-5);
  EXPECT_NEAR(bike_get_slow_damping_factor(bike), 1.75, 1e-5);
  EXPECT_NEAR(bike_get_max_dab_speed(bike), 44, 1e-4);  // 30 mph in ft/s
  EXPECT_NEAR(bike_get_brake_torque(bike), 120, 1e-4);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 2);
  EXPECT_EQ(bike_get_front_brake_assist(bike), 0);
  EXPECT_EQ(bike_get_auto_shift(bike), 0);
  EXPECT_EQ(bike_get_arcade(bike), 0);  // "Yes", but the server said no
  // The same setup applied with the override cleared turns arcade on, so the refusal above did not
  // alter the stored choice.
  setup_apply_to_bike(bike);
  EXPECT_EQ(bike_get_arcade(bike), 1);
  bike_free(bike);
}

}  // namespace
