// The menus: the page table against what the pages draw, focus movement,
// the list picker, the presets, the line-up rotation, the server history,
// and a race started from the main menu with keys and then ridden.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/con.h"
#include "core/font.h"
#include "platform/tova.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "view/view.h"

namespace {

int32_t key(const char* name) {
  int32_t code = 0;
  if (main_window) tova_parse_button(main_window, &code, name);
  return code;
}

// Keys as the start-up resolves them; fixed codes without a window.
void resolve_menu_keys(void) {
  MainLoop& m = main_loop;
  m = MainLoop{};
  struct Named {
    int32_t* a;
    int* b;
    const char* name;
    int32_t fallback;
  };
  Named keys[] = {
      {&m.key_up, nullptr, "up", 0x1101},           {&m.key_down, nullptr, "down", 0x1102},
      {&m.key_left, &ui_key_left, "left", 0x1103},  {&m.key_right, &ui_key_right, "right", 0x1104},
      {&m.key_enter, &ui_key_enter, "enter", 0x1105}, {&m.key_keypad_enter, &ui_key_keypad_enter, "keypad enter", 0x1106},
      {&m.key_esc, nullptr, "esc", 0x1107},         {&m.key_cursor_left, &ui_key_mouse_left, "cursor-left", 0x2000},
      {&m.key_page_up, nullptr, "page up", 0x1108}, {&m.key_page_down, nullptr, "page down", 0x1109},
  };
  for (Named& k : keys) {
    int32_t c = key(k.name);
    if (!c) c = k.fallback;
    *k.a = c;
    if (k.b) *k.b = c;
  }
}

struct Menu : ::testing::Test {
  void SetUp() override {
    settings_reset();
    resolve_menu_keys();
    menu_page = MENU_MAIN;
    menu_hovered_item = 0;
    menu_page_changed = 0;
    main_quit = 0;
    rotate_lineup = 0;
    server_history_cursor = -1;
    for (int i = 0; i < RIDER_SLOTS; i++) {
      rider_slots.bike[i] = nullptr;
      rider_slots.kind[i] = RIDER_REMOTE;
    }
  }
  void TearDown() override {
    menu_page = -1;
    main_quit = 0;
    rotate_lineup = 0;
    settings_reset();
  }
  void press(int32_t code) { menu_handle_key(code); }
  void up() { press(main_loop.key_up); }
  void down() { press(main_loop.key_down); }
  void enter() { press(main_loop.key_enter); }
};

TEST_F(Menu, PageTableItemCounts) {
  struct Case {
    int32_t page, items;
  };
  const Case cases[] = {{0, 9},   {1, 47},  {2, 23},  {3, 24},  {4, 23},  {5, 4},  {6, 5},   {7, 25},  {8, 17},
                        {9, 16},  {10, 21}, {11, 16}, {12, 13}, {13, 4},  {16, 1}, {18, 0},  {-1, 0},  {14, 0},
                        {15, 0},  {17, 0},  {19, 0},  {-5, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(menu_page_item_count(c.page), c.items) << c.page;
    UiHitList list = menu_page_hit_list(c.page);
    int32_t n = 0;
    while (list && list[n]) n++;
    EXPECT_EQ(n, c.items) << c.page;
    // Every item has a rectangle of its own.
    std::set<const UiRect*> distinct;
    for (int32_t i = 0; i < n; i++) distinct.insert(list[i]);
    EXPECT_EQ((int32_t)distinct.size(), n) << c.page;
  }
}

TEST_F(Menu, MainPageFocusStopsAtBothEnds) {
  up();
  EXPECT_EQ(menu_hovered_item, 0);
  for (int i = 0; i < 12; i++) down();
  EXPECT_EQ(menu_hovered_item, 8);
  EXPECT_EQ(menu_page, MENU_MAIN);
  // Every other page clamps the same way.
  menu_open_page(MENU_GRAPHICS);
  for (int i = 0; i < 30; i++) down();
  EXPECT_EQ(menu_hovered_item, 15);
}

TEST_F(Menu, MainPageButtonsOpenTheirPages) {
  const int32_t targets[8] = {1, 3, 4, 6, 13, 7, 11, 10};
  for (int32_t i = 0; i < 8; i++) {
    menu_open_page(MENU_MAIN);
    menu_hovered_item = i;
    enter();
    EXPECT_EQ(menu_page, targets[i]) << i;
    EXPECT_EQ(menu_hovered_item, 0);
    enter();  // "Back to Main Menu"
    EXPECT_EQ(menu_page, MENU_MAIN) << i;
  }
}

TEST_F(Menu, QuitAsksFirstAndTheNextKeyOfTheFrameIsDropped) {
  menu_hovered_item = 8;
  enter();
  EXPECT_EQ(menu_page, MENU_EXIT);
  EXPECT_EQ(menu_page_changed, 1);
  press('a');
  EXPECT_EQ(main_quit, 0);
  menu_page_changed = 0;  // the next frame
  // Dragging with the button that clicked "Quit" still held is no answer.
  press(MENU_DRAG_CODE);
  EXPECT_EQ(main_quit, 0);
  press('a');
  EXPECT_EQ(main_quit, 1);
}

TEST_F(Menu, FocusLeftOutsideThePageIsBroughtBack) {
  menu_open_page(MENU_TIME_TRIAL);
  menu_hovered_item = 40;  // hovered on a longer page
  press('q');
  EXPECT_EQ(menu_hovered_item, 4);
  menu_hovered_item = -3;
  press('q');
  EXPECT_EQ(menu_hovered_item, 0);
}

// A choice with n options named "opt<i>".
struct Options {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  UiChoice choice{};
  explicit Options(int n) {
    for (int i = 0; i < n; i++) texts.push_back("opt" + std::to_string(i));
    for (auto& t : texts) ptrs.push_back(t.c_str());
    choice = UiChoice{"Things", ptrs.data(), n, 0, {-1, -1, -1, -1}};
  }
};

std::vector<std::string> picker_rows(void) {
  std::vector<std::string> out;
  for (const UiButton& r : menu_picker.list.rows) out.push_back(r.name ? r.name : "-");
  return out;
}

TEST_F(Menu, PickerPagesFocusAndPick) {
  Options o(45);
  o.choice.index = 44;
  menu_open_page(MENU_NEW_RACE);
  menu_open_picker(&o.choice, "Choose Things", menu_list_pick_store);
  EXPECT_EQ(menu_page, MENU_PICKER);
  EXPECT_EQ(menu_hovered_item, 0);
  EXPECT_EQ(picker_rows()[0], "opt0");  // the first page whatever the current option
  EXPECT_EQ(picker_rows()[19], "opt19");
  menu_hovered_item = 22;
  enter();
  enter();
  enter();  // stays on the last page
  EXPECT_EQ(menu_picker.list.page, 2);
  EXPECT_EQ(picker_rows()[4], "opt44");
  EXPECT_EQ(picker_rows()[5], "-");
  // Over the empty rows both ways.
  menu_hovered_item = 6;  // the fifth row
  down();
  EXPECT_EQ(menu_hovered_item, 22);
  up();
  EXPECT_EQ(menu_hovered_item, 6);
  menu_hovered_item = 1;
  enter();
  EXPECT_EQ(menu_picker.list.page, 1);
  EXPECT_EQ(picker_rows()[0], "opt20");
  EXPECT_EQ(picker_rows()[19], "opt39");
  menu_hovered_item = 22;
  enter();
  menu_hovered_item = 5;  // the fourth row of page 2
  enter();
  EXPECT_EQ(o.choice.index, 43);
  EXPECT_EQ(menu_page, MENU_NEW_RACE);
  EXPECT_EQ(menu_hovered_item, 0);
}

TEST_F(Menu, PickerCancelAndEmptyList) {
  Options o(0);
  menu_open_page(MENU_BIKE_SETUP);
  menu_open_picker(&o.choice, "Choose Nothing", menu_list_pick_store);
  EXPECT_EQ(picker_rows(), std::vector<std::string>(20, "-"));
  menu_hovered_item = 1;
  down();
  EXPECT_EQ(menu_hovered_item, 22);  // no rows to land on
  enter();
  EXPECT_EQ(menu_picker.list.page, 0);
  up();
  EXPECT_EQ(menu_hovered_item, 1);
  // A hidden row picks nothing, even when the focus is put there.
  menu_hovered_item = 2;
  enter();
  EXPECT_EQ(menu_page, MENU_PICKER);
  EXPECT_EQ(o.choice.index, 0);
  menu_hovered_item = 0;
  enter();
  EXPECT_EQ(menu_page, MENU_BIKE_SETUP);
  // A stored pick past the list's end is refused.
  Options three(3);
  menu_picker.choice = &three.choice;
  menu_list_pick_store(7);
  EXPECT_EQ(three.choice.index, 0);
}

TEST_F(Menu, PickerChoiceOpensOnAcceptAndEditsInPlaceOtherwise) {
  Options o(5);
  settings.track = o.choice;
  menu_open_page(MENU_NEW_RACE);
  menu_hovered_item = 2;
  press(ui_key_right);
  EXPECT_EQ(settings.track.index, 1);
  EXPECT_EQ(menu_page, MENU_NEW_RACE);
  press(ui_key_left);
  press(ui_key_left);
  EXPECT_EQ(settings.track.index, 4);  // wraps
  press(' ');
  EXPECT_EQ(menu_page, MENU_PICKER);
  EXPECT_STREQ(menu_picker.title, "Choose Track");
  settings.track = UiChoice{"Track", nullptr, 0, 0, {-1, -1, -1, -1}};
}

std::vector<std::string> series_names;
PointsSeries fake_series[25];
// Series named from series_names; the count is set by each case.
void use_fake_series(void) {
  for (size_t i = 0; i < series_names.size() && i < 25; i++) fake_series[i].name = series_names[i].c_str();
  series_list = fake_series;
}

TEST_F(Menu, SeriesListSkipsWhatCannotBeChosen) {
  series_names.clear();
  for (int i = 0; i < 25; i++) series_names.push_back("Series " + std::to_string(i));
  use_fake_series();
  series_list_count = 3;
  menu_hovered_item = 2;  // "Points Series"
  enter();
  ASSERT_EQ(menu_page, MENU_SERIES_LIST);
  down();
  EXPECT_EQ(menu_hovered_item, 2);  // "Prev Page" on the first page is passed over
  down();
  down();
  EXPECT_EQ(menu_hovered_item, 4);
  down();
  EXPECT_EQ(menu_hovered_item, 4);  // the last row stays
  menu_hovered_item = 2;
  up();
  EXPECT_EQ(menu_hovered_item, 0);
  // Two pages: "Next Page" brings the last one up, the next key goes to its last row.
  series_list_count = 25;
  menu_open_page(MENU_MAIN);
  menu_hovered_item = 2;
  enter();
  menu_hovered_item = 22;
  enter();
  EXPECT_EQ(menu_series_list.page, 1);
  press('q');
  EXPECT_EQ(menu_hovered_item, 6);
  enter();
  EXPECT_EQ(menu_selected_series, 24);
  EXPECT_EQ(menu_page, MENU_STANDINGS);
  enter();
  EXPECT_EQ(menu_page, MENU_SERIES_LIST);
}

TEST_F(Menu, StabilityStarOpensTheAdvancedPageAndLeftRecomputes) {
  menu_open_page(MENU_BIKE_SETUP);
  menu_hovered_item = 10;
  bike_setup.stability.value = 100;
  setup_stability_from_level(100);
  double leveling = bike_setup.leveling.value;
  press('*');
  EXPECT_EQ(menu_page, MENU_STABILITY);
  EXPECT_EQ(bike_setup.stability.value, 100);
  menu_open_page(MENU_BIKE_SETUP);
  menu_hovered_item = 10;
  bike_setup.leveling.value = -1;  // recomputed from the level, not left
  press(ui_key_left);
  EXPECT_EQ(bike_setup.stability.value, 99);
  EXPECT_NE(bike_setup.leveling.value, -1);
  setup_stability_from_level(99);
  double expect = bike_setup.leveling.value;
  EXPECT_NE(expect, -1);
  (void)leveling;
}

TEST_F(Menu, GraphicsPresetsAndTheCurrentSettingsLabel) {
  const char* labels[4] = {"Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
                           "Current Settings: High Detail"};
  menu_open_page(MENU_GRAPHICS);
  for (int32_t p = 3; p >= 0; p--) {
    menu_hovered_item = 2 + p;
    enter();
    EXPECT_EQ(menu_page, MENU_GRAPHICS);
    EXPECT_EQ(menu_current_graphics_preset(), p);
    EXPECT_STREQ(menu_current_settings_label(), labels[p]);
  }
  // The compatibility column is the one start-up applies.
  menu_hovered_item = 3;
  enter();
  settings_use_compatibility_preset();
  EXPECT_EQ(menu_current_graphics_preset(), 0);
  menu_hovered_item = 3;
  enter();
  EXPECT_EQ(settings.roost_density.value, 0);
  // Roost density and reflections reach the race and the models at once, as
  // from their own items; the ground and textures wait for the next start.
  EXPECT_EQ(setting_roost_rate, 0);
  EXPECT_EQ(setting_reflections, 0);
  EXPECT_STREQ(settings_choice_text(&settings.render_texture), "Hardware/Direct");
  EXPECT_STREQ(settings_choice_text(&settings.texture_compress), "Yes");
  // Roost Density 0 -> 10 on the advanced page: custom, and the run-time copy follows.
  menu_open_page(MENU_ADVANCED_GRAPHICS);
  menu_hovered_item = 10;
  press(ui_key_right);
  EXPECT_EQ(settings.roost_density.value, 10);
  EXPECT_EQ(setting_roost_rate, 10);
  EXPECT_STREQ(menu_current_settings_label(), "Current Settings: Custom");
  menu_hovered_item = 12;
  press(ui_key_left);
  EXPECT_EQ(setting_reflections, settings.reflections.index);
  setting_roost_rate = 1000;
  setting_reflections = 1;
}

TEST_F(Menu, StartRotatesTheLineUp) {
  settings.track = UiChoice{"Track", nullptr, 0, 0, {-1, -1, -1, -1}};  // no track: the set-up stops early
  for (UiChoice& g : settings.gates) g.index = 0;
  settings.gates[18].index = 2;
  settings.gates[19].index = 1;
  rotate_lineup = 1;
  menu_open_page(MENU_NEW_RACE);
  menu_hovered_item = 1;
  enter();
  EXPECT_EQ(menu_page, -1);
  EXPECT_EQ(settings.gates[20].index, 1);
  EXPECT_EQ(settings.gates[19].index, 2);
  EXPECT_EQ(settings.gates[18].index, 0);
  // A turn backwards goes the other way round, within the gates.
  rotate_lineup = -2;
  menu_open_page(MENU_NEW_RACE);
  menu_hovered_item = 1;
  enter();
  EXPECT_EQ(settings.gates[18].index, 1);
  EXPECT_EQ(settings.gates[17].index, 2);
  session_free_bikes();
}

TEST_F(Menu, ServerHistory) {
  memset(server_history, 0, sizeof server_history);
  menu_open_page(MENU_MULTIPLAYER);
  menu_hovered_item = 3;
  press(main_loop.key_page_up);
  EXPECT_EQ(server_history_cursor, -1);
  EXPECT_STREQ(settings.server.text, "race.brakkan.example");
  // Connecting twice to one server keeps one entry; a 17th pushes the oldest out.
  for (int i = 0; i < 2; i++) {
    ui_text_set(&settings.server, "alpha");
    menu_open_page(MENU_MULTIPLAYER);
    menu_hovered_item = 1;
    enter();
    EXPECT_EQ(menu_page, -1);
  }
  EXPECT_STREQ(server_history[0], "alpha");
  EXPECT_STREQ(server_history[1], "");
  for (int i = 0; i < 16; i++) {
    ui_text_set(&settings.server, ("host" + std::to_string(i)).c_str());
    menu_open_page(MENU_MULTIPLAYER);
    menu_hovered_item = 1;
    enter();
  }
  EXPECT_STREQ(server_history[0], "host15");
  EXPECT_STREQ(server_history[15], "host0");  // "alpha" has gone
  EXPECT_STREQ(connect_address, "host15");  // the client connects at its next step
  connect_address = nullptr;
  // Walking the history: the newest equals the text, so the first step skips it.
  menu_open_page(MENU_MULTIPLAYER);
  menu_hovered_item = 3;
  settings.server.cursor = 6;
  press(main_loop.key_page_up);
  EXPECT_EQ(server_history_cursor, 1);
  EXPECT_STREQ(settings.server.text, "host14");
  press(main_loop.key_page_down);
  EXPECT_EQ(server_history_cursor, 0);
  EXPECT_STREQ(settings.server.text, "host15");
  press(main_loop.key_page_down);
  EXPECT_EQ(server_history_cursor, -1);
  for (int i = 0; i < 40; i++) press(main_loop.key_page_up);
  EXPECT_EQ(server_history_cursor, 15);
  EXPECT_STREQ(settings.server.text, "host0");
  EXPECT_LE(settings.server.cursor, 5);
  memset(server_history, 0, sizeof server_history);
}

// The Multiplayer page's buttons drive the network client, here connected
// to a loopback socket that stands for the server.
TEST_F(Menu, MultiplayerButtonsDriveTheClient) {
  int server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, (sockaddr*)&self, sizeof self), 0);
  socklen_t len = sizeof self;
  getsockname(server, (sockaddr*)&self, &len);
  std::string address = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
  auto received = [&]() {
    std::vector<uint8_t> kinds;
    pollfd p = {server, POLLIN, 0};
    uint8_t b[2048];
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = recv(server, b, sizeof b, 0);
      if (n > 0) kinds.push_back(b[0]);
    }
    return kinds;
  };
  fixed_files_ok = 1;
  struct Case {
    int open;
    int32_t state;
    int32_t item;
    int32_t state_after;  // -1: disconnected
    std::vector<uint8_t> sent;
    const char* message;  // the newest console line afterwards, null: none new
    int32_t page_after;
  };
  const Case cases[] = {
      {1, 3, 1, 15, {}, nullptr, MENU_MULTIPLAYER},  // leaving
      {1, 0, 1, -1, {}, "Disconnected", MENU_MULTIPLAYER},
      {1, 11, 2, 11, {13}, "Requesting restart", -1},
      {1, 5, 2, 5, {}, nullptr, -1},  // not running: nothing is sent
      {0, 0, 2, -1, {}, nullptr, -1},
  };
  for (const Case& c : cases) {
    if (c.open) {
      connect_address = address.c_str();
      client_step();
      ASSERT_TRUE(client_socket_open());
      received();
      client.state = c.state;
    }
    int32_t before = message_ring.next;
    menu_open_page(MENU_MULTIPLAYER);
    menu_hovered_item = c.item;
    enter();
    EXPECT_EQ(received(), c.sent) << c.item << " " << c.state;
    EXPECT_EQ(client_socket_open() ? client.state : -1, c.state_after) << c.item << " " << c.state;
    EXPECT_EQ(menu_page, c.page_after) << c.item << " " << c.state;
    if (c.message) {
      ASSERT_NE(message_ring.next, before);
      std::string line = message_ring.lines[(message_ring.next + 999) % 1000];
      EXPECT_EQ(line.substr(0, strlen(c.message)), c.message);
    } else {
      EXPECT_EQ(message_ring.next, before);
    }
    client_disconnect(0);
  }
  // Connect stores the address; the client opens the socket at its next step.
  snprintf(settings.server.text, (size_t)settings.server.max_length + 1, "%s", address.c_str());
  menu_open_page(MENU_MULTIPLAYER);
  menu_hovered_item = 1;
  enter();
  EXPECT_STREQ(connect_address, address.c_str());
  EXPECT_EQ(menu_page, -1);
  client_step();
  EXPECT_EQ(received(), std::vector<uint8_t>{0});
  client_disconnect(1);
  EXPECT_EQ(received(), std::vector<uint8_t>{15});
  close(server);
  memset(server_history, 0, sizeof server_history);
}

