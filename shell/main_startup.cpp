// The program's entry: start-up in its fixed order, the frame loop, then
// the shutdown in its fixed order.
#include <GL/gl.h>

#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/font.h"
#include "core/gl_ext.h"
#include "core/mem.h"
#include "core/shader.h"
#include "core/sock.h"
#include "core/tex.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/main_local.h"
#include "shell/series.h"
#include "shell/session_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/col.h"
#include "sim/lines.h"
#include "sim/race.h"
#include "view/view.h"

// Texture ids of the HUD pictures and the title screen.
int32_t hud_tach_texture, hud_shifter_texture, hud_pitboard_texture, title_texture;

ListEntry* main_track_list;  // parallel to the "Track" choice's options
int32_t main_track_count;
ListEntry* main_demo_list;
int32_t main_demo_count;

namespace {

// The one ground record; each track load fills it and each unload empties it.
Terrain main_terrain;

bool ends_with(const char* s, const char* end) {
  size_t n = strlen(s), m = strlen(end);
  return n >= m && strcmp(s + n - m, end) == 0;
}

// Compares display names without letter case, to the first difference.
int compare_names(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || !ca) return ca - cb;
  }
}

// The first line of a track's "desc" file, or null when it does not open.
const char* read_description(const char* folder) {
  char name[1100];
  snprintf(name, sizeof name, "@%.900s/desc", folder);
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return nullptr;
  char line[256];
  int n = 0, c;
  while (n < (int)sizeof line - 1 && (c = vfs_getc(f)) >= 0 && c != '\r' && c != '\n' && c != 0) line[n++] = (char)c;
  line[n] = 0;
  vfs_close(f);
  return str_intern(line);
}

}  // namespace

int32_t main_build_track_list(void) {
  static const char* const suffixes[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram"};
  const char* const* names = vfs_list_files();
  int32_t count = 0, room = 16;
  ListEntry* list = (ListEntry*)mem_xmalloc(sizeof(ListEntry) * (size_t)room);
  for (int32_t i = 0; names && names[i]; i++) {
    const char* name = names[i];
    bool track_file = false;
    for (const char* s : suffixes) track_file = track_file || ends_with(name, s);
    if (!track_file) continue;
    const char* slash = strrchr(name, '/');
    char folder[1024];
    snprintf(folder, sizeof folder, "%.*s", (int)(slash - name), name);
    if (count == room) {
      room *= 2;
      ListEntry* bigger = (ListEntry*)mem_xmalloc(sizeof(ListEntry) * (size_t)room);
      memcpy(bigger, list, sizeof(ListEntry) * (size_t)count);
      free(list);
      list = bigger;
    }
    list[count].folder = str_intern(folder);
    const char* desc = read_description(folder);
    list[count].display = desc ? desc : list[count].folder;
    count++;
  }
  // Exchange sort by display name: each position takes the smallest that follows.
  for (int32_t i = 0; i + 1 < count; i++)
    for (int32_t j = i + 1; j < count; j++)
      if (compare_names(list[j].display, list[i].display) < 0) {
        ListEntry t = list[i];
        list[i] = list[j];
        list[j] = t;
      }
  free(main_track_list);
  main_track_list = list;
  main_track_count = count;
  free(settings.track.options);
  free(settings.track_folders);
  settings.track.options = (const char**)mem_xmalloc(sizeof(char*) * (size_t)(count + 1));
  settings.track_folders = (const char**)mem_xmalloc(sizeof(char*) * (size_t)(count + 1));
  for (int32_t i = 0; i < count; i++) {
    settings.track.options[i] = list[i].display;
    settings.track_folders[i] = list[i].folder;
    if (setting_verbosity >= 1) tova_log_printf("%.900s -> %.900s\n", list[i].folder, list[i].display);
  }
  settings.track.count = count;
  settings.track.index = 0;
  return count;
}

int32_t main_build_demo_list(void) {
  const char* const* names = vfs_list_files();
  int32_t count = 0;
  for (int32_t i = 0; names && names[i]; i++)
    if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], ".qzdemo")) count++;
  free(main_demo_list);
  main_demo_list = (ListEntry*)mem_xmalloc(sizeof(ListEntry) * (size_t)(count + 1));
  int32_t n = 0;
  for (int32_t i = 0; names && names[i]; i++) {
    const char* name = names[i];
    if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, ".qzdemo")) continue;
    const char* start = strrchr(name, '/') + 1;
    const char* dot = strrchr(start, '.');
    char display[1024];
    snprintf(display, sizeof display, "%.*s", (int)(dot ? dot - start : (long)strlen(start)), start);
    main_demo_list[n].folder = name;
    main_demo_list[n].display = str_intern(display);
    if (setting_verbosity >= 1) tova_log_printf("%.900s -> %.900s\n", name, main_demo_list[n].display);
    n++;
  }
  main_demo_count = n;
  return n;
}

