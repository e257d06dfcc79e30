// The bike setup: its widgets, the 53 "key=value" lines that carry it in the
// config and in setup files, the single stability level behind the fifteen
// advanced values, and its transfer onto a bike.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/con.h"
#include "core/vfs.h"
#include "shell/session_local.h"
#include "sim/bike.h"

// Keeps the player's bike options in one global set of UI widgets and moves them between text,
// widgets and a simulated bike. Parsing and writing both walk the same key table, which pairs each
// key with a kind and a widget, so a key added there works in both directions. setup_reset has to
// run before anything is parsed, because it gives the widgets their ranges, option lists and text
// buffers. Reading a file fills the widgets line by line, then copies them once onto the player's
// own bike if that is the one being viewed. Number parsing and printing follow the C locale, so
// the file routines hold a CLocale object while they work.
BikeSetup bike_setup;
// Nonzero makes setup_apply_to_bike send 0 for arcade physics. The widget keeps its own choice, so
// that choice is still what gets written to a file.
int32_t setup_no_arcade;
// Raised by setup_read_file once a file has been opened and read through, even if none of its
// lines matched a key.
int32_t rider_info_changed;

// The position here is the bike widget's index, and the text is what follows "bike=" in a file.
// Keep the order in step with bike_skin_prefixes; a renamed entry needs a line in
// bike_name_aliases for existing files to find it.
const char* const bike_choice_names[BIKE_CHOICE_COUNT] = {
    "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "350sxf(2013)",
    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "350sxf(2011)",
    "250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)", "250sxf(2013)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2009)", "crf250(2009)",
    "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
    "125sx", "cr125", "kx125", "rm125", "yz125", "rs50cr",
    "rs50kx", "rs50rm", "rs50yz",
};

// Parallel to bike_choice_names, one prefix per bike. Prefixes may repeat: entries 2 and 8, the
// 2013 and 2011 kx450f, share "kx450f-" and so list the same skins.
const char* const bike_skin_prefixes[BIKE_CHOICE_COUNT] = {
    "450sxfv2013-", "crf450v2013-", "kx450f-", "rmz450-", "yz450f-", "350sxfv2013-",
    "450sxf-", "crf450-", "kx450f-", "rmz450-", "yz450f-", "350sxf-",
    "250sx-", "cr250-", "kx250-", "rm250-", "yz250-", "250sxfv2013-",
    "crf250v2010-", "kx250fv2013-", "rmz250v2010-", "yz250fv2010-", "250sxf-", "crf250-",
    "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-", "rmz250-",
    "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-", "yz250f_se-",
    "125sx-", "cr125-", "kx125-", "rm125-", "yz125-", "cr125-",
    "kx125-", "rm125-", "yz125-",
};

