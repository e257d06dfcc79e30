// The console: the line editor and its history, every command with its
// messages, chat and its rate limit, setup files, keyframes, uploads and
// the track information file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/vfs.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/hud_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "view/view.h"

namespace {

// Arbitrary codes above 255, so they cannot collide with the character bytes that type() sends.
// The names count up from 0x1101, which makes KEY_PAGE_DOWN 0x1108. Backspace is the plain control
// code 8 and needs no assignment in SetUp().
enum : int32_t {
  KEY_UP = 0x1101, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_ENTER, KEY_KEYPAD_ENTER, KEY_PAGE_UP, KEY_PAGE_DOWN,
  KEY_BACKSPACE = 8,
};

// What the fake network client saw.
struct Fakes {
  // What the connection hook reports: 1 is connected, and tests set 0 to go offline.
  int socket_open = 1;
  // Message kind and payload bytes, in the order they were queued.
  std::vector<std::pair<int32_t, std::string>> queued;
} fakes;

// SetUp() leaves the hooks at their defaults, so a test that wants a network client has to call
// this itself. The lambdas capture nothing and work through the global fakes.
void connect_fakes(void) {
  console_hooks.client_socket_open = [] { return fakes.socket_open; };
  console_hooks.client_queue_reliable = [](int32_t kind, const void* payload, int32_t length) {
    // Copied by length, not as a terminated string, so the record shows exactly the bytes handed
    // over and stays valid after the call.
    fakes.queued.emplace_back(kind, std::string((const char*)payload, (size_t)length));
  };
}

// The console works on globals of the shell, the view and the track. This fixture brings them to
// one known state for each test and offers helpers at two levels: run() calls the command
// interpreter directly, while type() and enter_line() go through the line editor and its history.
struct Console : SessionTest {
  void SetUp() override {
    // The base fixture is set up first and torn down last, so its environment is still there while
    // the console's state is cleared.
    SessionTest::SetUp();
    settings_reset();
    main_loop = MainLoop{};
    MainLoop& m = main_loop;
    m.key_up = KEY_UP;
    m.key_down = KEY_DOWN;
    // The main loop and the menu code each hold their own copy of the key codes. Both get the same
    // numbers, otherwise a key would mean different things to them.
    m.key_enter = ui_key_enter = KEY_ENTER;
    m.key_keypad_enter = ui_key_keypad_enter = KEY_KEYPAD_ENTER;
    m.key_page_up = KEY_PAGE_UP;
    m.key_page_down = KEY_PAGE_DOWN;
    ui_key_left = KEY_LEFT;
    ui_key_right = KEY_RIGHT;
    console_reset();
    console_hooks = ConsoleHooks{};
    fakes = Fakes{};
    message_ring = MessageRing{};
    // Frees the memory first and then clears the whole record, so that neither an old pointer nor
    // an old count remains.
    grow_free(&camera_keyframes);
    camera_keyframes = {};
    camera_path_enabled = 0;
    spy_mode = draw_fps = draw_time = draw_ping = draw_render_stats = 0;
    billboard_lookahead = 8;
    message_lines = 5;
    game_time = 100;
    time_trial = 0;
    // The viewed bike is looked up in slot 0, the slot own_bike() fills.
    viewed_slot = 0;
    track.layout.tick_counter = 0;
    free_camera = TrackCamera{{0, 0, 0}, 0, 0, 0, 0, 90, 0};
  }
  void TearDown() override {
    console_reset();
    console_hooks = ConsoleHooks{};
    grow_free(&camera_keyframes);
    camera_keyframes = {};
    // Tests point this at their own text; null stands for no track loaded.
    track.folder = nullptr;
    track.layout.tick_counter = 0;
    settings_reset();
    SessionTest::TearDown();
  }
  // Messages printed since the mark, oldest first.
  int32_t mark = 0;
  // Remembers a position in the message ring, not a count, so older messages may stay where they
  // are.
  void mark_messages() { mark = message_ring.next; }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (int32_t i = mark; i != message_ring.next; i = (i + 1) % 1000) out.emplace_back(message_ring.lines[i]);
    return out;
  }
  // Sets the mark first, so messages() afterwards returns the output of this line alone. The
  // result is 1 when the line was consumed and 0 when it should stay in the field.
  int run(const char* line) {
    mark_messages();
    return console_execute(line);
  }
  void type(const char* text) {
    // The cast keeps bytes above 127 from turning into negative key codes where char is signed.
    for (const char* p = text; *p; p++) console_line_key((unsigned char)*p);
  }
  void enter_line(const char* text) {
    type(text);
    console_line_key(KEY_ENTER);
  }
  std::string field() const { return console_field.text; }
  // Puts a new bike into slot 0 as the player's own, which gives the commands that need a viewed
  // bike something to work on. The result can be null, so callers check it before going on.
  BikeRecord* own_bike(const char* model = "450sxf(2013)") {
    BikeRecord* bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[0] = bike;
    rider_slots.kind[0] = RIDER_OWN;
    return bike;
  }
  // Typed access to the growable array. Adding a keyframe may move the storage, so fetch the
  // pointer again after each add.
  const CameraKeyframe* keys() const { return (const CameraKeyframe*)camera_keyframes.data; }
  std::vector<int32_t> key_ticks() const {
    std::vector<int32_t> out;
    // The test of keys() covers the cleared array, whose data pointer is null.
    for (int32_t i = 0; keys() && i < camera_keyframes.count; i++) out.push_back(keys()[i].tick);
    return out;
  }
  // A new keyframe takes its time from the track's tick counter. The counter stays at this tick
  // afterwards, so a test that needs another current time sets it again.
  void add_key_at(int32_t tick) {
    track.layout.tick_counter = tick;
    console_add_keyframe();
  }
};