TEST_F(Menu, BindingRowTexts) {
  ControlBinding b = {"Throttle", "throttle_key", "x", nullptr, 0, nullptr, nullptr, 0, 1};
  char text[1100];
  struct Case {
    const char* key;
    const char* axis;
    float max;
    const char* want;
  };
  const Case cases[] = {{"x", nullptr, 1, "x"},
                        {nullptr, "Stick Y", 0, "Stick Y (Positive)"},
                        {nullptr, "Stick Y", -1, "Stick Y (Negative)"},
                        {nullptr, nullptr, 1, "None"}};
  for (const Case& c : cases) {
    b.key_name = c.key;
    b.axis_name = c.axis;
    b.axis_max = c.max;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
  binding_capture = &b;
  menu_binding_text(&b, text, sizeof text);
  EXPECT_STREQ(text, "<<PRESS A KEY>>");
  binding_capture = nullptr;
}

TEST_F(Menu, NoticeFadesDuringTheTenthSecond) {
  const double times[] = {0, 9, 9.5, 10, 30};
  const float alphas[] = {1, 1, 0.5f, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(menu_notice_alpha(times[i]), alphas[i]) << times[i];
}

TEST_F(Menu, OnlyHardwareDirectNeedsFramebufferObjects) {
  int saved = gfx_fbo_capable;
  gfx_fbo_capable = 0;
  const char* methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"};
  for (const char* m : methods) {
    ASSERT_TRUE(ui_choice_set_by_name(&settings.render_texture, m));
    EXPECT_EQ(menu_render_method_available(), std::string(m) != "Hardware/Direct") << m;
  }
  gfx_fbo_capable = 1;
  EXPECT_EQ(menu_render_method_available(), 1);
  gfx_fbo_capable = saved;
}

TEST_F(Menu, ConsoleRowsShowTheNewestLinesAtTheBottom) {
  int32_t saved = message_ring.next;
  message_ring.next = 5;
  EXPECT_EQ(menu_console_ring_line(49, 0), 4);  // the newest
  EXPECT_EQ(menu_console_ring_line(0, 0), 955);  // 50 back, round the ring
  EXPECT_EQ(menu_console_ring_line(48, 3), 0);   // three older than row 48 unscrolled
  EXPECT_EQ(menu_console_ring_line(49, 3), -1);  // "more below"
  // A scroll larger than the ring stays inside it.
  int32_t k = menu_console_ring_line(10, 5000);
  EXPECT_GE(k, 0);
  EXPECT_LT(k, 1000);
  message_ring.next = saved;
}

// ---------------------------------------------------------------------------
// Drawing

struct MenuDraw : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    if (!session_have_gl()) GTEST_SKIP() << "no GL window";
    settings_reset();
    skin_lists_build();
    resolve_menu_keys();
    menu_page_changed = 0;  // a page change left by another test ignores every key
    // Once for the program, also when another test loaded them first: the
    // atlases keep their pixels for the program's life.
    if (!font_main.texture) font_load_all();
    window_width = 160;
    window_height = 120;
    view_set_projection(window_width, window_height, 90);
  }
  void TearDown() override {
    menu_page = -1;
    menu_page_changed = 0;
    SessionTest::TearDown();
  }
};