void main_select_start_track(const char* wanted) {
  for (int32_t i = 0; wanted && i < main_track_count; i++)
    if (strcmp(main_track_list[i].folder, wanted) == 0) {
      ui_choice_set_by_name(&settings.track, main_track_list[i].display);
      return;
    }
}

void main_report(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fputs(text, stderr);
  fflush(stderr);
  tova_log_printf("%s", text);
}

int main_fit_window_size(int32_t width, int32_t height, int32_t display_width, int32_t display_height,
                         int32_t* out_width, int32_t* out_height) {
  bool known = display_width > 0 && display_height > 0;
  int fit = WINDOW_FITS;
  if (width < CFG_RES_MIN || height < CFG_RES_MIN) fit = WINDOW_TOO_SMALL;
  else if (known && (width > display_width || height > display_height)) fit = WINDOW_TOO_LARGE;
  else if (width > CFG_RES_MAX || height > CFG_RES_MAX) fit = WINDOW_TOO_LARGE;
  if (fit == WINDOW_FITS) {
    *out_width = width;
    *out_height = height;
    return fit;
  }
  *out_width = CFG_XRES_DEFAULT;
  *out_height = CFG_YRES_DEFAULT;
  // A display smaller than the default still shows all of the window.
  if (known && *out_width > display_width) *out_width = display_width;
  if (known && *out_height > display_height) *out_height = display_height;
  return fit;
}

void main_check_window_size(void) {
  int32_t dw = 0, dh = 0;
  tova_display_size(&dw, &dh);
  int32_t w = 0, h = 0;
  int fit = main_fit_window_size(cfg_xres, cfg_yres, dw, dh, &w, &h);
  if (fit == WINDOW_TOO_SMALL)
    main_report("Window size %dx%d is too small (at least %dx%d): using %dx%d\n", cfg_xres, cfg_yres,
                CFG_RES_MIN, CFG_RES_MIN, w, h);
  else if (fit == WINDOW_TOO_LARGE && dw > 0 && dh > 0 && (cfg_xres > dw || cfg_yres > dh))
    main_report("Window size %dx%d is larger than the display (%dx%d): using %dx%d\n", cfg_xres, cfg_yres, dw, dh,
                w, h);
  else if (fit == WINDOW_TOO_LARGE)
    main_report("Window size %dx%d is too large (at most %dx%d): using %dx%d\n", cfg_xres, cfg_yres, CFG_RES_MAX,
                CFG_RES_MAX, w, h);
  cfg_xres = w;
  cfg_yres = h;
}

namespace {

// When start-up gives up after the window opened, or the loop ends:
// releases what exists, in order.
void shutdown(bool loop_started) {
  client_disconnect(1);
  series_record_result();
  // What the riders learned is kept (only with learning on).
  if (line_file_index >= 0 && line_file_index < LINE_FILES) lines_save(line_file_names[line_file_index]);
  lines_empty_store();
  if (phys_contacts) dJointGroupDestroy(phys_contacts);
  phys_contacts = nullptr;
  tova_log_printf("Deallocating bikes\n");
  session_free_bikes();
  running_order.count = 0;
  tova_log_printf("Finished deallocating bikes\n");
  demo_play_close();
  demo_record_stop();
  // Stops the editor too while the window and its textures still exist.
  if (track.folder) trk_unload();
  track.folder = track.display_name = nullptr;
  race_threads_stop();
  if (phys_world) {
    dWorldDestroy(phys_world);
    phys_world = nullptr;
    dCloseODE();
  }
  for (GrowArray& list : statue_merge_lists) grow_free(&list);
  grow_free(&camera_keyframes);
  grow_free(&track.cameras);
  if (loop_started) {
    if (main_loop.cursor_axis_x) tova_close_axis(main_loop.cursor_axis_x);
    if (main_loop.cursor_axis_y) tova_close_axis(main_loop.cursor_axis_y);
    main_loop.cursor_axis_x = main_loop.cursor_axis_y = nullptr;
    bindings_close_axes();
  }
  if (main_audio) tova_audio_close(main_audio);
  main_audio = nullptr;
  snd_free_tables();
  if (main_audio_record_file) vfs_close(main_audio_record_file);
  main_audio_record_file = nullptr;
  if (main_window) tova_close_gl(main_window);
  main_window = nullptr;
  cfg_write();
  tova_log_printf(nullptr);
  sock_cleanup();
  tova_sleep(1, 0);
}

int32_t parse_key(const char* name) {
  int32_t code = 0;
  tova_parse_button(main_window, &code, name);
  return code;
}

}  // namespace