// One continuous session: each step starts from the field and history that the step before left
// behind.
TEST_F(Console, LineEditorKeys) {
  struct Step {
    const char* typed;  // typed before the key, may be empty
    int32_t key;        // 0: only typing
    const char* field;
    // pos is 0 at the line being typed and 1 at the newest entry. count includes the line being
    // typed, so an empty history counts as 1.
    int32_t cursor, pos, count;
  };
  // After the failed "/a" the backspace leaves "/", and typing "clearkeys" completes it to
  // "/clearkeys", which runs and raises the count to 2. The "x" typed before the first Up waits at
  // position 0 until Down returns to it. In the last step "y" goes in at cursor 0, giving "yx"
  // with the cursor at 1.
  const Step steps[] = {
      {"/a", 0, "/a", 2, 0, 1},
      // A line that matches nothing stays in the field and out of the history.
      {"", KEY_ENTER, "/a", 2, 0, 1},
      {"", KEY_BACKSPACE, "/", 1, 0, 1},
      {"clearkeys", KEY_ENTER, "", 0, 0, 2},
      {"/togglefps", KEY_KEYPAD_ENTER, "", 0, 0, 3},
      {"x", KEY_UP, "/togglefps", 10, 1, 3},  // newest first
      {"", KEY_UP, "/clearkeys", 10, 2, 3},
      {"", KEY_UP, "/clearkeys", 10, 2, 3},  // the oldest stays
      {"", KEY_BACKSPACE, "/clearkey", 9, 2, 3},
      {"", KEY_DOWN, "/togglefps", 10, 1, 3},
      {"", KEY_UP, "/clearkey", 9, 2, 3},  // the edit was kept
      {"", KEY_DOWN, "/togglefps", 10, 1, 3},
      {"", KEY_DOWN, "x", 1, 0, 3},  // back at the line being typed
      {"", KEY_DOWN, "x", 1, 0, 3},
      {"", KEY_LEFT, "x", 0, 0, 3},
      {"y", 0, "yx", 1, 0, 3},
  };
  int i = 0;
  for (const Step& s : steps) {
    type(s.typed);
    // Key 0 marks a step that just types, so no key is sent.
    if (s.key) console_line_key(s.key);
    EXPECT_EQ(field(), s.field) << "step " << i;
    EXPECT_EQ(console_field.cursor, s.cursor) << "step " << i;
    EXPECT_EQ(console_history_pos, s.pos) << "step " << i;
    EXPECT_EQ(console_history_count, s.count) << "step " << i;
    i++;
  }
  EXPECT_STREQ(console_history[1], "/togglefps");
}

// Goes in through the menu's key handler, to show that on this page neither letters nor Up are
// taken as menu navigation.
TEST_F(Console, TheConsolePageHandsEveryKeyToTheLineEditor) {
  menu_page = MENU_CONSOLE;
  menu_page_changed = 0;
  for (const char* p = "/togglefps"; *p; p++) menu_handle_key((unsigned char)*p);
  menu_handle_key(KEY_ENTER);
  EXPECT_EQ(draw_fps, 1);
  menu_handle_key(KEY_UP);  // not a focus move: the history
  EXPECT_EQ(field(), "/togglefps");
  EXPECT_EQ(menu_page, MENU_CONSOLE);
  // The fixture does not restore the menu page, so the test leaves it at -1 itself.
  menu_page = -1;
}