const UiRect sentinel = {-7, -7, -7, -7};
bool is_sentinel(const UiRect* r) { return !memcmp(r, &sentinel, sizeof sentinel); }
bool hidden(const UiRect* r) { return r->left == -1 && r->top == -1 && r->right == -1 && r->bottom == -1; }

// Marks every item rectangle, draws the page and says which were drawn.
std::vector<int> drawn_items(int32_t page) {
  UiHitList list = menu_page_hit_list(page);
  int32_t n = menu_page_item_count(page);
  for (int32_t i = 0; i < n; i++) *list[i] = sentinel;
  menu_page = page;
  menu_draw_page();
  std::vector<int> out;
  for (int32_t i = 0; i < n; i++) {
    EXPECT_FALSE(is_sentinel(list[i])) << "page " << page << " item " << i << " neither drawn nor hidden";
    if (!is_sentinel(list[i]) && !hidden(list[i])) out.push_back(i);
  }
  return out;
}

TEST_F(MenuDraw, EveryItemIsDrawnInsideTheWindowWithoutOverlap) {
  Options o(45);
  menu_page = MENU_NEW_RACE;
  menu_open_picker(&o.choice, "Choose Things", menu_list_pick_store);
  for (int r = 0; r < MENU_LIST_ROWS; r++) menu_demo_list.rows[r].name = "demo";
  const int32_t pages[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 16};
  for (int32_t page : pages) {
    std::vector<int> items = drawn_items(page);
    EXPECT_EQ((int32_t)items.size(), menu_page_item_count(page)) << page;
    UiHitList list = menu_page_hit_list(page);
    for (int i : items) {
      const UiRect& r = *list[i];
      EXPECT_LT(r.left, r.right) << page << " " << i;
      EXPECT_LT(r.top, r.bottom) << page << " " << i;
      EXPECT_GE(r.left, 0) << page << " " << i;
      EXPECT_GE(r.top, 0) << page << " " << i;
      EXPECT_LE(r.right, window_width) << page << " " << i;
      EXPECT_LE(r.bottom, window_height) << page << " " << i;
      for (int j : items) {
        if (j <= i) continue;
        const UiRect& q = *list[j];
        bool overlap = r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom;
        EXPECT_FALSE(overlap) << "page " << page << " items " << i << " and " << j;
      }
    }
  }
  for (int r = 0; r < MENU_LIST_ROWS; r++) menu_demo_list.rows[r].name = nullptr;
}

