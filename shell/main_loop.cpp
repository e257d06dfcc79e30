// The frame loop: settle the view, draw one frame, feed the sound, measure
// the time step and run the whole ticks it covers, dealing each tick the
// input events stamped up to its time.
#include <GL/gl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/font.h"
#include "core/mem.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/demo.h"
#include "shell/hud_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/session_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/gate.h"
#include "sim/race.h"
#include "view/view.h"

MainLoop main_loop;

int32_t cursor_x, cursor_y;
int32_t frame_step_histogram[8];
double frame_step_min = 1.0, frame_step_max = 0.0;
VfsFile* main_audio_record_file;

namespace {

void editor_hook_release_held(void) {
  if (shell_editor_hooks.release_held) shell_editor_hooks.release_held();
}

// ---------------------------------------------------------------------------
// The platform clock and event queue as the time step's ports

void port_now(void*, int32_t* s, int32_t* us) {
  tova_time(s, us);
}
void port_sleep(void*, int32_t s, int32_t us) {
  tova_sleep(s, us);
}
int port_next(void*, int32_t* code, int* pressed) {
  int32_t p = 0;
  int r = tova_next_event(main_window, code, &p);
  *pressed = p;
  return r;
}
int port_next_until(void*, int32_t* code, int* pressed, int32_t s, int32_t us) {
  int32_t p = 0;
  int r = tova_next_event_until(main_window, code, &p, s, us);
  *pressed = p;
  return r;
}

int port_pump(void*) {
  return tova_pump_events(main_window);
}

const LoopPorts platform_ports = {nullptr, port_now, port_sleep, port_next, port_next_until, port_pump};

bool own_slot_viewed(void) {
  return viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && rider_slots.kind[viewed_slot] == RIDER_OWN;
}

BikeRecord* viewed_bike(void) {
  if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
  return rider_slots.bike[viewed_slot];
}

}  // namespace

void main_loop_settle_view(void) {
  MainLoop& m = main_loop;
  bool track_loaded = track.folder != nullptr;
  if (track_loaded && m.view == VIEW_TITLE) m.view = VIEW_RIDER;
  if (own_slot_viewed() && m.view != VIEW_EDITOR && m.view != VIEW_RIDER && m.view != VIEW_CHASE) m.view = VIEW_RIDER;
  if (!viewed_bike()) m.view = VIEW_TRACKSIDE;
  if (!track_loaded) m.view = VIEW_TITLE;
  if (m.view != VIEW_EDITOR) editor_hook_release_held();
}