// Drives the history and the scroll position well past both of their ends.
TEST_F(Console, HistoryKeepsTheNewest99AndScrollStaysInRange) {
  // The numbers make each line distinct, so an entry's text tells its age.
  for (int i = 0; i < 150; i++) enter_line(("/bbopt " + std::to_string(i)).c_str());
  EXPECT_EQ(console_history_count, 100);
  EXPECT_STREQ(console_history[1], "/bbopt 149");
  EXPECT_STREQ(console_history[99], "/bbopt 51");
  console_line_key(KEY_UP);
  EXPECT_EQ(field(), "/bbopt 149");
  // Far more presses than entries: the position stops at the oldest line and does not wrap round.
  for (int i = 0; i < 200; i++) console_line_key(KEY_UP);
  EXPECT_EQ(field(), "/bbopt 51");

  for (int i = 0; i < 1000; i++) console_line_key(KEY_PAGE_UP);
  // One press moves by one line, as the step back to 949 shows, and the upper end is 950.
  EXPECT_EQ(console_scroll, 950);
  console_line_key(KEY_PAGE_DOWN);
  EXPECT_EQ(console_scroll, 949);
  for (int i = 0; i < 1000; i++) console_line_key(KEY_PAGE_DOWN);
  EXPECT_EQ(console_scroll, 0);
}

// The rows share their state and run in order, so the position of a row matters. The checks after
// the loop look at what the whole sequence left behind.
TEST_F(Console, CommandsAndTheirMessages) {
  // Entry 0 is printed under 128 and entry 7 under 1, so these two seeds show up at the ends of
  // the line. Printing clears the counts, which is why the same command gives zeros the second
  // time.
  frame_step_histogram[0] = 3;
  frame_step_histogram[7] = 2;
  main_loop.timing.histogram[0] = 3;
  struct Case {
    const char* line;
    // 1 for a line that was consumed, even when it just printed a usage or error text.
    int result;
    std::vector<std::string> printed;
  };
  // A backslash works like the slash, here switching spy mode off again. Without an argument
  // /bbopt and /messagelines report the current value. /rmkey comes after /deletekey has emptied
  // the path and still gives the same answer. /togglefps, unlike /fov, accepts nothing behind its
  // name, not even a blank.
  const Case cases[] = {
      {"/togglespy", 1, {"Spy mode ON"}},
      {"\\togglespy", 1, {"Spy mode OFF"}},
      {"/togglefps", 1, {"FPS display ON"}},
      {"/toggletime", 1, {"Time display ON"}},
      {"/toggleping", 1, {"Ping display ON"}},
      {"/togglekeycam", 1, {"Keycam mode ON"}},
      {"/bbopt 12", 1, {"Billboard optimization window is now 12"}},
      {"/bbopt", 1, {"Billboard optimization window is now 12"}},
      {"/fov 200", 1, {"fov set"}},
      {"/fov", 1, {"Usage: fov <degrees>"}},
      {"/fovx 90", 1, {"Usage: fov <degrees>"}},  // prefix: the argument starts at the "x"
      {"/fpshist", 1, {"128=3 64=0 32=0 16=0 8=0 4=0 2=0 1=2 "}},
      {"/fpshist", 1, {"128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 "}},
      {"/forcereload", 1, {"Track will be reloaded on next restart"}},
      {"/renderstats", 1, {}},
      {"/messagelines 7", 1, {"Maximum showing messages is now 7"}},
      {"/messagelines", 1, {"Maximum showing messages is now 7"}},
      // the config's range for the key "message_lines"
      {"/messagelines 100000", 1, {"Maximum showing messages is now 100"}},
      {"/messagelines -4", 1, {"Maximum showing messages is now 0"}},
      {"/  messagelines 9", 1, {"Maximum showing messages is now 9"}},
      {"/messagelinesx 3", 0, {}},  // not the word
      {"/addkey", 1, {"Keyframe added"}},
      {"/deletekey", 1, {"Keyframe deleted"}},
      {"/rmkey", 1, {"Keyframe deleted"}},
      {"/clearkeys", 1, {"Keyframes cleared"}},
      {"/listkeys", 1, {}},
      {"/savetrackinfo", 1, {}},  // no track loaded
      {"/readsetup nosuch", 1, {"Error reading setup"}},
      {"/namedemo x", 1, {"Not currently recording a demo"}},
      // Without a viewed bike these leave the line in the field, silently.
      {"/camangle 90 10", 0, {}},
      {"/pipe", 0, {}},
      {"/", 0, {}},
      {"/nosuch", 0, {}},
      {"/togglefps ", 0, {}},  // exact: nothing may follow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.result) << c.line;
    // The full list is compared, so an additional message fails the row and {} demands silence.
    EXPECT_EQ(messages(), c.printed) << c.line;
  }
  // Toggled twice, so back at the start; the displays below were toggled once from 0.
  EXPECT_EQ(spy_mode, 0);
  EXPECT_EQ(draw_fps, 1);
  EXPECT_EQ(draw_time, 1);
  EXPECT_EQ(draw_ping, 1);
  EXPECT_EQ(camera_path_enabled, 1);
  EXPECT_EQ(billboard_lookahead, 12);
  // The view keeps its own copy, which the command has to update as well.
  EXPECT_EQ(view_billboard_lookahead, 12);
  // The 200 that was asked for is cut to 170, although the message just says "fov set".
  EXPECT_EQ(settings.fov.value, 170);
  EXPECT_EQ(camera_fov, 170);  // what the cameras and the loading screen read
  EXPECT_EQ(force_reload, 1);
  EXPECT_EQ(draw_render_stats, 1);
  // Set by the row with blanks after the slash. "/messagelinesx 3" came later and changed nothing.
  EXPECT_EQ(message_lines, 9);
  EXPECT_EQ(main_loop.timing.histogram[0], 0);  // the loop's own counts cleared too
  // SetUp() resets the console's value but not this copy, so the test puts it back for the others.
  view_billboard_lookahead = 8;
}