TEST_F(MenuDraw, ListPagesHideRowsAndPageButtons) {
  Options o(7);
  menu_page = MENU_NEW_RACE;
  menu_open_picker(&o.choice, "Choose", menu_list_pick_store);
  std::vector<int> items = drawn_items(MENU_PICKER);
  std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 22};  // rows 0 to 6
  EXPECT_EQ(items, want);
  // Points Series: no series, both page buttons and all rows hidden; 20 on
  // page 0 hides both page buttons; 21 shows "Next Page" on 0 and "Prev Page" on 1.
  series_names.clear();
  for (int i = 0; i < 21; i++) series_names.push_back(std::string("S").append(std::to_string(i)));
  use_fake_series();
  struct Case {
    int32_t count, page;
    bool prev, next;
  };
  const Case cases[] = {{0, 0, false, false}, {20, 0, false, false}, {21, 0, false, true}, {21, 1, true, false}};
  for (const Case& c : cases) {
    series_list_count = c.count;
    menu_series_list.page = c.page;
    for (int r = 0; r < MENU_LIST_ROWS; r++) {
      int32_t k = c.page * 20 + r;
      menu_series_list.rows[r].name = k < c.count ? series_names[k].c_str() : nullptr;
    }
    std::vector<int> shown = drawn_items(MENU_SERIES_LIST);
    auto has = [&](int i) { return std::find(shown.begin(), shown.end(), i) != shown.end(); };
    EXPECT_EQ(has(1), c.prev) << c.count << " " << c.page;
    EXPECT_EQ(has(22), c.next) << c.count << " " << c.page;
    int rows = 0;
    for (int i = 2; i <= 21; i++) rows += has(i);
    EXPECT_EQ(rows, std::max(0, std::min(20, c.count - c.page * 20)));
  }
}