int main_run(int argc, char** argv) {
  // Standard output carries binary video frames (no text mode on Linux).
  // A reader that goes away must not kill the program: writes then fail
  // and the frame loop stops in order.
  signal(SIGPIPE, SIG_IGN);
  setlocale(LC_ALL, "C");
  shell_hooks_install();
  settings_reset();
  main_options_reset();

  if (!app_init_log_and_check_data()) {
    // The box writes its text on standard error too.
    tova_log_printf("Can't find game data\n");
    tova_message_box("Problem starting Brakkan", "Can't find game data\n");
    return 0;
  }
  main_check_fixed_files();
  memset(server_history, 0, sizeof server_history);
  memset(&message_ring, 0, sizeof message_ring);
  video_mode_choice = &settings.video_mode;
  main_build_video_modes();
  mmx_detect();
  if (!mmx_enabled) tova_log_printf("This CPU does not have MMX!\n");
  setup_stability_from_level((int32_t)bike_setup.stability.value);
  settings_use_compatibility_preset();
  skin_lists_build();
  trk_init_lighting();
  cfg_read();
  track.folder = nullptr;
  track.display_name = nullptr;
  // Before the command line, whose options override the copies for this run.
  settings_apply_all();
  int status = cmdline_parse(argc, argv);
  if (status >= 0) {
    if (main_options.open_home) vfs_show_home_folder();
    return status;
  }
  if (main_options.nommx && mmx_enabled) {
    tova_log_printf("Ignoring MMX\n");
    mmx_enabled = 0;
  }
  // What the world keeps of the settings and options in its own names.
  ground_detail_level = gfx_ground_skip_levels;
  terrain_immediate_fans = setting_no_vertex_arrays;
  memcpy(chase_offset, main_options.chase_center, sizeof chase_offset);
  if (connect_address) {
    main_options.track_name = nullptr;
    // The Multiplayer page shows the server this run was pointed at, so
    // that Connect there goes back to it.
    ui_text_set(&settings.server, connect_address);
    settings.server.cursor = (int32_t)strlen(settings.server.text);
  }
  client_password = main_options.password;
  console_hooks.client_socket_open = client_socket_open;
  console_hooks.client_queue_reliable = client_queue_reliable;
  if (main_build_track_list() == 0) {
    main_report("No tracks found\n");
    return 1;
  }
  main_build_demo_list();
  series_load_all();
  main_select_start_track(main_options.track_name ? main_options.track_name : cfg_track_name);

  // The size asked for, before the windowed size is checked: in full screen
  // the command line's size picks the nearest real mode.
  const int32_t asked_width = cfg_xres, asked_height = cfg_yres;
  // The windowed size (also what the menu switches to) must fit the display;
  // one that does not is replaced, so it is never saved either.
  main_check_window_size();
  int32_t flags = main_options.depth;
  int32_t width = cfg_xres, height = cfg_yres;
  const bool windowed = settings.video_mode.index == VIDEO_MODE_WINDOWED;
  if (!windowed) {
    flags |= TOVA_FULLSCREEN;
    width = height = 0;  // the desktop mode
    int32_t v = settings.video_mode.index;
    if (main_options.size_given) {
      // The smallest mode at least that large; the desktop's when none is.
      width = asked_width > 0 ? asked_width : 0;
      height = asked_height > 0 ? asked_height : 0;
    } else if (video_modes && v >= 2 && v < settings.video_mode.count) {
      width = video_modes[v].width;
      height = video_modes[v].height;
    }
  }
  opened_video_mode = settings.video_mode.index;
  main_window = tova_open_gl("Brakkan", width, height, flags, 0, 16, 0, 0);
  if (!main_window && windowed && (width != CFG_XRES_DEFAULT || height != CFG_YRES_DEFAULT)) {
    const char* why = tova_window_failure();
    main_report("Can't open a %dx%d window%s%.900s: using %dx%d\n", width, height, *why ? ": " : "", why,
                CFG_XRES_DEFAULT, CFG_YRES_DEFAULT);
    cfg_xres = width = CFG_XRES_DEFAULT;
    cfg_yres = height = CFG_YRES_DEFAULT;
    main_window = tova_open_gl("Brakkan", width, height, flags, 0, 16, 0, 0);
  }
  if (!main_window) {
    const char* why = tova_window_failure();
    main_report("Can't open the window%s%.900s\n", *why ? ": " : "", why);
    return 1;
  }

  if (main_options.record_audio) {
    main_audio_record_file = vfs_open(main_options.record_audio, "wb");
    main_audio = tova_audio_open_readback(main_window, AUDIO_SAMPLE_RATE, AUDIO_SAMPLES_PER_TICK);
  } else if (!main_options.nosound) {
    main_audio = tova_audio_open(main_window);
  }

  // A close or a quit signal while the window is not yet drawable ends the wait.
  const TovaFrame* frame = nullptr;
  bool closed = false;
  for (int i = 0; i < 161 && !closed && !(frame = tova_begin_frame(main_window)); i++) {
    tova_sleep(0, 62500);
    closed = !tova_pump_events(main_window);
  }
  if (!frame) {
    if (!closed) main_report("The window never became ready to draw\n");
    shutdown(false);
    return 0;
  }
  window_width = frame->width;
  window_height = frame->height;

  gl_init_extensions();
  tova_log_printf("GL_VENDOR: %s\n", gl_facts.vendor);
  tova_log_printf("GL_RENDERER: %s\n", gl_facts.renderer);
  tova_log_printf("GL_VERSION: %s\n", gl_facts.version);
  tova_log_printf("GL_EXTENSIONS: %s\n", gl_facts.extensions);
  gfx_fbo_capable = gl_facts.framebuffer_object;
  gfx_shader_capable = gl_facts.fragment_shader && gl_facts.texture_units > 3;
  ground_mipmaps = gfx_ground_mipmaps;
  shaders_enabled = gfx_use_shader == 1 && gfx_shader_capable;
  if (shaders_enabled) shaders_enabled = shader_build_programs();
  // "Terrain Rendering Method": Software, Hardware/Copy, Hardware/Direct,
  // Shaders/Copy, Shaders/Direct. The track loader's method by the choice:
  // Software 1, the two Copy choices 2, the two Direct choices 3.
  const int32_t choice = gfx_render_texture;
  gfx_terrain_shaders = (choice == 3 || choice == 4) ? shaders_enabled : 0;
  static const int32_t requested_methods[5] = {1, 2, 3, 2, 3};
  trk_requested_method = choice >= 0 && choice < 5 ? requested_methods[choice] : 1;

  glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (setting_fugly) glShadeModel(GL_FLAT);
  font_load_all();
  hud_tach_texture = tex_load("!@tach.png");
  hud_shifter_texture = tex_load("!@shifter.png");
  hud_pitboard_texture = tex_load("!@pitboard.png");
  title_texture = tex_load("!@title.png");
  // Tracks and bikes loaded from now on get their textures, models, skins and plates.
  trk_assets_install();
  bike_assets_install();
  if (!tova_end_frame(main_window)) {
    shutdown(false);
    return 0;
  }

  MainLoop& m = main_loop;
  m.cursor_axis_x = tova_open_axis(main_window, "cursor-x");
  m.cursor_axis_y = tova_open_axis(main_window, "cursor-y");
  bindings_resolve();
  m.key_up = parse_key("up");
  m.key_down = parse_key("down");
  m.key_left = ui_key_left = parse_key("left");
  m.key_right = ui_key_right = parse_key("right");
  m.key_enter = ui_key_enter = parse_key("enter");
  m.key_keypad_enter = ui_key_keypad_enter = parse_key("keypad enter");
  m.key_esc = parse_key("esc");
  m.key_pause = parse_key("pause");
  m.key_cursor_left = ui_key_mouse_left = parse_key("cursor-left");
  m.key_cursor_right = parse_key("cursor-right");
  if (shell_editor_hooks.keys_resolved) shell_editor_hooks.keys_resolved(m.key_up, m.key_down, m.key_cursor_right);
  m.key_page_up = parse_key("page up");
  m.key_page_down = parse_key("page down");

  track.terrain = &main_terrain;

  // The library wants its own set-up before the first world.
  dInitODE2(0);
  phys_world_create();
  rider_slots_clear();
  for (int i = 0; i < RIDER_SLOTS; i++) start_order[i] = 0;
  running_order.count = 0;
  if (!demo_argument) start_order[0] = 2;

  // A demo on the command line names the start track; the set-up opens it
  // again to play it.
  const char* demo_start_track = nullptr;
  if (demo_argument && demo_play_open()) {
    demo_start_track = demo_track;
    demo_play_close();
  }

  // The race set-up loads the start track itself.
  if (main_options.track_name || demo_start_track) {
    track.folder = nullptr;
    int32_t t = settings.track.index;
    session_track_choice = settings.track_folders && t >= 0 && t < settings.track.count ? settings.track_folders[t] : nullptr;
    if (demo_start_track) session_track_choice = demo_start_track;
    session_setup_race(start_order, demo_start_track != nullptr, 0, 0, 1000, settings.robot_skill.index);
  }

  demo_argument = nullptr;
  window_width = cfg_xres;
  window_height = cfg_yres;
  m.view = VIEW_RIDER;
  menu_page = connect_address ? MENU_CLOSED : MENU_MAIN;
  main_loop_start();
  main_loop_run();

  shutdown(true);
  return 0;
}