namespace {

void write_video_frame(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  uint8_t* pixels = (uint8_t*)malloc((size_t)width * (size_t)height * 3);
  if (!pixels) return;  // this frame is skipped
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  int ok = video_write_frame(stdout, width, height, pixels);
  free(pixels);
  if (!ok) {
    // Whoever read the frames has gone (the pipe is closed): stop as if
    // the window were closed rather than die on the broken pipe.
    tova_log_printf("Video output closed (%s), stopping\n", strerror(errno));
    main_options.record_video = 0;
    main_quit = 1;
  }
}

void draw_notice(const char* text, float lines_down, int32_t width, int32_t height) {
  ui_begin_hud_frame(30);
  glTranslatef(0, -lines_down, 0);
  font_draw_centered_shadowed(1, 1, 1, 1, 0, 30.0f * width / height, text);
  ui_end_frame();
}

// Returns 0 when the window is gone.
int draw_frame(void) {
  MainLoop& m = main_loop;
  const TovaFrame* frame = tova_begin_frame(main_window);
  if (!frame) return 1;
  window_width = frame->width;
  window_height = frame->height;
  if (opened_video_mode == VIDEO_MODE_WINDOWED) {
    cfg_xres = window_width;
    cfg_yres = window_height;
  }
  glViewport(0, 0, window_width, window_height);
  view_set_projection(window_width, window_height, camera_fov);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  BikeRecord* bike = viewed_bike();
  switch (m.view) {
    case VIEW_RIDER: view_render_rider(bike_get_rider_body(bike), viewed_slot); break;
    case VIEW_CHASE: camera_render_chase(bike_get_chassis_body(bike), own_slot_viewed()); break;
    case VIEW_TRACKSIDE: hud_draw_spectator(); break;
    case VIEW_TITLE: hud_loading_screen(""); break;
    case VIEW_EDITOR: if (shell_editor_hooks.draw) shell_editor_hooks.draw(); break;
    default: break;
  }
  if (main_options.hud && (m.view == VIEW_RIDER || m.view == VIEW_CHASE)) hud_draw_race(viewed_slot);
  if (main_options.hud) hud_draw_overlay(viewed_slot);
  if (main_options.record_video && !paused && m.view != VIEW_TITLE) write_video_frame(window_width, window_height);
  if (window_height > 0) {
    if (paused && main_options.pause_notice) draw_notice("Paused", 1, window_width, window_height);
    if (own_slot_viewed() && race_mode.connected && race_mode.race_slot == NO_SLOT)
      draw_notice("Warmup mode - collisions disabled", 28, window_width, window_height);
  }
  menu_draw_page();
  if (main_options.glfinish) glFinish();
  return tova_end_frame(main_window);
}

// ---------------------------------------------------------------------------
// Ticks

// Leaving the editor: the ground may have moved under the bikes, so each is
// lifted until it no longer touches it (1/8 ft, then 1/4 ft at a time) and
// lowered by 1/8 ft. The probes' contact joints are thrown away.
void settle_bikes_on_ground(void) {
  terrain_lod_complete(track.terrain);
  for (int i = 0; i < RIDER_SLOTS; i++) {
    BikeRecord* bike = rider_slots.bike[i];
    if (!bike) continue;
    bike_translate_bodies(bike, 0, 0.125f, 0);
    // Bounded: a broken height field must not hang the game (1000 ft at most).
    for (int step = 0; step < 4000 && bike_collide_terrain(bike); step++) {
      bike_translate_bodies(bike, 0, 0.25f, 0);
      dJointGroupEmpty(phys_contacts);
    }
    bike_translate_bodies(bike, 0, -0.125f, 0);
  }
  dJointGroupEmpty(phys_contacts);
}

// Views the rider one row back or on in the running order (a viewed slot
// not in it counts as after the last row), clamped to the first and last.
void view_next_rider(int step) {
  int32_t n = running_order.count;
  int32_t row = n;
  for (int32_t i = 0; i < n; i++)
    if (running_order.rows[i].slot == viewed_slot) {
      row = i;
      break;
    }
  row += step;
  if (row < 0) row = 0;
  if (row > n - 1) row = n - 1;
  viewed_slot = running_order.rows[row].slot;
}

void tick_begin(void*) {
  main_loop.remembered_page = menu_page;
}

void tick_event(void*, int32_t code, int pressed) {
  main_loop_event(code, pressed);
}

void tick_end(void*) {
  main_loop_tick_end();
}

const TickHooks tick_hooks = {nullptr, tick_begin, tick_event, tick_end};

}  // namespace

void main_loop_event(int32_t code, int pressed) {
  MainLoop& m = main_loop;
  if (menu_page != m.remembered_page) {
    m.remembered_page = menu_page;
    menu_page_changed = 1;
  }
  rows_key_event(control_rows, code, pressed);
  if (code == m.key_cursor_left && code) m.drag = pressed;
  if (binding_capture) {
    if (pressed) binding_capture_key(code);
    return;
  }
  if (pressed && code == m.key_esc && code) {
    menu_page = menu_page < 0 ? MENU_MAIN : MENU_CLOSED;
    menu_hovered_item = 0;
  }
  if (menu_page >= 0) {
    // The menu takes the releases too: the editor must not keep a stroke.
    if (m.view == VIEW_EDITOR) editor_hook_release_held();
    if (pressed) menu_handle_key(code);
    // A menu action may have unloaded the track.
    if (!track.folder) m.view = VIEW_TITLE;
    return;
  }
  if (pressed && code == control_bindings[BIND_CHAT].key_code && code && m.view != VIEW_EDITOR) {
    menu_page = MENU_CONSOLE;
    menu_hovered_item = 0;
    return;
  }
  if (m.view == VIEW_TITLE) return;
  if (m.view == VIEW_EDITOR && shell_editor_hooks.handle_key && shell_editor_hooks.handle_key(code, pressed)) return;
  if (pressed && code == control_bindings[BIND_PAUSE].key_code && code && !connect_address) {
    paused = !paused;
    return;
  }
  if (pressed && code == control_bindings[BIND_STEP].key_code && code && paused) {
    race_tick();
    return;
  }
  if (pressed && code == '\t') {
    switch (m.view) {
      case VIEW_RIDER: m.view = setting_editor ? VIEW_EDITOR : VIEW_CHASE; break;
      case VIEW_CHASE: m.view = VIEW_TRACKSIDE; break;
      case VIEW_TRACKSIDE: m.view = VIEW_RIDER; break;
      case VIEW_EDITOR:
        editor_hook_release_held();
        settle_bikes_on_ground();
        m.view = VIEW_CHASE;
        break;
      default: break;
    }
    return;
  }
  if (pressed && code && code == control_bindings[BIND_REWIND].key_code) {
    demo_seek(-1.0f);
    return;
  }
  if (pressed && code && code == control_bindings[BIND_SKIP].key_code) {
    demo_seek(1.0f);
    return;
  }
  int step = 0;
  if (pressed && code && code == control_bindings[BIND_PREV].key_code) step = -1;
  if (pressed && code && code == control_bindings[BIND_NEXT].key_code) step = +1;
  if (step) {
    bool allowed = !own_slot_viewed() || spy_mode || (race_mode.connected && race_mode.race_slot == NO_SLOT);
    if (allowed && running_order.count > 0) view_next_rider(step);
    return;
  }
  if (pressed && code && code == control_bindings[BIND_SCREENSHOT].key_code && m.view != VIEW_EDITOR) {
    shot_save_screenshot();
    return;
  }
  if (pressed && code >= '0' && code <= '9') {
    // '0' is the free camera, '1' the first trackside camera.
    int32_t digit = code - '0';
    int32_t cameras = track.cameras.count;
    tv_camera = (digit < cameras ? digit : cameras) - 1;
  }
}