namespace {

// The index is handed to the bike as a 0 or 1 flag, so "No" has to stay first.
const char* no_yes[] = {"No", "Yes"};
// The index goes unchanged to the brake assist setters, so the order is part of the meaning.
const char* brake_modes[] = {"Normal", "Antilock"};
const char* wheelie_modes[] = {"No", "Yes", "Front Only"};
// Parallel to wheelie_modes, because the menu order is not the bike's numbering: "Yes" at index 1
// sends 3 and "Front Only" at index 2 sends 2.
const int32_t wheelie_mode_values[] = {0, 3, 2};
const char* default_only[] = {"default"};

// Old model names the "bike" key still accepts.
const char* const bike_name_aliases[][2] = {
    {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};

// Stability tables at levels 0, 20, 40, 60, 80 and 100, in the order of the
// advanced sliders of BikeSetup.
const float stability_table[STABILITY_VALUES][6] = {
    {20, 20, 20, 20, 20, 20},        // Leveling
    {40, 50, 60, 70, 75, 80},        // Roll Damping
    {90, 45, 45, 40, 35, 35},        // Roll Limit Angle
    {0, 5, 10, 32, 32, 32},          // Roll Limit Factor
    {45, 45, 45, 45, 45, 45},        // Steering Damping
    {75, 75, 75, 75, 75, 75},        // Steering Strength
    {1, 1, 1, 1, 1, 0},              // Direct Steering
    {400, 400, 400, 400, 400, 400},  // Max Steering Force
    {40, 40, 40, 40, 40, 40},        // Slow Damping Speed
    {1, 1, 1.5f, 2, 2, 2},           // Slow Damping Factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f},  // Landing Damping Falloff
    {1, 1.5f, 2, 2, 2, 2},           // Landing Damping Factor
    {10, 10, 10, 10, 10, 10},        // Full Lock Speed
    {50, 50, 50, 50, 50, 50},        // Restricted Lock Speed
    {45, 15, 10, 5, 5, 5},           // Restricted Lock Angle
};

// Maps a row of stability_table to the live widget it sets. The order has to match the table's
// rows, not setup_keys, where max_steering_force comes before direct_steering. The index must lie
// in 0 to STABILITY_VALUES - 1.
UiSlider* advanced_sliders(int i) {
  BikeSetup& s = bike_setup;
  UiSlider* all[STABILITY_VALUES] = {
      &s.leveling, &s.roll_damping, &s.roll_limit_angle, &s.roll_limit_factor, &s.steering_damping,
      &s.steering_strength, &s.direct_steering, &s.max_steering_force, &s.slow_damping_speed,
      &s.slow_damping_factor, &s.land_damping_falloff, &s.land_damping_factor, &s.full_lock_speed,
      &s.restricted_lock_speed, &s.restricted_lock};
  return all[i];
}

// Decides how a key's target is cast: K_BIKE and K_CHOICE to UiChoice, K_TEXT to UiTextField,
// K_STABILITY and K_NUMBER to UiSlider. K_BIKE and K_STABILITY are separate kinds because setting
// them also changes other widgets.
enum SetupKind { K_BIKE, K_TEXT, K_CHOICE, K_STABILITY, K_NUMBER };

struct SetupKey {
  const char* key;
  SetupKind kind;
  // Untyped, so the compiler cannot catch a kind that disagrees with the widget; the two must be
  // changed together.
  void* target;
};

// The key table stores addresses of this global's members. They stay valid because setup_reset
// assigns new widgets in place.
BikeSetup& S = bike_setup;

// In the order they are written: "bike" before "bike_texture" and
// "stability" before the advanced values, so a written file reads back whole.
const SetupKey setup_keys[SETUP_KEY_COUNT] = {
    {"bike", K_BIKE, &S.bike},
    {"name", K_TEXT, &S.name},
    {"number", K_TEXT, &S.number},
    {"rider_texture", K_CHOICE, &S.rider_texture},
    {"head_texture", K_CHOICE, &S.head_texture},
    {"bike_texture", K_CHOICE, &S.bike_texture},
    {"wheel_texture", K_CHOICE, &S.wheel_texture},
    {"stability", K_STABILITY, &S.stability},
    {"leveling", K_NUMBER, &S.leveling},
    {"roll_damping", K_NUMBER, &S.roll_damping},
    {"roll_limit_angle", K_NUMBER, &S.roll_limit_angle},
    {"roll_limit_factor", K_NUMBER, &S.roll_limit_factor},
    {"steering_damping", K_NUMBER, &S.steering_damping},
    {"steering_strength", K_NUMBER, &S.steering_strength},
    {"max_steering_force", K_NUMBER, &S.max_steering_force},
    {"direct_steering", K_NUMBER, &S.direct_steering},
    {"slow_damping_speed", K_NUMBER, &S.slow_damping_speed},
    {"slow_damping_factor", K_NUMBER, &S.slow_damping_factor},
    {"land_damping_falloff", K_NUMBER, &S.land_damping_falloff},
    {"land_damping_factor", K_NUMBER, &S.land_damping_factor},
    {"full_lock_speed", K_NUMBER, &S.full_lock_speed},
    {"restricted_lock_speed", K_NUMBER, &S.restricted_lock_speed},
    {"restricted_lock", K_NUMBER, &S.restricted_lock},
    {"arcade", K_CHOICE, &S.arcade},
    {"front_brake", K_CHOICE, &S.front_brake},
    {"rear_brake", K_CHOICE, &S.rear_brake},
    {"stop_wheelies", K_CHOICE, &S.stop_wheelies},
    {"auto_shift", K_CHOICE, &S.auto_shift},
    {"auto_dab", K_CHOICE, &S.auto_dab},
    {"auto_align", K_CHOICE, &S.auto_align},
    {"sticky_dab", K_CHOICE, &S.sticky_dab},
    {"reverse_steering", K_CHOICE, &S.reverse_steering},
    {"lean_indicator", K_CHOICE, &S.lean_indicator},
    {"auto_clutch_rpms", K_NUMBER, &S.auto_clutch_rpms},
    {"brake_torque", K_NUMBER, &S.brake_torque},
    {"rear_brake_torque", K_NUMBER, &S.rear_brake_torque},
    {"max_dab_speed", K_NUMBER, &S.max_dab_speed},
    {"front_sprocket_adjustment", K_NUMBER, &S.front_sprocket},
    {"rear_sprocket_adjustment", K_NUMBER, &S.rear_sprocket},
    {"fork_compression_adjustment", K_NUMBER, &S.fork_compression},
    {"fork_rebound_adjustment", K_NUMBER, &S.fork_rebound},
    {"fork_spring_rate_adjustment", K_NUMBER, &S.fork_spring_rate},
    {"fork_preload_adjustment", K_NUMBER, &S.fork_preload},
    {"fork_oil_level_adjustment", K_NUMBER, &S.fork_oil_level},
    {"shock_compression_adjustment", K_NUMBER, &S.shock_compression},
    {"shock_rebound_adjustment", K_NUMBER, &S.shock_rebound},
    {"shock_spring_rate_adjustment", K_NUMBER, &S.shock_spring_rate},
    {"shock_preload_adjustment", K_NUMBER, &S.shock_preload},
    {"rider_yspring", K_NUMBER, &S.rider_yspring},
    {"rider_ydamping", K_NUMBER, &S.rider_ydamping},
    {"rider_zspring", K_NUMBER, &S.rider_zspring},
    {"rider_zdamping", K_NUMBER, &S.rider_zdamping},
    {"rider_mass_distribution", K_NUMBER, &S.rider_mass_distribution},
};

// Room for the 63 characters that setup_reset allows the name field, plus the terminator.
char name_text[64];
// Three characters plus the terminator, matching the limit of 3 given to the number field.
char number_text[4];

// Stores the options pointer without copying the array, so the array has to outlive the widget.
// Members not set here start at zero.
UiChoice choice(const char* name, const char** options, int32_t count, int32_t index) {
  UiChoice c = {};
  c.name = name;
  c.options = options;
  c.count = count;
  c.index = index;
  return c;
}

UiSlider slider(const char* name, double value, double step, double lo, double hi) {
  UiSlider s = {};
  s.name = name;
  s.value = value;
  s.step = step;
  s.minimum = lo;
  s.maximum = hi;
  return s;
}

// Guards the numeric keys: text such as "nan" or "1e999" is turned away and the slider keeps its
// value.
bool finite_number(const char* text) { return setup_is_number(text) != 0; }

// 2^(0.02 x - 1): 0.5 at 0, 1 at 50, 2 at 100.
float damping_multiplier(const UiSlider& s) { return (float)std::pow(2.0, 0.02 * s.value - 1.0); }

// Lists the skins of the chosen bike. The options point into the skin list's own storage, so this
// must run again whenever that list is rebuilt. The index returns to 0 because the old one
// referred to a name in the previous list.
void refresh_bike_skins(void) {
  SkinList* list = &skin_lists[SKIN_BIKE];
  skin_list_by_prefix(list, setup_bike_skin_prefix());
  S.bike_texture.options = (const char**)list->names.data;
  S.bike_texture.count = list->names.count;
  S.bike_texture.index = 0;
}

}  // namespace

// Accepts a finite number with optional blanks around it: "12 " passes, while "12x" and an empty
// text fail. strtod takes its decimal mark from the current locale, so "0.5" would fail under a
// locale that uses a comma.
int setup_is_number(const char* text) {
  char* end;
  double v = strtod(text, &end);
  // An unmoved end means no number was found. The finite test is needed because strtod also
  // accepts "inf" and "nan" and returns infinity on overflow.
  if (end == text || !std::isfinite(v)) return 0;
  while (*end == ' ' || *end == '\t') end++;
  return *end == 0;
}

// Replaces every widget, so all edits are lost and the graphics choices go back to the single
// "default" option. The bike's own skins are listed again when a "bike" key is parsed.
void setup_reset(void) {
  BikeSetup& s = bike_setup;
  s.bike = choice("Bike", (const char**)bike_choice_names, BIKE_CHOICE_COUNT, 0);
  strcpy(name_text, "Ned Roostwell");
  strcpy(number_text, "999");
  s.name = UiTextField{"Name", 63, name_text, 0, 1, {}};
  s.number = UiTextField{"Number", 3, number_text, 0, 0, {}};
  s.rider_texture = choice("Riding Gear", default_only, 1, 0);
  s.head_texture = choice("Helmet", default_only, 1, 0);
  s.bike_texture = choice("Bike Graphics", default_only, 1, 0);
  s.wheel_texture = choice("Wheel Graphics", default_only, 1, 0);
  // The fifteen sliders that follow start at the table's last column, the values for level 100.
  // Changing this start level means changing the call at the end too.
  s.stability = slider("Stability", 100, 1, 0, 100);
  s.leveling = slider("Leveling", 20, 1, 0, 100);
  s.roll_damping = slider("Roll Damping", 80, 1, 0, 100);
  s.roll_limit_angle = slider("Roll Limit Angle", 35, 1, 0, 180);
  s.roll_limit_factor = slider("Roll Limit Factor", 32, 1, 0, 64);
  s.steering_damping = slider("Steering Damping", 45, 1, 0, 100);
  s.steering_strength = slider("Steering Strength", 75, 1, 0, 100);
  s.max_steering_force = slider("Max Steering Force", 400, 5, 0, 1000);
  s.direct_steering = slider("Direct Steering", 0, 0.125, 0, 1);
  s.slow_damping_speed = slider("Slow Damping Speed", 40, 1, 0, 100);
  s.slow_damping_factor = slider("Slow Damping Factor", 2, 0.25, 1, 10);
  s.land_damping_falloff = slider("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
  s.land_damping_factor = slider("Landing Damping Factor", 2, 0.25, 1, 3);
  s.full_lock_speed = slider("Full Lock Speed", 10, 1, 1, 100);
  s.restricted_lock_speed = slider("Restricted Lock Speed", 50, 1, 1, 100);
  s.restricted_lock = slider("Restricted Lock Angle", 5, 0.125, 0, 45);
  s.arcade = choice("Arcade Physics", no_yes, 2, 1);
  s.front_brake = choice("Front Brake", brake_modes, 2, 1);
  s.rear_brake = choice("Rear Brake", brake_modes, 2, 0);
  s.stop_wheelies = choice("Stop Wheelies", wheelie_modes, 3, 0);
  s.auto_shift = choice("Automatic Shifting", no_yes, 2, 1);
  s.auto_dab = choice("Dab When Stopped", no_yes, 2, 1);
  s.auto_align = choice("Realign After Fall", no_yes, 2, 1);
  s.sticky_dab = choice("Sticky Sit/Dab", no_yes, 2, 0);
  s.reverse_steering = choice("Reversed Steering", no_yes, 2, 1);
  s.lean_indicator = choice("Lean Indicator", no_yes, 2, 1);
  s.auto_clutch_rpms = slider("Auto Clutch RPMs", 5000, 100, 0, 5000);
  s.brake_torque = slider("Braking Torque (Front)", 250, 10, 0, 500);
  s.rear_brake_torque = slider("Braking Torque (Rear)", 250, 10, 0, 500);
  s.max_dab_speed = slider("Max Dab Speed (MPH)", 20, 1, 5, 60);
  s.front_sprocket = slider("Countershaft Sprocket", 0, 1, -2, 2);
  s.rear_sprocket = slider("Rear Sprocket", 0, 1, -2, 2);
  // For damping sliders 50 is neutral, giving a multiplier of 1; for the spring, preload and oil
  // sliders it becomes 0.5.
  s.fork_compression = slider("Fork Compression Damping", 50, 1, 0, 100);
  s.fork_rebound = slider("Fork Rebound Damping", 50, 1, 0, 100);
  s.fork_spring_rate = slider("Fork Spring Rate", 50, 1, 0, 100);
  s.fork_preload = slider("Fork Preload", 50, 1, 0, 100);
  s.fork_oil_level = slider("Fork Oil Level", 50, 1, 0, 100);
  s.shock_compression = slider("Shock Compression Damping", 50, 1, 0, 100);
  s.shock_rebound = slider("Shock Rebound Damping", 50, 1, 0, 100);
  s.shock_spring_rate = slider("Shock Spring Rate", 50, 1, 0, 100);
  s.shock_preload = slider("Shock Preload", 50, 1, 0, 100);
  s.rider_yspring = slider("Rider Vertical Spring", 50, 1, 0, 100);
  s.rider_ydamping = slider("Rider Vertical Damping", 50, 1, 0, 100);
  s.rider_zspring = slider("Rider Forward Spring", 50, 1, 0, 100);
  s.rider_zdamping = slider("Rider Forward Damping", 50, 1, 0, 100);
  s.rider_mass_distribution = slider("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);
  setup_stability_from_level(100);
}

// An index outside the list falls back to the first bike's prefix instead of reading past the
// array.
const char* setup_bike_skin_prefix(void) {
  int32_t i = bike_setup.bike.index;
  return bike_skin_prefixes[i >= 0 && i < BIKE_CHOICE_COUNT ? i : 0];
}

// Overwrites all fifteen advanced values, including ones set by hand, by interpolating between
// neighbouring table columns. Level 50 gives s = 2.5, so column 2 and fraction 0.5; Roll Limit
// Factor then lies halfway between 10 and 32, at 21.
void setup_stability_from_level(int32_t level) {
  // Columns are 20 levels apart, so this is level / 20. The clamps below hold levels under 0 or
  // over 100 at the end columns.
  float s = (float)(level * 5 * 0.01);
  if (s < 0) s = 0;
  if (s > 5) s = 5;
  int i = (int)s;
  // At level 100 s is 5, and column i + 1 would lie outside the table. Holding i at 4 makes the
  // fraction 1, which yields the last column exactly.
  if (i > 4) i = 4;
  float f = s - (float)i;
  for (int k = 0; k < STABILITY_VALUES; k++) {
    const float* t = stability_table[k];
    advanced_sliders(k)->value = t[i] + (t[i + 1] - t[i]) * f;
  }
}

// Returns 1 when the key is known, even if its value was refused, and 0 only for an unknown key.
// Keys match exactly, including case and spaces.
int setup_parse_key(const char* key, const char* value) {
  for (const SetupKey& k : setup_keys) {
    if (strcmp(key, k.key) != 0) continue;
    switch (k.kind) {
      case K_BIKE: {
        const char* name = value;
        // An old name is swapped before the lookup, so "crf250" selects "crf250(2008)".
        for (const auto& alias : bike_name_aliases)
          if (strcmp(value, alias[0]) == 0) name = alias[1];
        ui_choice_set_by_name(&bike_setup.bike, name);
        // Runs for every "bike" key, so a bike_texture chosen earlier is reset.
        refresh_bike_skins();
        break;
      }
      case K_TEXT: ui_text_set((UiTextField*)k.target, value); break;
      // The value is looked up among the widget's current options, so for bike_texture the result
      // depends on the bike already selected.
      case K_CHOICE: ui_choice_set_by_name((UiChoice*)k.target, value); break;
      case K_STABILITY:
        // The advanced values are recomputed only when the slider accepted the text. The level is
        // read back from the slider, and the cast drops any fraction.
        if (finite_number(value) && ui_slider_set_from_text((UiSlider*)k.target, value))
          setup_stability_from_level((int32_t)bike_setup.stability.value);
        break;
      case K_NUMBER:
        if (finite_number(value)) ui_slider_set_from_text((UiSlider*)k.target, value);
        break;
    }
    return 1;
  }
  return 0;
}

// Carries on after a failed line and returns 0 if any line failed. The caller should hold the C
// locale so that numbers are written with a decimal point.
int setup_write(VfsFile* file) {
  int ok = 1;
  for (const SetupKey& k : setup_keys) {
    int n;
    switch (k.kind) {
      case K_BIKE:
      case K_CHOICE: {
        const UiChoice* c = (const UiChoice*)k.target;
        // Writes the option's text, not its index, so files survive a reordered list. A bad index
        // or a null option leaves nothing after the "=".
        const char* text = c->index >= 0 && c->index < c->count && c->options[c->index] ? c->options[c->index] : "";
        n = vfs_printf(file, "%s=%s\n", k.key, text);
        break;
      }
      case K_TEXT: n = vfs_printf(file, "%s=%s\n", k.key, ((const UiTextField*)k.target)->text); break;
      // Covers K_STABILITY and K_NUMBER, both sliders. Six decimals are enough for the finest
      // slider step: 0.0625 is written as 0.062500.
      default: n = vfs_printf(file, "%s=%f\n", k.key, ((const UiSlider*)k.target)->value); break;
    }
    if (n < 0) ok = 0;
  }
  return ok;
}

// Copies the widgets without changing them. The stability level is not sent, only the fifteen
// values it produced; name, number, textures, sticky_dab, reverse_steering and lean_indicator are
// not sent either.
void setup_apply_to_bike(BikeRecord* bike) {
  const BikeSetup& s = bike_setup;
  // Angles are edited in degrees but passed in radians: a Roll Limit Angle of 35 becomes about
  // 0.611.
  const float deg = 0.017453292519943295f;
  bike_set_leveling(bike, (float)s.leveling.value);
  bike_set_roll_damping(bike, (float)s.roll_damping.value);
  bike_set_roll_limit_angle(bike, (float)s.roll_limit_angle.value * deg);
  bike_set_roll_limit_factor(bike, (float)s.roll_limit_factor.value);
  bike_set_steering_damping(bike, (float)s.steering_damping.value);
  bike_set_steering_strength(bike, (float)s.steering_strength.value);
  bike_set_max_steering_force(bike, (float)s.max_steering_force.value);
  bike_set_arcade(bike, setup_no_arcade ? 0 : s.arcade.index);
  bike_set_front_brake_assist(bike, s.front_brake.index);
  bike_set_rear_brake_assist(bike, s.rear_brake.index);
  int32_t w = s.stop_wheelies.index;
  // Translates the menu index to the bike's number; an index out of range counts as "No".
  bike_set_stop_wheelies(bike, wheelie_mode_values[w >= 0 && w < 3 ? w : 0]);
  bike_set_auto_shift(bike, s.auto_shift.index);
  bike_set_auto_dab(bike, s.auto_dab.index);
  bike_set_auto_align(bike, s.auto_align.index);
  bike_set_direct_steering(bike, (float)s.direct_steering.value);
  bike_set_slow_damping_speed(bike, (float)s.slow_damping_speed.value);
  bike_set_slow_damping_factor(bike, (float)s.slow_damping_factor.value);
  bike_set_land_damping_falloff(bike, (float)s.land_damping_falloff.value);
  bike_set_land_damping_factor(bike, (float)s.land_damping_factor.value);
  bike_set_full_lock_speed(bike, (float)s.full_lock_speed.value);
  bike_set_restricted_lock_speed(bike, (float)s.restricted_lock_speed.value);
  bike_set_restricted_lock(bike, (float)s.restricted_lock.value * deg);
  bike_set_auto_clutch_rpms(bike, (float)s.auto_clutch_rpms.value);
  bike_set_brake_torque(bike, (float)s.brake_torque.value);
  bike_set_rear_brake_torque(bike, (float)s.rear_brake_torque.value);
  // The default of 20 becomes about 29.33.
  bike_set_max_dab_speed(bike, (float)(s.max_dab_speed.value * 1.4666666666666666));  // mph to ft/s
  bike_set_sprockets(bike, (float)s.front_sprocket.value, (float)s.rear_sprocket.value);
  // Only compression and rebound use the exponential curve; the other sliders scale linearly from
  // 0..100 to 0..1.
  bike_set_fork(bike, damping_multiplier(s.fork_compression), damping_multiplier(s.fork_rebound),
                (float)(s.fork_spring_rate.value * 0.01), (float)(s.fork_preload.value * 0.01),
                (float)(s.fork_oil_level.value * 0.01));
  bike_set_shock(bike, damping_multiplier(s.shock_compression), damping_multiplier(s.shock_rebound),
                 (float)(s.shock_spring_rate.value * 0.01), (float)(s.shock_preload.value * 0.01));
  bike_set_rider_springs(bike, (float)(s.rider_yspring.value * 0.01), (float)(s.rider_zspring.value * 0.01));
  bike_set_rider_dampers(bike, (float)(s.rider_ydamping.value * 0.01), (float)(s.rider_zdamping.value * 0.01));
  bike_set_rider_mass_distribution(bike, (float)s.rider_mass_distribution.value);
}

// Null unless the viewed slot holds the player's own rider. The stored pointer itself is returned
// untested, so callers check the result.
BikeRecord* setup_own_bike(void) {
  // The range test has to come before viewed_slot is used as an index.
  if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
  if (rider_slots.kind[viewed_slot] != RIDER_OWN) return nullptr;
  return rider_slots.bike[viewed_slot];
}

// Changes only the widgets whose keys appear in the file; the rest keep their values. Returns 0
// only when the file cannot be opened.
int setup_read_file(const char* name) {
  char path[1024];
  // The name is cut at 900 characters, which with the prefix fits the buffer.
  snprintf(path, sizeof path, "@setups/%.900s", name);
  VfsFile* f = vfs_open(path, "rb");
  if (!f) {
    con_printf("Can't read setup \"%.900s\"\n", name);
    return 0;
  }
  // Stays in scope for the whole loop, since the number keys are read with strtod.
  CLocale c_locale;
  char line[1024];
  while (vfs_gets(f, line, sizeof line)) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // Splits at the first "=", so a value may itself contain one. Lines without any, such as blank
    // ones, are skipped.
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    // The result is ignored, so unknown keys pass without a message.
    setup_parse_key(line, eq + 1);
  }
  vfs_close(f);
  rider_info_changed = 1;
  // Done once after the loop, so the bike receives the finished set. With no own bike in view, the
  // values simply wait in the widgets.
  if (BikeRecord* bike = setup_own_bike()) setup_apply_to_bike(bike);
  return 1;
}

// Opens a save, writes every key, then either closes or discards it, so each path after a
// successful open ends the save exactly once.
int setup_write_file(const char* name) {
  char path[1024];
  snprintf(path, sizeof path, "@setups/%.900s", name);
  VfsSave save;
  if (!vfs_save_open(&save, path)) return 0;
  int ok;
  {
    // The inner block ends this object's life before the save is closed or a message printed.
    CLocale c_locale;
    ok = setup_write(save.file);
  }
  if (!ok) {
    // A single failed line drops the whole save, so an incomplete setup is not kept.
    vfs_save_discard(&save);
    con_printf("Can't write setup \"%.900s\"\n", name);
    return 0;
  }
  // Closing can fail too, so its result is the one returned.
  return vfs_save_close(&save);
}