TEST_F(Console, RenderstatsClearsTheMaxima) {
  // The fields start nonzero, so a zero afterwards has to come from the command.
  hud_stat_maxima = HudStatMaxima{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(run("/renderstats"), 1);
  EXPECT_EQ(hud_stat_maxima.ground_polygons, 0);
  EXPECT_EQ(hud_stat_maxima.shader_changes, 0);
}

// The clock is set by hand, so the wait between two lines can be tested without real time passing.
TEST_F(Console, ChatIsRateLimitedAndCutAt466Bytes) {
  connect_fakes();
  game_time = 10;
  EXPECT_EQ(run("hello"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{});
  // 1.5 seconds after the accepted line: too early. The result 0 leaves the text in the field for
  // another try.
  game_time = 11.5;
  EXPECT_EQ(run("again"), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"No one likes a spammer"});
  // 2.5 seconds after "hello" but just 1 second after the refused line. That this one is accepted
  // shows that a refusal does not restart the wait.
  game_time = 12.5;
  std::string long_line(600, 'a');
  EXPECT_EQ(run(long_line.c_str()), 1);
  game_time = 15;
  EXPECT_EQ(run(""), 1);  // an empty line is chat too
  ASSERT_EQ(fakes.queued.size(), 3u);
  // The payload is the 5 letters without a terminating zero, as the recorded length shows.
  EXPECT_EQ(fakes.queued[0], std::make_pair(19, std::string("hello")));
  // The 600 letters are shortened and sent, not refused.
  EXPECT_EQ(fakes.queued[1].second, std::string(466, 'a'));
  EXPECT_EQ(fakes.queued[2].second, "");

  // Offline the line is consumed and still restarts the wait.
  fakes.socket_open = 0;
  game_time = 20;
  EXPECT_EQ(run("anyone?"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Not connected to server"});
  // 1 second after the offline attempt, so the refusal here proves that the attempt counted as
  // chat.
  game_time = 21;
  EXPECT_EQ(run("anyone?"), 0);
  EXPECT_EQ(fakes.queued.size(), 3u);

  // Default hooks, with no client behind them, give a different message from a client that is not
  // connected.
  console_hooks = ConsoleHooks{};
  game_time = 30;
  EXPECT_EQ(run("hi"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Chat is not available"});
}

TEST_F(Console, ChatGoesThroughTheLineEditor) {
  connect_fakes();
  // The command fails for lack of the file, but it still counts as a command, so the queue below
  // holds "gg" alone.
  enter_line("/sendfile nothing");  // a command is never sent as chat
  enter_line("gg");
  ASSERT_EQ(fakes.queued.size(), 1u);
  EXPECT_EQ(fakes.queued[0].second, "gg");
  EXPECT_EQ(field(), "");
  // Chat lines enter the history just as commands do.
  EXPECT_STREQ(console_history[1], "gg");
}

TEST_F(Console, CameraAndPipeCommandsNeedAViewedBike) {
  BikeRecord* bike = own_bike();
  ASSERT_NE(bike, nullptr);
  // Nonzero rates, so the zeros below prove that aiming also stops a turn in progress.
  free_camera.yaw_rate = free_camera.pitch_rate = 1;
  EXPECT_EQ(run("/camangle 90 -45"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Camera aimed"});
  // The command takes degrees and the camera holds radians: 90 becomes pi/2 and -45 becomes -pi/4.
  EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6);
  EXPECT_NEAR(free_camera.pitch, -M_PI / 4, 1e-6);
  EXPECT_EQ(free_camera.yaw_rate, 0);
  EXPECT_EQ(free_camera.pitch_rate, 0);
  // One angle is too few: the usage text appears, yet the line counts as handled.
  EXPECT_EQ(run("/camangle 5"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Usage: camangle <yaw> <pitch>"});

  // Without an engine sound (no audio output) there is nothing to set.
  EXPECT_EQ(run("/pipe 2"), 1);
  // The answer is the same with or without a sound to change.
  EXPECT_EQ(messages(), std::vector<std::string>{"Pipe updated"});

  // From here on the slot has an engine sound, so /pipe has real values to write.
  rider_slots.sound[0] = snd_engine_new(bike, nullptr);
  ASSERT_NE(rider_slots.sound[0], nullptr);
  // The defaults in the first row belong to this class, so the test stops here if the model's
  // class is another.
  ASSERT_STREQ(bike_get_class(bike), "450f");
  struct Case {
    const char* line;
    // The values that the command should pass to snd_pipe_setup(), with the defaults filled in.
    float l1, l2, gain;
    int32_t first, last;
  };
  // Arguments are filled from the left and the missing ones take the defaults: "/pipe 3 0.5" still
  // has gain -0.85 and the range 0 to 15.
  const Case cases[] = {
      {"/pipe", 5.0f, 0.91820717f, -0.85f, 0, 15},  // four-stroke defaults
      {"/pipe 3 0.5", 3, 0.5f, -0.85f, 0, 15},
      {"/pipe 2 0.25 -0.5 2 6", 2, 0.25f, -0.5f, 2, 6},
  };
  for (const Case& c : cases) {
    // The copy is taken before the command runs. The same set-up function is then applied to it
    // with all values spelled out, so the expected taps need no formula of their own here.
    EngineBlock expected = rider_slots.sound[0]->engine;
    snd_pipe_setup(&expected, c.l1, c.l2, c.gain, c.first, c.last);
    EXPECT_EQ(run(c.line), 1);
    const EngineBlock& got = rider_slots.sound[0]->engine;
    for (int t = 0; t < SND_TAPS; t++) {
      // Exact equality is right, because both sides come from the same function with the same
      // inputs.
      EXPECT_EQ(got.pipe_delays[t], expected.pipe_delays[t]) << c.line << " tap " << t;
      EXPECT_EQ(got.pipe_gains[t], expected.pipe_gains[t]) << c.line << " tap " << t;
    }
  }
}

TEST_F(Console, SetupFilesRoundTripThroughTheCommands) {
  BikeRecord* bike = own_bike();
  ASSERT_NE(bike, nullptr);
  setup_parse_key("name", "Round Trip");
  setup_parse_key("fork_spring_rate_adjustment", "47");
  // Blanks around the name go, the blank inside stays.
  EXPECT_EQ(run("/writesetup   my setup  "), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Setup written"});
  std::string written = home.read("setups/my setup");
  EXPECT_NE(written.find("name=Round Trip\n"), std::string::npos);

  // Wipes the values in memory, so what is found after the read can have come just from the file.
  setup_reset();
  rider_info_changed = 0;
  EXPECT_EQ(run("/readsetup  my setup "), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Setup updated"});
  EXPECT_STREQ(bike_setup.name.text, "Round Trip");
  EXPECT_EQ(bike_setup.fork_spring_rate.value, 47);
  // The flag was cleared before the read, so the command itself must have set it.
  EXPECT_EQ(rider_info_changed, 1);

  // A file with CR LF lines and lines without "=" reads the same.
  home.write("setups/dos", "junk\r\nname=Dos Rider\r\nnumber=42\r\n");
  EXPECT_EQ(run("/readsetup dos"), 1);
  EXPECT_STREQ(bike_setup.name.text, "Dos Rider");
  // No carriage return may stick to the value, or this comparison would fail.
  EXPECT_STREQ(bike_setup.number.text, "42");

  // Even a setup that does not read marks the rider info as changed.
  rider_info_changed = 0;
  EXPECT_EQ(run("/readsetup gone"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error reading setup"});
  EXPECT_EQ(rider_info_changed, 1);
}

// Names that climb out of the folder with ".." must neither read nor write there. The lines are
// still consumed, so the result is 1 throughout.
TEST_F(Console, SetupNamesStayInsideTheSetupsFolder) {
  // Both files hold a valid setup line, so a read that reached one of them would show up as the
  // name "Outside".
  home.write("config", "name=Outside\n");
  home.write("secret", "name=Outside\n");
  struct Case {
    const char* line;
    // Null where the wording is left open; such a row just has to print something other than
    // "Setup written".
    const char* printed_first;
  };
  const Case cases[] = {
      {"/readsetup ../config", "Error reading setup"},
      {"/readsetup ../../Brakkan/secret", "Error reading setup"},
      {"/writesetup ../config", nullptr},
      {"/writesetup ../escaped", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), 1) << c.line;
    std::vector<std::string> got = messages();
    // Stops the test before got[0] would read from an empty list.
    ASSERT_FALSE(got.empty()) << c.line;
    if (c.printed_first) {
      EXPECT_EQ(got[0], c.printed_first) << c.line;
    }
    for (const std::string& m : got) EXPECT_NE(m, "Setup written") << c.line;
  }
  EXPECT_STRNE(bike_setup.name.text, "Outside");
  // Unchanged content shows that the write through "../config" did not reach the file.
  EXPECT_EQ(home.read("config"), "name=Outside\n");
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/escaped"));
}

TEST_F(Console, KeyframesFromTheFreeCamera) {
  free_camera.position[0] = 1;
  free_camera.position[1] = 2;
  free_camera.position[2] = 3;
  free_camera.yaw = 1.0f;
  free_camera.pitch = 0.5f;
  // Changing the setting alone is not enough: the keyframe is to carry the applied field of view.
  settings.fov.value = 75;
  settings_apply_changed();  // as after the menu key or command that set it
  add_key_at(256);
  ASSERT_EQ(camera_keyframes.count, 1);
  const CameraKeyframe& k = keys()[0];
  EXPECT_EQ(k.position[2], 3);
  EXPECT_EQ(k.fov, 75);
  EXPECT_EQ(k.tick, 256);
  // The order is x, y, z, w. The quaternion turns by the pitch and then by the yaw, with half
  // angles: 0.25 for the pitch of 0.5 and 0.5 for the yaw of 1. That gives about 0.22, 0.46, -0.12
  // and 0.85, the numbers /listkeys prints below.
  const float q[4] = {cosf(0.5f) * sinf(0.25f), sinf(0.5f) * cosf(0.25f), -sinf(0.5f) * sinf(0.25f),
                      cosf(0.5f) * cosf(0.25f)};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(k.rotation[i], q[i], 1e-6) << i;
  // The quaternion turns the camera's forward the way the yaw and pitch do.
  float m[9];
  // This function wants w first, while the keyframe stores it last.
  view_matrix_from_quat(m, k.rotation[3], k.rotation[0], k.rotation[1], k.rotation[2]);
  // Entries 2, 5 and 8 hold the forward direction. A positive pitch makes its second component
  // negative.
  EXPECT_NEAR(m[2], sinf(1.0f) * cosf(0.5f), 1e-5);
  EXPECT_NEAR(m[5], -sinf(0.5f), 1e-5);
  EXPECT_NEAR(m[8], cosf(1.0f) * cosf(0.5f), 1e-5);

  // Ascending order; equal ticks keep the order they were added in.
  free_camera.position[0] = 7;
  add_key_at(128);
  free_camera.position[0] = 8;
  add_key_at(256);
  // 128 was added second but sorts to the front. The changed x positions tell the two keys at 256
  // apart: 1 is the older, 8 the newer.
  EXPECT_EQ(key_ticks(), (std::vector<int32_t>{128, 256, 256}));
  EXPECT_EQ(keys()[1].position[0], 1);
  EXPECT_EQ(keys()[2].position[0], 8);
  run("/listkeys");
  std::vector<std::string> lines = messages();
  ASSERT_EQ(lines.size(), 3u);
  // Time is printed in seconds at 128 ticks each, so tick 128 appears as 1.00.
  EXPECT_EQ(lines[0], "pos = { 7.00, 2.00, 3.00 }, rot = { 0.22, 0.46, -0.12, 0.85 }, time = 1.00");
  EXPECT_EQ(lines[1].substr(0, 22), "pos = { 1.00, 2.00, 3.");
  EXPECT_EQ(lines[2].substr(0, 12), "pos = { 8.00");

  // The array grows past its first room.
  for (int i = 0; i < 40; i++) add_key_at(1000 - i);
  // 3 from before plus 40 with ticks 1000 down to 961. Falling ticks make each new key go in ahead
  // of the previous one, so entries are shifted while the array grows.
  EXPECT_EQ(camera_keyframes.count, 43);
  std::vector<int32_t> t = key_ticks();
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  EXPECT_EQ(run("/clearkeys"), 1);
  EXPECT_EQ(camera_keyframes.count, 0);
}

TEST_F(Console, DeletingTakesTheKeyframeNearestInTime) {
  struct Case {
    // The current tick, from which the distance to each key is measured.
    int32_t now;
    std::vector<int32_t> left;
  };
  // The path holds keys at 100 and 200. At 160 the distances are 60 and 40, so 200 goes. 250 and
  // 50 lie outside the path, where the nearest key is the end on that side.
  const Case cases[] = {
      {150, {200}},  // equal distance: the earlier goes
      {160, {100}},
      {250, {100}},
      {50, {200}},
  };
  for (const Case& c : cases) {
    // Dropping the count is enough to empty the path; the memory is used again.
    camera_keyframes.count = 0;
    add_key_at(100);
    add_key_at(200);
    // add_key_at() left the counter at 200, so the current time has to be set after the keys.
    track.layout.tick_counter = c.now;
    EXPECT_EQ(run("/deletekey"), 1);
    EXPECT_EQ(key_ticks(), c.left) << "now " << c.now;
  }
  camera_keyframes.count = 0;
  add_key_at(100);
  add_key_at(200);
  add_key_at(300);
  // The distances are 110, 10 and 90, so 200 goes first. Of the remaining two 300 is nearer, at 90
  // against 110, and the last call takes 100.
  track.layout.tick_counter = 210;
  run("/rmkey");
  EXPECT_EQ(key_ticks(), (std::vector<int32_t>{100, 300}));
  run("/rmkey");
  run("/rmkey");  // one left: the path empties
  EXPECT_EQ(key_ticks(), std::vector<int32_t>{});
  EXPECT_EQ(run("/deletekey"), 1);  // nothing to delete
  EXPECT_EQ(key_ticks(), std::vector<int32_t>{});
}

TEST_F(Console, SendfileChecksTheNameAndStartsTheUpload) {
  connect_fakes();
  home.write("outgoing/lap_01.txt", "12345");
  home.write("secret", "x");
  // The answer to a refused character, shared by the first four rows.
  const std::string chars = "Filename may only contain alphanumeric characters, '_' or '.'";
  struct Case {
    const char* line;
    std::vector<std::string> printed;
  };
  // The rest of the line is the name, so an inner blank is refused while leading blanks are
  // skipped. ".." consists of permitted characters and gets past that check, but it does not open
  // as a file. The last row finds the upload of the row before still open and stops it first.
  const Case cases[] = {
      {"/sendfile a-b", {chars}},
      {"/sendfile ../secret", {chars}},
      {"/sendfile /etc/passwd", {chars}},
      {"/sendfile two words", {chars}},
      {"/sendfile", {"Can't open file"}},
      {"/sendfile ..", {"Can't open file"}},
      {"/sendfile missing.txt", {"Can't open file"}},
      {"/sendfile lap_01.txt", {"Sending file"}},
      {"/sendfile   lap_01.txt", {"Stopping previous transfer", "Sending file"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), 1) << c.line;
    EXPECT_EQ(messages(), c.printed) << c.line;
  }
  // One message for each of the two uploads that started; the failed rows queued nothing.
  ASSERT_EQ(fakes.queued.size(), 2u);
  EXPECT_EQ(fakes.queued[0], std::make_pair(24, std::string("sendfile")));
  // The queued message does not carry the file's name; it waits in this text.
  EXPECT_STREQ(outgoing_file_text, "namefile lap_01.txt");
  ASSERT_NE(outgoing_file, nullptr);
  char bytes[8] = {};
  // 8 bytes are requested and 5 arrive, from the start of the reopened file. The zeroed buffer
  // leaves a terminator behind them.
  EXPECT_EQ(vfs_read(outgoing_file, bytes, 8), 5);
  EXPECT_STREQ(bytes, "12345");

  // Offline the file is still opened for when the client connects.
  fakes.socket_open = 0;
  EXPECT_EQ(run("/sendfile lap_01.txt"), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Stopping previous transfer", "Not connected to server", "Sending file"}));
  // Still 2: offline, nothing is queued although the file was opened.
  EXPECT_EQ(fakes.queued.size(), 2u);

  // A name that cannot fit the texts.
  std::string huge = "/sendfile " + std::string(1020, 'a');
  // The letters themselves are permitted, so it is the length that stops this name. With "namefile
  // " in front it would take 1029 characters.
  EXPECT_EQ(run(huge.c_str()), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Filename too long"});

  // A failed open clears the pending name text.
  EXPECT_EQ(run("/sendfile missing.txt"), 1);
  EXPECT_EQ(outgoing_file, nullptr);
  EXPECT_STREQ(outgoing_file_text, "");
}

TEST_F(Console, NamedemoNamesTheRecording) {
  // A real open file, so that the recorder's handle can be non-null without a demo being recorded.
  VfsFile* recording = vfs_open("@demos/default.qzdemo", "wb");
  ASSERT_NE(recording, nullptr);
  struct Case {
    const char* line;
    // Both matter: the command works with an open recording and outside a time trial.
    int recording, trial;
    const char* printed;
    const char* pending;  // null: unchanged
  };
  // The name and ".qzdemo" fill the recorder's buffer exactly, or one more.
  std::string longest = "/namedemo " + std::string(DEMO_NAME_MAX - 8, 'd');
  // With n letters the full name needs n + 7 characters for ".qzdemo" + 1 for the terminator.
  // DEMO_NAME_MAX - 8 letters therefore just fit, and this string has one more.
  std::string too_long = "/namedemo " + std::string(DEMO_NAME_MAX - 7, 'd');
  std::string longest_name = std::string(DEMO_NAME_MAX - 8, 'd') + ".qzdemo";
  // Just the first word counts, and ".qzdemo" is not added a second time. The table keeps pointers
  // into the strings above, so those have to outlive it.
  const Case cases[] = {
      {"/namedemo first second", 1, 0, "Demo name updated", "first.qzdemo"},
      {"/namedemo kept.qzdemo", 1, 0, "Demo name updated", "kept.qzdemo"},
      {"/namedemo other", 0, 0, "Not currently recording a demo", nullptr},
      {"/namedemo other", 1, 1, "Not currently recording a demo", nullptr},
      {too_long.c_str(), 1, 0, "Name too long", nullptr},
      {"/namedemo", 1, 0, "Usage: namedemo <name>", nullptr},
      {longest.c_str(), 1, 0, "Demo name updated", longest_name.c_str()},
  };
  for (const Case& c : cases) {
    demo_writer = c.recording ? recording : nullptr;
    time_trial = c.trial;
    // Copied before the command, since a refused name must leave the one from an earlier row in
    // place.
    std::string before = demo_pending_name;
    EXPECT_EQ(run(c.line), 1) << c.line;
    EXPECT_EQ(messages(), std::vector<std::string>{c.printed}) << c.line;
    EXPECT_EQ(std::string(demo_pending_name), c.pending ? c.pending : before) << c.line;
  }
  // Cleared before the file is closed, so that the global does not keep a closed handle.
  demo_writer = nullptr;
  vfs_close(recording);
  demo_pending_name[0] = 0;
  time_trial = 0;
}

TEST_F(Console, SavetrackinfoWritesTheTrackInformation) {
  // Folder name first, then the title shown to the player. The wanted track is second, so taking
  // the first entry blindly would fail.
  static ListEntry list[] = {{"other", "Other Track"}, {"mytrack", "My Track"}};
  static const char* options[] = {"Other Track", "My Track"};
  // The program's own list (built by other tests) comes back afterwards.
  ListEntry* kept_list = main_track_list;
  // The test replaces the list, its count and the menu choice together, so all three are saved.
  int32_t kept_count = main_track_count;
  UiChoice kept_choice = settings.track;
  main_track_list = list;
  main_track_count = 2;
  settings.track.options = options;
  settings.track.count = 2;
  track.folder = "mytrack";
  // Three different numbers, so a mix-up between the fields shows in the file.
  track.layout.first_lap_count = 9;
  track.layout.normal_lap_count = 7;
  track.layout.start_count = 24;
  // Entry i is i * 13, from 0 to 247, so nothing overflows a byte. The hash line prints two hex
  // digits for each: 00, 0d, 1a and so on up to f7. The first byte also shows that leading zeros
  // are kept.
  for (int i = 0; i < 20; i++) track.digest[i] = (uint8_t)(i * 13);
  EXPECT_EQ(run("/savetrackinfo"), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Track info saved to mytrack.trackinfo"});
  EXPECT_EQ(home.read("mytrack.trackinfo"),
            "dir=mytrack\nlongname=My Track\nfirstlap=9\nnormallap=7\ngatecount=24\n"
            "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");

  // A folder that is not in the list names itself.
  track.folder = "unlisted";
  EXPECT_EQ(run("/savetrackinfo"), 1);
  // With no entry to supply a title, the folder name fills in for it.
  EXPECT_NE(home.read("unlisted.trackinfo").find("longname=unlisted\n"), std::string::npos);
  // The checks in this test do not stop it when they fail, so this restore is reached in that case
  // too.
  main_track_list = kept_list;
  main_track_count = kept_count;
  settings.track = kept_choice;
}

}  // namespace