TEST_F(MenuDraw, ClosedOrUnknownPagesDrawNothing) {
  for (int32_t page : {-1, 14, 17, 99}) {
    menu_page = page;
    std::vector<UiRect> before;
    for (int32_t p = 0; p <= 18; p++) {
      UiHitList l = menu_page_hit_list(p);
      for (int i = 0; l && l[i]; i++) before.push_back(*l[i]);
    }
    menu_draw_page();
    size_t k = 0;
    for (int32_t p = 0; p <= 18; p++) {
      UiHitList l = menu_page_hit_list(p);
      for (int i = 0; l && l[i]; i++, k++) EXPECT_EQ(memcmp(l[i], &before[k], sizeof(UiRect)), 0) << page;
    }
  }
}

TEST_F(MenuDraw, HoverFollowsTheMouseThroughTheHitList) {
  menu_open_page(MENU_MAIN);
  menu_draw_page();
  const UiRect& quit = menu_buttons.main[8].rect;
  // The loop stores the pointer as the mouse position before the step.
  mouse_x = (quit.left + quit.right) / 2;
  mouse_y = (quit.top + quit.bottom) / 2;
  menu_pointer_step(mouse_x, mouse_y, 0);
  EXPECT_EQ(menu_hovered_item, 8);
  // Outside every item the focus stays.
  mouse_x = mouse_y = 1;
  menu_pointer_step(mouse_x, mouse_y, 0);
  EXPECT_EQ(menu_hovered_item, 8);
  // A click inside is the button's own.
  mouse_x = (quit.left + quit.right) / 2;
  mouse_y = (quit.top + quit.bottom) / 2;
  menu_handle_key(ui_key_mouse_left);
  EXPECT_EQ(menu_page, MENU_EXIT);
  menu_page_changed = 0;
  mouse_x = mouse_y = 0;
}