namespace {

// "Sticky Sit/Dab": each press (the value rising to half or more) toggles
// sitting or dabbing instead of holding it.
float sit_dab(float value) {
  MainLoop& m = main_loop;
  if (bike_setup.sticky_dab.index != 1) {
    m.sit_dab_last = value;
    return value;
  }
  if (m.sit_dab_last < 0.5f && value >= 0.5f) m.sit_dab_latch = !m.sit_dab_latch;
  m.sit_dab_last = value;
  return m.sit_dab_latch ? 1.0f : 0.0f;
}

void set_own_controls(BikeRecord* bike, const float* c) {
  // "Reversed Steering" (on by default) makes Left turn the bike left.
  bike_set_steer(bike, bike_setup.reverse_steering.index == 1 ? -c[CTRL_STEER] : c[CTRL_STEER]);
  bike_set_front_brake(bike, c[CTRL_FRONT_BRAKE]);
  bike_set_rear_brake(bike, c[CTRL_REAR_BRAKE]);
  bike_set_throttle(bike, c[CTRL_THROTTLE]);
  bike_set_dab(bike, sit_dab(c[CTRL_DAB]));
  bike_set_back_up(bike, c[CTRL_BACK_UP]);
  bike_set_lean(bike, c[CTRL_LEAN]);
  // The clutch closes at most 4 per second and opens at once.
  float held = bike_get_clutch(bike);
  float t = 1.0f - c[CTRL_CLUTCH] * 8.0f / 7.0f;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  bike_set_clutch(bike, t <= held ? t : held + 4.0f * (float)TICK_LENGTH);
  bike_shift(bike, c[CTRL_SHIFT] > 0.5f ? 1 : (c[CTRL_SHIFT] < -0.5f ? -1 : 0));
}

// The trackside camera aims at the viewed chassis. With no bike in the
// slot the camera is still steered and the free camera flies; the director
// then holds the aim on a point straight ahead.
void trackside_control(BikeRecord* bike, const float* controls) {
  const TrackCamera* cameras = (const TrackCamera*)track.cameras.data;
  const TrackCamera& cam =
      cameras && tv_camera >= 0 && tv_camera < track.cameras.count ? cameras[tv_camera] : free_camera;
  float target[3] = {cam.position[0] + sinf(cam.yaw) * cosf(cam.pitch), cam.position[1] + sinf(cam.pitch),
                     cam.position[2] + cosf(cam.yaw) * cosf(cam.pitch)};
  float velocity[3] = {0, 0, 0};
  int32_t gates = 0;
  if (bike) {
    dBodyID chassis = bike_get_chassis_body(bike);
    const dReal* p = dBodyGetPosition(chassis);
    const dReal* v = dBodyGetLinearVel(chassis);
    for (int i = 0; i < 3; i++) {
      target[i] = (float)p[i];
      velocity[i] = paused ? 0.0f : (float)v[i];
    }
    gates = gate_count_passed(bike);
  }
  camera_trackside_control(controls, gates, target, velocity);
}

}  // namespace

