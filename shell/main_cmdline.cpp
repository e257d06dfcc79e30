// The command line: one ordered chain of option tests, repeated until no
// word is left. Errors go to standard error (and the log) before any window
// exists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/shell_local.h"
#include "view/view.h"
#include "sim/race.h"

// Turns the command line into settings. A cursor over the argument words is offered to one option
// test after another, and the test that fits takes its word, and its value if it has one, off the
// front. Results go partly into main_options and partly straight into globals, so a later option
// overwrites what an earlier one set. main_options_reset fills in the defaults that cmdline_parse
// then changes, so it has to run first. A word that no test takes is either a bad option or the
// single demo file.
MainOptions main_options;

// Everything not named here becomes zero or null. Only main_options is reset: the globals that
// cmdline_parse also writes, such as cfg_xres or setting_learn, keep their values.
void main_options_reset(void) {
  main_options = MainOptions{};
  main_options.pause_notice = 1;
  main_options.hud = 1;
  main_options.depth = 16;
  main_options.chase_center[0] = 0.0f;
  main_options.chase_center[1] = 2.52f;
  main_options.chase_center[2] = 0.52f;
}

// Tests only the front word and returns 1 once it has consumed it. A null value pointer marks a
// plain flag, which must match exactly; otherwise both "--width 800" and "--width=800" give "800".
// After a "--" no option matches any more.
int32_t cmdline_match_option(CmdlineCursor* cursor, const char* name, const char** value) {
  if (cursor->count <= 0 || cursor->dashdash) return 0;
  const char* word = cursor->words[0];
  if (!value) {
    if (strcmp(word, name) != 0) return 0;
    cursor->count--;
    cursor->words++;
    return 1;
  }
  // Plain flags never get here, so the first test that wants a value takes the "--". It returns 0
  // although the cursor has moved; the rest of the chain then fails on dashdash and the next word
  // reaches the last branch as a file name.
  if (strcmp(word, "--") == 0) {
    cursor->dashdash = 1;
    cursor->count--;
    cursor->words++;
    return 0;
  }
  if (strcmp(word, name) == 0) {
    // The option is the last word, so it matches with a null value, and each caller has to cope
    // with null.
    if (cursor->count == 1) {
      *value = nullptr;
      cursor->count--;
      cursor->words++;
      return 1;
    }
    *value = cursor->words[1];
    cursor->count -= 2;
    cursor->words += 2;
    return 1;
  }
  // The character after the name must be '=', so "--detail" does not take a longer word that
  // merely starts the same way. "--track=" yields an empty string, not null.
  size_t n = strlen(name);
  if (strncmp(word, name, n) == 0 && word[n] == '=') {
    *value = word + n + 1;
    cursor->count--;
    cursor->words++;
    return 1;
  }
  return 0;
}