TEST_F(MenuDraw, DraggingSetsTheFocusedSliderFromTheMouse) {
  menu_open_page(MENU_GRAPHICS);
  menu_draw_page();
  UiSlider& fov = settings.fov;
  menu_hovered_item = 10;
  int32_t y = (fov.rect.top + fov.rect.bottom) / 2;
  int32_t x0 = fov.track_min_x, x1 = fov.track_max_x;
  ASSERT_GT(x1 - x0, 4);
  // One pixel of the track, in slider units, plus the snapping step.
  double pixel = (fov.maximum - fov.minimum) / (x1 - x0) + fov.step;
  struct Case {
    int32_t x;
    double want;
  };
  const Case cases[] = {{x0 + (x1 - x0) * 3 / 4, fov.minimum + 0.75 * (fov.maximum - fov.minimum)},
                        {x0 + (x1 - x0) / 4, fov.minimum + 0.25 * (fov.maximum - fov.minimum)}};
  for (const Case& c : cases) {
    mouse_x = c.x;
    mouse_y = y;
    menu_pointer_step(mouse_x, mouse_y, 1);
    EXPECT_NEAR(fov.value, c.want, pixel) << c.x;
    EXPECT_EQ(menu_hovered_item, 10);  // a drag does not move the focus
  }
  // Held still: no further drag reaches the slider.
  fov.value = 100;
  menu_pointer_step(mouse_x, mouse_y, 1);
  EXPECT_EQ(fov.value, 100);
  mouse_x = mouse_y = 0;
}