void main_loop_tick_end(void) {
  MainLoop& m = main_loop;
  if (binding_capture) binding_capture_axes();
  rows_build_controls(control_rows, tova_read_axis, m.controls);
  bool menu_open = menu_page >= 0;
  // The menu takes the button events: no editor stroke outlives its opening.
  if (menu_open && m.view == VIEW_EDITOR) editor_hook_release_held();
  if (own_slot_viewed() && menu_open && !connect_address) return;
  if (m.view == VIEW_EDITOR) {
    if (shell_editor_hooks.update) shell_editor_hooks.update();
    if (!connect_address) return;
  }
  // Backing up ends a time-trial attempt: the bike goes back to its gate.
  if (!menu_open && m.view != VIEW_TITLE && own_slot_viewed() && time_trial && settings.time_trial_abort.index == 1 &&
      m.controls[CTRL_BACK_UP] > 0.5f)
    session_reset_to_gate();
  if (!menu_open && m.view != VIEW_TITLE && m.view != VIEW_EDITOR) {
    if (own_slot_viewed()) {
      BikeRecord* bike = viewed_bike();
      if (bike) set_own_controls(bike, m.controls);
    } else if (m.view == VIEW_CHASE) {
      camera_orbit_control(m.controls);
    } else if (m.view == VIEW_TRACKSIDE) {
      trackside_control(viewed_bike(), m.controls);
    }
  }
  if (connect_address) {
    paused = 0;
    client_step();
    if (!track.folder) m.view = VIEW_TITLE;
  }
  // Online the race waits for the server's first tick.
  if (!paused && m.view != VIEW_TITLE && !(client_socket_open() && client_server_tick <= 0)) {
    race_tick();
    // The recorded sound follows the race tick by tick.
    if (main_options.record_audio && main_audio) {
      const uint8_t* block = tova_audio_update(main_audio);
      if (block && main_audio_record_file) vfs_write(main_audio_record_file, block, AUDIO_SAMPLES_PER_TICK * 2);
    }
  }
}

namespace {

// One shown message line retires per expiry, the next 5 s later.
void expire_messages(void) {
  if (game_time > message_ring.expiry && message_ring.shown > 0) {
    message_ring.shown--;
    message_ring.expiry = game_time + 5.0;
  }
}

}  // namespace

int video_write_frame(FILE* out, int32_t width, int32_t height, const uint8_t* rgb) {
  size_t bytes = (size_t)width * (size_t)height * 3;
  if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return 0;
  if (fwrite(rgb, 1, bytes, out) != bytes) return 0;
  return fflush(out) == 0;
}

int32_t main_leader_laps(void) {
  const RaceLayout& l = track.layout;
  if (running_order.count <= 0) return 0;
  const int32_t gates = running_order.rows[0].gates_passed;
  if (gates < l.first_lap_count || l.normal_lap_count <= 0) return 0;
  return (gates - l.first_lap_count) / l.normal_lap_count + 1;
}

int main_loop_warp(void) {
  // A track without timing never ends its race.
  if (track.layout.first_lap_count + track.layout.normal_lap_count <= 0) return 0;
  if (main_leader_laps() < track.layout.final_lap) return 0;
  tova_log_printf("Race over after %d ticks\n", (int)track.layout.tick_counter);
  // The line-up moves on by one place, the last round to the first.
  const int32_t last = start_order[RIDER_SLOTS - 1];
  memmove(start_order + 1, start_order, sizeof start_order[0] * (RIDER_SLOTS - 1));
  start_order[0] = last;
  const GameSettings& s = settings;
  session_setup_race(start_order, 0, s.record_demo.index, (int32_t)(60.0 * s.minutes.value / TICK_LENGTH),
                     (int32_t)s.laps.value, s.robot_skill.index);
  return 1;
}

void main_loop_start(void) {
  MainLoop& m = main_loop;
  tova_log_printf("Entering the frame loop\n");
  int32_t s = 0, us = 0;
  tova_time(&s, &us);
  m.timing.lock_fps = main_options.lock_fps;
  m.timing.warp = main_options.warp;
  loop_timing_reset(&m.timing, s + us * 1e-6);
}

void main_loop_run(void) {
  MainLoop& m = main_loop;
  while (!main_quit) {
    main_loop_settle_view();
    if (!draw_frame()) break;
    if (main_audio)
      snd_engine_feed(snd_frame_gain(paused, m.view == VIEW_EDITOR, menu_page >= 0, own_slot_viewed(),
                                     settings.volume.value));

    m.timing.online = client_socket_open();
    double now = 0;
    loop_time_step(&m.timing, &platform_ports, &now, client_server_tick, track.layout.tick_counter,
                   track.layout.gate_drop_tick);
    // The close box or a quit signal: this frame's ticks still take the
    // events, then the loop ends.
    if (m.timing.quit) main_quit = 1;
    memcpy(frame_step_histogram, m.timing.histogram, sizeof frame_step_histogram);
    frame_step_min = m.timing.step_min;
    frame_step_max = m.timing.step_max;

    cursor_x = m.cursor_axis_x ? tova_read_axis(m.cursor_axis_x) : 0;
    cursor_y = m.cursor_axis_y ? tova_read_axis(m.cursor_axis_y) : 0;
    mouse_x = cursor_x;
    mouse_y = cursor_y;
    menu_pointer_step(cursor_x, cursor_y, m.drag);
    menu_page_changed = 0;
    loop_run_ticks(&m.timing, &platform_ports, now, &tick_hooks);
    if (main_options.warp && m.view != VIEW_TITLE) main_loop_warp();
    if (m.view != VIEW_TITLE) {
      terrain_lod_step(track.terrain);
      expire_messages();
    }
  }
}