namespace {

// A number that must convert: the option's own message and status 1 otherwise.
// Read wide: a value beyond the int range is its nearest end, never wrapped.
bool read_int(const char* value, const char* option, int32_t* out) {
  if (!cfg_parse_int(value, INT32_MIN, INT32_MAX, out)) {
    main_report("Bad arg for %s\n", option);
    return false;
  }
  return true;
}

// "nan" and "inf" convert but are no usable number: they count as none.
bool read_real(const char* value, const char* option, double* out) {
  // Text after the number is ignored, so "2.5x" reads as 2.5. On failure the caller's number stays
  // untouched.
  float v;
  if (!value || sscanf(value, "%f", &v) != 1 || !std::isfinite(v)) {
    main_report("Bad arg for %s\n", option);
    return false;
  }
  *out = v;
  return true;
}

// Options without a message keep their setting when the value gives no number.
void read_int_unchecked(const char* value, int32_t* out) {
  cfg_parse_int(value, INT32_MIN, INT32_MAX, out);
}

template <typename T>
T clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Returns 1 after a reported error, 0 when the run should end without one, and -1 when every word
// was read and start-up may go on. Text values are kept as pointers into argv, not copied, so argv
// must outlive their use.
int cmdline_parse(int argc, char** argv) {
  CmdlineCursor c{argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, 0};
  MainOptions& o = main_options;
  const char* v = nullptr;
  int32_t i = 0;
  double d = 0.0;
  // Each pass removes at least one word, which is what ends the loop.
  while (c.count > 0) {
    if (cmdline_match_option(&c, "--fugly", nullptr)) setting_fugly = view_no_sky = 1;
    else if (cmdline_match_option(&c, "--nosound", nullptr)) o.nosound = 1;
    else if (cmdline_match_option(&c, "--novertexarrays", nullptr)) setting_no_vertex_arrays = 1;
    else if (cmdline_match_option(&c, "--learn", nullptr)) setting_learn = 1;
    else if (cmdline_match_option(&c, "--nolearn", nullptr)) setting_learn = 0;
    else if (cmdline_match_option(&c, "--nommx", nullptr)) o.nommx = 1;
    else if (cmdline_match_option(&c, "--debug", nullptr)) setting_verbosity = 1;
    else if (cmdline_match_option(&c, "--super-debug", nullptr)) setting_verbosity = 2;
    else if (cmdline_match_option(&c, "--practice", nullptr)) setting_practice = 1;
    else if (cmdline_match_option(&c, "--warp", nullptr)) o.warp = 1;
    else if (cmdline_match_option(&c, "--texture-detail", &v)) {
      if (!read_int(v, "--texture-detail", &i)) return 1;
      // Sets both levels, so order matters: "--texture-detail 3 --ground-texture-detail 1" gives 3
      // and 1, while the reverse order gives 3 and 3.
      setting_texture_skip = gfx_ground_skip_levels = clamp(i, 0, 4);
    } else if (cmdline_match_option(&c, "--ground-texture-detail", &v)) {
      if (!read_int(v, "--ground-texture-detail", &i)) return 1;
      gfx_ground_skip_levels = clamp(i, 0, 4);
    } else if (cmdline_match_option(&c, "--roostfrequency", &v)) {
      if (!read_int(v, "--roostfrequency", &i)) return 1;
      setting_roost_rate = clamp(i, 0, 1000);
    } else if (cmdline_match_option(&c, "--erode", &v)) {
      if (!read_real(v, "--erode", &d)) return 1;
      setting_erode = (float)clamp(d, 0.0, 100.0);
    } else if (cmdline_match_option(&c, "--detail", &v)) {
      if (!read_real(v, "--detail", &d)) return 1;
      // The tolerance divides the level-of-detail error: none at or below 0.
      if (d <= 0.0) {
        main_report("Bad arg for --detail\n");
        return 1;
      }
      gfx_ground_tolerance = (float)d;
    } else if (cmdline_match_option(&c, "--max-detail-distance", &v)) {
      if (!read_real(v, "--max-detail-distance", &d)) return 1;
      o.max_detail_distance = d;
    } else if (cmdline_match_option(&c, "--lod-scale", &v)) {
      if (!read_real(v, "--lod-scale", &d)) return 1;
      // The lower bound keeps the scale above zero, even for 0 or a negative argument.
      setting_model_lod_scale = (float)clamp(d, 0.000001, 1000000.0);
    } else if (cmdline_match_option(&c, "--lod-bias", &v)) {
      if (!read_real(v, "--lod-bias", &d)) return 1;
      setting_model_lod_bias = (float)d;
    } else if (cmdline_match_option(&c, "--lock-fps", &v)) {
      if (!read_real(v, "--lock-fps", &d)) return 1;
      // 0 or less is off; a rate the loop cannot keep is its nearest limit.
      if (d > 0 && (d < LOCK_FPS_MIN || d > LOCK_FPS_MAX)) {
        double kept = d < LOCK_FPS_MIN ? LOCK_FPS_MIN : LOCK_FPS_MAX;
        main_report("--lock-fps %g is out of range (%g to %g frames a second): using %g\n", d, LOCK_FPS_MIN,
                    LOCK_FPS_MAX, kept);
        d = kept;
      }
      o.lock_fps = d;
    } else if (cmdline_match_option(&c, "--fake-lag", &v)) {
      if (!read_real(v, "--fake-lag", &d)) return 1;
      // Given in milliseconds and kept in seconds: 250 becomes 0.25, and anything above 1000
      // becomes 1.
      fake_lag = (float)clamp(d * 0.001, 0.0, 1.0);
    } else if (cmdline_match_option(&c, "--fake-loss", &v)) {
      if (!read_int(v, "--fake-loss", &i)) return 1;
      fake_loss = clamp(i, 0, 100);
    } else if (cmdline_match_option(&c, "--record-audio", &v)) {
      o.record_audio = v;
    } else if (cmdline_match_option(&c, "--record-video", nullptr)) {
      o.record_video = 1;
    } else if (cmdline_match_option(&c, "--rotate-lineup", &v)) {
      read_int_unchecked(v, &rotate_lineup);
    } else if (cmdline_match_option(&c, "--editor", nullptr)) {
      setting_editor = 1;
    } else if (cmdline_match_option(&c, "--hidden-pause", nullptr)) {
      o.pause_notice = 0;
    } else if (cmdline_match_option(&c, "--hidden-hud", nullptr)) {
      o.hud = 0;
    } else if (cmdline_match_option(&c, "--bikes", &v)) {
      // The value is still consumed; otherwise the number after "--bikes" would be taken for a
      // demo file.
      main_report("--bikes doesn't do anything anymore\n");
    } else if (cmdline_match_option(&c, "--width", &v)) {
      // Start-up checks the size against the display before it opens.
      if (cfg_parse_int(v, INT32_MIN, INT32_MAX, &cfg_xres)) o.size_given = 1;
    } else if (cmdline_match_option(&c, "--height", &v)) {
      if (cfg_parse_int(v, INT32_MIN, INT32_MAX, &cfg_yres)) o.size_given = 1;
    } else if (cmdline_match_option(&c, "--depth", &v)) {
      read_int_unchecked(v, &o.depth);
    } else if (cmdline_match_option(&c, "--draw-fps", &v)) {
      read_int_unchecked(v, &draw_fps);
    } else if (cmdline_match_option(&c, "--draw-time", &v)) {
      read_int_unchecked(v, &draw_time);
    } else if (cmdline_match_option(&c, "--draw-ping", &v)) {
      read_int_unchecked(v, &draw_ping);
    } else if (cmdline_match_option(&c, "--draw-render-stats", &v)) {
      read_int_unchecked(v, &draw_render_stats);
    } else if (cmdline_match_option(&c, "--accurate-skip", nullptr)) {
      accurate_skip = 1;
    } else if (cmdline_match_option(&c, "--track", &v)) {
      o.track_name = v;
    } else if (cmdline_match_option(&c, "--connect", &v)) {
      static const char prefix[] = "brakkanride:";
      // sizeof counts the closing null, hence the minus 1: twelve characters are compared and
      // skipped, leaving only the address.
      if (v && strncmp(v, prefix, sizeof prefix - 1) == 0) v += sizeof prefix - 1;
      connect_address = v;
    } else if (cmdline_match_option(&c, "--password", &v)) {
      o.password = v;
    } else if (cmdline_match_option(&c, "--chase-center", &v)) {
      float x, y, z;
      // Read into locals first, so a list with fewer than three numbers leaves the default centre
      // whole.
      if (!v || sscanf(v, "%f,%f,%f", &x, &y, &z) != 3) {
        main_report("Bad arg for --chase-center\n");
        return 1;
      }
      o.chase_center[0] = x;
      o.chase_center[1] = y;
      o.chase_center[2] = z;
    } else if (cmdline_match_option(&c, "--open-home", nullptr)) {
      o.open_home = 1;
      // Words after this one are not read, so mistakes in them go unreported.
      return 0;
    } else if (cmdline_match_option(&c, "--glfinish", nullptr)) {
      o.glfinish = 1;
    } else if (cmdline_match_option(&c, "--print-orientation", nullptr)) {
      camera_print_orientation = 1;
    } else if (cmdline_match_option(&c, "--race-threads", &v)) {
      if (!read_int(v, "--race-threads", &i)) return 1;
      setting_race_threads = clamp(i, 0, RACE_THREADS_MAX);
    } else if (c.count > 0) {
      // No test took the word (a "--" consumed above may have been the last).
      const char* word = c.words[0];
      c.count--;
      c.words++;
      // After a "--" a leading dash is allowed, which lets a file name begin with one.
      if (word[0] == '-' && !c.dashdash) {
        main_report("bad option '%.900s'\n", word);
        return 1;
      }
      // Already set means an earlier word was taken as the file.
      if (demo_argument) {
        main_report("Too many files!\n");
        return 1;
      }
      demo_argument = word;
    }
  }
  return -1;
}