// ---------------------------------------------------------------------------
// From the main menu to riding, through the frame loop's tick hand-out

struct Event {
  double time;
  int32_t code;
  int pressed;
};

struct FakePlatform {
  double clock = 1000.0;
  std::deque<Event> queue;
};

FakePlatform platform;

void split(double t, int32_t* s, int32_t* us) {
  int64_t u = (int64_t)std::floor(t * 1e6);
  *s = (int32_t)(u / 1000000);
  *us = (int32_t)(u % 1000000);
}
void fake_now(void*, int32_t* s, int32_t* us) { split(platform.clock, s, us); }
void fake_sleep(void*, int32_t s, int32_t us) { platform.clock += s + us * 1e-6; }
int fake_next(void*, int32_t* code, int* pressed) {
  if (platform.queue.empty()) return 0;
  *code = platform.queue.front().code;
  *pressed = platform.queue.front().pressed;
  platform.queue.pop_front();
  return 1;
}
int fake_next_until(void*, int32_t* code, int* pressed, int32_t s, int32_t us) {
  if (platform.queue.empty() || platform.queue.front().time > s + us * 1e-6 + 1e-7) return 0;
  return fake_next(nullptr, code, pressed);
}

const LoopPorts fake_ports = {nullptr, fake_now, fake_sleep, fake_next, fake_next_until};
const TickHooks loop_hooks = {
    nullptr, [](void*) { main_loop.remembered_page = menu_page; },
    [](void*, int32_t code, int pressed) { main_loop_event(code, pressed); }, [](void*) { main_loop_tick_end(); }};

struct MenuRace : BuiltTrackTest {
  void SetUp() override {
    BuiltTrackTest::SetUp();
    if (IsSkipped()) return;
    settings_reset();
    skin_lists_build();
    resolve_menu_keys();
    bindings_resolve();
    ASSERT_GT(main_build_track_list(), 0);
    main_select_start_track("rabbithill");
    paused = 0;
    connect_address = nullptr;
    race_mode.connected = 0;
    main_loop.view = VIEW_TITLE;
    menu_page = MENU_MAIN;
    menu_hovered_item = 0;
    platform.queue.clear();
    loop_timing_reset(&main_loop.timing, platform.clock);
  }
  void TearDown() override {
    menu_page = -1;
    main_loop.view = VIEW_TITLE;
    bindings_reset_defaults();
    BuiltTrackTest::TearDown();
  }
  // Queues events now; one frame of 1/32 s then hands them to its ticks.
  void queue(int32_t code, int pressed) { platform.queue.push_back({platform.clock, code, pressed}); }
  void tap(int32_t code) {
    queue(code, 1);
    queue(code, 0);
  }
  void frame() {
    main_loop_settle_view();
    platform.clock += 1.0 / 32;
    double now = 0;
    loop_time_step(&main_loop.timing, &fake_ports, &now, 0, 0, 0);
    menu_page_changed = 0;
    loop_run_ticks(&main_loop.timing, &fake_ports, now, &loop_hooks);
  }
  void frames(double seconds) {
    for (int i = 0; i < (int)(seconds * 32); i++) frame();
  }
  BikeRecord* own() { return viewed_slot < RIDER_SLOTS ? rider_slots.bike[viewed_slot] : nullptr; }
  // Heading of the chassis's forward axis in the ground plane.
  float heading() {
    const dReal* R = dBodyGetRotation(bike_get_chassis_body(own()));
    return std::atan2((float)R[2], (float)R[10]);
  }
};

TEST_F(MenuRace, NewRaceStartedByKeysIsRiddenWithTheBindings) {
  tap(main_loop.key_enter);  // "New Race"
  frame();
  ASSERT_EQ(menu_page, MENU_NEW_RACE);
  tap(main_loop.key_down);   // "Start"
  tap(main_loop.key_enter);
  frame();
  ASSERT_EQ(menu_page, -1);
  ASSERT_STREQ(track.folder, "rabbithill");
  ASSERT_LT(viewed_slot, RIDER_SLOTS);
  EXPECT_EQ(rider_slots.kind[viewed_slot], RIDER_OWN);
  ASSERT_NE(own(), nullptr);
  int computers = 0;
  for (int m = 0; m < RIDER_SLOTS; m++) computers += rider_slots.bike[m] && rider_slots.kind[m] == RIDER_COMPUTER;
  EXPECT_EQ(computers, 5);  // the default gates
  frame();
  EXPECT_EQ(main_loop.view, VIEW_RIDER);

  // Wait for the gate to drop, then ride.
  const RaceLayout& L = track.layout;
  for (int i = 0; i < 40 * 32 && L.tick_counter < L.gate_drop_tick + 256; i++) frame();
  ASSERT_GE(L.tick_counter, L.gate_drop_tick + 256);
  const dReal* p = dBodyGetPosition(bike_get_chassis_body(own()));
  float x0 = (float)p[0], z0 = (float)p[2];
  float h0 = heading();
  const dReal* R = dBodyGetRotation(bike_get_chassis_body(own()));
  float zx = (float)R[2], zz = (float)R[10];  // the chassis's z axis on the ground
  int32_t throttle = control_bindings[BIND_THROTTLE].key_code;
  ASSERT_NE(throttle, 0);
  queue(throttle, 1);
  frames(2.5);
  p = dBodyGetPosition(bike_get_chassis_body(own()));
  float moved = std::hypot((float)p[0] - x0, (float)p[2] - z0);
  EXPECT_GT(moved, 8.0f) << "throttle held 2.5 s";
  // Forward: the bike faces down its chassis's z axis.
  float along = ((float)p[0] - x0) * zx + ((float)p[2] - z0) * zz;
  EXPECT_LT(along, -0.9f * moved) << "moved forward, not sideways or back";
  float h1 = heading();
  EXPECT_LT(std::fabs(std::remainder(h1 - h0, 2 * (float)M_PI)), 0.35f) << "no steering, roughly straight";

  // Left turns it one way, Right the other. The first turn goes away from
  // the nearest computer rider, so that it does not ride into him.
  int32_t left = control_bindings[BIND_LEFT].key_code, right = control_bindings[BIND_RIGHT].key_code;
  ASSERT_NE(left, 0);
  ASSERT_NE(right, 0);
  {
    p = dBodyGetPosition(bike_get_chassis_body(own()));
    R = dBodyGetRotation(bike_get_chassis_body(own()));
    float nearest = 1e9f, side = 0.0f;
    for (int m = 0; m < RIDER_SLOTS; m++) {
      if (!rider_slots.bike[m] || rider_slots.bike[m] == own()) continue;
      const dReal* o = dBodyGetPosition(bike_get_chassis_body(rider_slots.bike[m]));
      float d = std::hypot((float)(o[0] - p[0]), (float)(o[2] - p[2]));
      // Along the chassis's x axis: positive on the rider's right.
      if (d < nearest) nearest = d, side = (float)((o[0] - p[0]) * R[0] + (o[2] - p[2]) * R[8]);
    }
    if (side < 0.0f) std::swap(left, right);
  }
  queue(left, 1);
  frames(1.0);
  queue(left, 0);
  frame();
  float h2 = heading();
  float turned_left = std::remainder(h2 - h1, 2 * (float)M_PI);
  // Held until the bike has turned back (the lean must swing over first),
  // at most 2 s: further on it may meet the track-side bales or a rider.
  queue(right, 1);
  float turned_right = 0;
  for (int i = 0; i < 2 * 32 && !(turned_left * turned_right < 0 && std::fabs(turned_right) > 0.3f); i++) {
    frame();
    turned_right = std::remainder(heading() - h2, 2 * (float)M_PI);
  }
  EXPECT_EQ(own()->crash_counter, 0) << "turned without a crash";
  queue(right, 0);
  queue(throttle, 0);
  frame();
  EXPECT_GT(std::fabs(turned_left), 0.3f) << "the first key held 1 s turns the bike";
  EXPECT_GT(std::fabs(turned_right), 0.3f) << "the other held up to 2 s turns the bike back";
  EXPECT_LT(turned_left * turned_right, 0.0f) << "the two turn opposite ways";
}

}  // namespace
