// The race HUD and overlay: lap and gap arithmetic, the lapping bar and the
// banner texts, then pixels read back from an offscreen frame for the
// tachometer needle, the gear cell, the track map, the lean wedge and the
// title screen.
#include <GL/gl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/font.h"
#include "core/gl_ext.h"
#include "core/shader.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/client_local.h"
#include "shell/hud_local.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/results.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

const double TICK = 1.0 / 128;

struct Hud : SessionTest {
  TimingGate gates[3] = {};
  int32_t entries[5] = {0, 1, 2, 1, 2};
  RaceLayout saved_layout = {};
  RunningOrder saved_order = {};
  void SetUp() override {
    SessionTest::SetUp();
    saved_layout = track.layout;
    saved_order = running_order;
    memset(&track.layout, 0, sizeof track.layout);
    // Three gates to the first lap, two every further lap.
    track.layout.checkpoints = gates;
    track.layout.checkpoint_count = 3;
    track.layout.entries = entries;
    track.layout.first_lap_count = 3;
    track.layout.normal_lap_count = 2;
    track.layout.gate_drop_tick = 100;
    track.layout.final_lap = 1000000;
    running_order.count = 0;
    time_trial = 0;
  }
  void TearDown() override {
    track.layout = saved_layout;
    running_order = saved_order;
    SessionTest::TearDown();
  }
  BikeRecord* bike(int32_t slot, const char* number) {
    BikeRecord* b = bike_create("kx125", slot, number, nullptr, nullptr, nullptr, nullptr);
    rider_slots.bike[slot] = b;
    rider_slots.kind[slot] = slot == 0 ? RIDER_OWN : RIDER_COMPUTER;
    return b;
  }
  // The bike has crossed gates 0, 1, ... at these ticks (-1: missing).
  static void crossings(BikeRecord* b, std::initializer_list<int32_t> ticks) {
    b->gate_times.count = 0;
    for (int32_t t : ticks) grow_append(&b->gate_times, &t);
    b->gates_passed = (int32_t)ticks.size();
  }
  static void order(std::initializer_list<RunningOrderRow> rows) {
    running_order.count = 0;
    for (const RunningOrderRow& r : rows) running_order.rows[running_order.count++] = r;
  }
};

TEST_F(Hud, BestLapSkipsTheFirstAndKeepsTheEarlierOfEqualLaps) {
  BikeRecord* b = bike(0, "7");
  const int32_t lap2 = 7840;  // 61.25 s
  struct Case {
    const char* what;
    std::vector<int32_t> ticks;
    int32_t best_lap;
    float best;
  } cases[] = {
      {"within the first lap", {200, 300}, 0, 0},
      {"first lap only (never a candidate)", {200, 300, 400}, 0, 0},
      {"second lap", {200, 300, 400, 500, 400 + lap2}, 2, 61.25f},
      {"faster third lap", {200, 300, 400, 500, 400 + lap2, 8300, 400 + lap2 + 7000}, 3, 7000 * TICK},
      {"equal third lap keeps the second", {200, 300, 400, 500, 400 + lap2, 8300, 400 + 2 * lap2}, 2, 61.25f},
      {"slower third lap", {200, 300, 400, 500, 400 + lap2, 8300, 400 + 2 * lap2 + 1}, 2, 61.25f},
      // A missing crossing spoils laps 2 and 3 (both end or start there).
      {"missing crossing", {200, 300, 400, 500, -1, 9000, 9900, 10000, 12000}, 4, 2100 * TICK},
  };
  for (const Case& c : cases) {
    b->gate_times.count = 0;
    for (int32_t t : c.ticks) grow_append(&b->gate_times, &t);
    b->gates_passed = (int32_t)c.ticks.size();
    int32_t lap = -1;
    EXPECT_NEAR(hud_best_lap(b, &lap), c.best, 1e-4) << c.what;
    EXPECT_EQ(lap, c.best_lap) << c.what;
  }
  // Without timing there is none.
  track.layout.normal_lap_count = 0;
  int32_t lap = -1;
  EXPECT_EQ(hud_best_lap(b, &lap), 0);
  EXPECT_EQ(lap, 0);
  EXPECT_EQ(hud_best_lap(nullptr, &lap), 0);
}

TEST_F(Hud, TimesShowTenthsOnTheBoardAndMillisecondsInResults) {
  char text[32];
  struct Case {
    float seconds;
    const char* tenths;
    const char* millis;
  } cases[] = {{61.25f, "1:01.2", "1:01.250"}, {0, "0:00.0", "0:00.000"}, {59.99f, "0:59.9", "0:59.990"},
               {-3, "0:00.0", "0:00.000"}, {NAN, "0:00.0", "0:00.000"}};
  for (const Case& c : cases) {
    hud_format_tenths(text, sizeof text, c.seconds);
    EXPECT_STREQ(text, c.tenths) << c.seconds;
    hud_format_millis(text, sizeof text, c.seconds);
    EXPECT_STREQ(text, c.millis) << c.seconds;
  }
  hud_format_millis(text, sizeof text, 7840 * (float)TICK);
  EXPECT_STREQ(text, "1:01.250");
}

TEST_F(Hud, GapIsTheLeadForTheLeaderAndTheDeficitBehind) {
  BikeRecord* a = bike(0, "1");
  BikeRecord* b = bike(1, "2");
  BikeRecord* c = bike(2, "3");
  crossings(a, {200, 300, 400, 500, 1000});
  crossings(b, {210, 310, 410, 520, 1064});
  crossings(c, {220, 330, 450, 600});
  order({{0, 5, 1000}, {1, 5, 1064}, {2, 4, 600}});
  EXPECT_NEAR(hud_order_gap(0), 0.5f, 1e-6);   // the lead over the second
  EXPECT_NEAR(hud_order_gap(1), -0.5f, 1e-6);  // behind the leader
  // A gate behind: both at gate 3, the rider ahead 80 ticks earlier.
  EXPECT_NEAR(hud_order_gap(2), -80 * TICK, 1e-6);
  EXPECT_EQ(hud_order_position(2), 2);
  // A viewed rider missing from the order has no gap (and no row is read
  // past the end); nor has a lone rider.
  EXPECT_EQ(hud_order_position(5), 3);
  EXPECT_EQ(hud_order_gap(3), 0);
  EXPECT_EQ(hud_order_gap(-1), 0);
  order({{0, 5, 1000}});
  EXPECT_EQ(hud_order_gap(0), 0);
  char line[32];
  snprintf(line, sizeof line, "%+.1f ", hud_order_gap(0));
  EXPECT_STREQ(line, "+0.0 ");
  // A row whose slot has no bike any more.
  order({{0, 5, 1000}, {7, 4, 900}});
  EXPECT_EQ(hud_order_gap(1), 0);
}

TEST_F(Hud, LappingBarListsRidersAboutToLapTheViewedOne) {
  BikeRecord* leader = bike(1, "77");
  BikeRecord* me = bike(0, "5");
  // The viewed rider has passed 5 gates, the last (gate 4) at tick 5000;
  // the leader, a lap ahead, has passed 7, his last at e.
  crossings(me, {1000, 2000, 3000, 4000, 5000});
  struct Case {
    int32_t e;         // leader's last crossing
    int32_t my_time;   // viewed rider's last crossing in the order
    const char* text;
  } cases[] = {
      {5000 + 320, 5000, " 77 (2.5) "},
      {5000 + 448, 5000, ""},          // 3.5 s behind: not about to lap
      {5000, 5000, ""},                // level: t = 0
      {5000 + 320, 5000 + 1921, ""},   // the viewed rider passed there over 15 s ago
      {4999, 5000, ""},                // crossed before the viewed rider did
  };
  for (const Case& c : cases) {
    crossings(leader, {900, 1800, 2700, 3600, 4600, 5100, c.e});
    order({{1, 7, c.e}, {0, 5, c.my_time}});
    char text[1024];
    hud_lapping_text(1, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.e << " " << c.my_time;
  }
  // The leader is lapped by nobody; a missing row and a layout without
  // further laps give nothing.
  char text[1024];
  hud_lapping_text(0, text, sizeof text);
  EXPECT_STREQ(text, "");
  hud_lapping_text(2, text, sizeof text);
  EXPECT_STREQ(text, "");
  track.layout.normal_lap_count = 0;
  crossings(leader, {900, 1800, 2700, 3600, 4600, 5100, 5320});
  order({{1, 7, 5320}, {0, 5, 5000}});
  hud_lapping_text(1, text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST_F(Hud, LappingBarTextStaysInItsBuffer) {
  BikeRecord* me = bike(0, "5");
  crossings(me, {1000, 2000, 3000, 4000, 5000});
  running_order.count = 0;
  const char* const numbers[3] = {"123456", "23", "4567"};
  for (int32_t s = 1; s < RIDER_SLOTS; s++) {
    BikeRecord* b = bike(s, numbers[s % 3]);
    crossings(b, {900, 1800, 2700, 3600, 4600, 5100, 5100});
    running_order.rows[running_order.count++] = {s, 7, 5100};
  }
  running_order.rows[running_order.count++] = {0, 5, 5000};
  char text[1024];
  hud_lapping_text(RIDER_SLOTS - 1, text, sizeof text);
  // Riders are added while 40 more characters fit.
  EXPECT_LT(strlen(text), sizeof text - 40 + 14);
  EXPECT_GT(strlen(text), 900u);
  EXPECT_NE(std::string(text).find(" 12345 (0.8) "), std::string::npos) << "numbers cut at 5 characters";
  char small[50];
  hud_lapping_text(RIDER_SLOTS - 1, small, sizeof small);
  EXPECT_LT(strlen(small), sizeof small);
}

// The banner names the points-series event while one is raced for points.
TEST(HudTexts, BannerNamesTheSeriesEventBeingRaced) {
  SeriesEvent events[2] = {};
  events[0].name = "Opening Round";
  events[1].name = "Mud Bowl";
  PointsSeries series = {};
  series.event_count = 2;
  series.events = events;
  PointsSeries* saved_list = series_list;
  const int32_t saved_count = series_list_count;
  series_list = &series;
  series_list_count = 1;
  series_pending = 0;
  series_pending_event = 1;
  EXPECT_STREQ(hud_series_event_name(), "Mud Bowl");
  series_pending_event = 2;
  EXPECT_EQ(hud_series_event_name(), nullptr);
  series_pending = series_pending_event = -1;  // a practice or a plain race
  EXPECT_EQ(hud_series_event_name(), nullptr);
  series_list = saved_list;
  series_list_count = saved_count;
}

// Names of the trackside ticker: online the server's rider table, offline
// the player's own name on the own bike; computer riders carry none.
TEST_F(Hud, RiderNamesForTheTicker) {
  bike(0, "7");
  bike(1, "20");
  char own[64] = "Flynn";
  char* saved_text = bike_setup.name.text;
  bike_setup.name.text = own;
  EXPECT_STREQ(shell_rider_name(0), "Flynn");
  EXPECT_EQ(shell_rider_name(1), nullptr);
  EXPECT_EQ(shell_rider_name(2), nullptr) << "no bike";
  EXPECT_EQ(shell_rider_name(-1), nullptr);
  EXPECT_EQ(shell_rider_name(RIDER_SLOTS), nullptr);
  const int saved_socket = client.socket;
  const char* saved_names[2] = {client_riders[0].name, client_riders[1].name};
  client.socket = 1000;  // counts as open; nothing is sent here
  client_riders[0].name = "";
  client_riders[1].name = "Remote Rider";
  EXPECT_EQ(shell_rider_name(0), nullptr);
  EXPECT_STREQ(shell_rider_name(1), "Remote Rider");
  client.socket = saved_socket;
  client_riders[0].name = saved_names[0];
  client_riders[1].name = saved_names[1];
  bike_setup.name.text = saved_text;
}

TEST(HudTexts, BannerLengthAlphaAndFrameRate) {
  char text[64];
  struct Case {
    int32_t ticks, laps;
    const char* text;
  } cases[] = {{0, 5, "5 laps"}, {300 * 128, 0, "5 minutes"}, {600 * 128, 2, "10 minutes + 2 laps"},
               {89 * 128, 0, "1 minutes"}};
  for (const Case& c : cases) {
    hud_race_length_text(c.ticks, c.laps, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_EQ(hud_banner_alpha(1.9), 1.0f);
  EXPECT_NEAR(hud_banner_alpha(2.5), 0.5f, 1e-6);
  EXPECT_EQ(hud_banner_alpha(3.0), 0.0f);
  EXPECT_EQ(hud_fps_of_step(0.004), 250);
  EXPECT_EQ(hud_fps_of_step(0.0), 0) << "no frame measured yet";
  EXPECT_EQ(hud_fps_of_step(1e-300), 1000000000);
}

// ---------------------------------------------------------------------------
// Pixels

// An offscreen 4:3 frame of 1200 x 900 with its projection set.
struct Offscreen {
  GLuint fbo = 0, colour = 0;
  int w, h;
  Offscreen(int width, int height) : w(width), h(height) {
    gl_procs.glGenFramebuffersEXT(1, &fbo);
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    gl_procs.glGenRenderbuffersEXT(1, &colour);
    gl_procs.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
    gl_procs.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, w, h);
    gl_procs.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    window_width = w;
    window_height = h;
    view_set_projection(w, h, 90);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // As the game has it: every pass sets what it needs.
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
  }
  ~Offscreen() {
    // The driver's threads are done with the frame before it goes.
    glFinish();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl_procs.glDeleteRenderbuffersEXT(1, &colour);
    gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
  bool complete() const {
    return gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  }
  // RGBA rows from the top.
  std::vector<uint8_t> read() const {
    std::vector<uint8_t> px((size_t)w * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<uint8_t> top((size_t)w * h * 4);
    for (int y = 0; y < h; y++) memcpy(&top[(size_t)y * w * 4], &px[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    return top;
  }
  const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) const { return &px[((size_t)y * w + x) * 4]; }
};

GLuint make_texture(int w, int h, const std::vector<uint8_t>& rgba) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

struct HudGl : Hud {
  TestTerrain ground{6, 4.0f, 0.0f};  // 512 ft square
  int32_t saved_textures[4] = {};
  int32_t saved_map = 0;
  Terrain* saved_terrain = nullptr;
  void SetUp() override {
    Hud::SetUp();
    if (!session_have_gl()) GTEST_SKIP() << "no GL window";
    if (!gl_facts.framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
    saved_textures[0] = hud_tach_texture;
    saved_textures[1] = hud_shifter_texture;
    saved_textures[2] = hud_pitboard_texture;
    saved_textures[3] = title_texture;
    saved_map = track.map_texture;
    saved_terrain = track.terrain;
    hud_tach_texture = hud_shifter_texture = hud_pitboard_texture = title_texture = 0;
    track.map_texture = 0;
    track.terrain = &ground.t;
    track.layout.tick_counter = 10 * 128;  // past the banner
    bike_setup.lean_indicator.index = 0;
    message_ring.shown = 0;
  }
  void TearDown() override {
    if (session_have_gl() && gl_facts.framebuffer_object) {
      hud_tach_texture = saved_textures[0];
      hud_shifter_texture = saved_textures[1];
      hud_pitboard_texture = saved_textures[2];
      title_texture = saved_textures[3];
      track.map_texture = saved_map;
      track.terrain = saved_terrain;
    }
    Hud::TearDown();
  }
};

// The angle (degrees clockwise from up) of the needle's red pixels around
// the dial's centre.
double needle_angle(const Offscreen& f, const std::vector<uint8_t>& px, double cx, double cy, int* count) {
  double sx = 0, sy = 0;
  *count = 0;
  for (int y = 0; y < f.h; y++)
    for (int x = 0; x < f.w; x++) {
      const uint8_t* p = f.at(px, x, y);
      if (p[0] > 150 && p[0] < 230 && p[1] < 40 && p[2] < 40) {
        sx += x + 0.5 - cx;
        sy += cy - (y + 0.5);
        ++*count;
      }
    }
  return std::atan2(sx, sy) * 180 / M_PI;
}

TEST_F(HudGl, NeedleFollowsTheRpm) {
  BikeRecord* b = bike(0, "7");
  const double rad_per_rpm = 1 / 9.549296585513721;
  // The dial: radius 0.2334 hy in the corner; hy = 0.75 and 600 px a unit.
  const double r = 0.23340251273656992 * 0.75 * 600;
  const double cx = 1200 - r, cy = 900 - r;
  struct Case {
    float rpm;
    double degrees;
  } cases[] = {{0, -135}, {4000, -67.5}, {8000, 0}, {12000, 67.5}, {16000, 135}};
  for (const Case& c : cases) {
    Offscreen f(1200, 900);
    ASSERT_TRUE(f.complete());
    b->crank_speed = (float)(c.rpm * rad_per_rpm);
    hud_draw_race(0);
    int n = 0;
    const double a = needle_angle(f, f.read(), cx, cy, &n);
    EXPECT_GT(n, 80) << c.rpm;
    EXPECT_NEAR(a, c.degrees, 2.0) << c.rpm;
  }
}

TEST_F(HudGl, GearShowsItsCellOfTheGearPlate) {
  BikeRecord* b = bike(0, "7");
  // Cell (column, row) coloured (40 + 60 column, 40 + 60 row, 200), row 0 first.
  std::vector<uint8_t> cells;
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) cells.insert(cells.end(), {(uint8_t)(40 + 60 * col), (uint8_t)(40 + 60 * row), 200, 255});
  GLuint plate = make_texture(3, 3, cells);
  hud_shifter_texture = (int32_t)plate;
  const double r = 0.23340251273656992 * 0.75 * 600;
  const int cx = (int)(1200 - r), cy = (int)(900 - r);
  for (int32_t gear : {0, 1, 4, 5}) {
    Offscreen f(1200, 900);
    b->gear = gear;
    b->crank_speed = 0;
    hud_draw_race(0);
    std::vector<uint8_t> px = f.read();
    const uint8_t* p = f.at(px, cx + 5, cy + 5);
    EXPECT_NEAR(p[0], 40 + 60 * (gear % 3), 2) << gear;
    EXPECT_NEAR(p[1], 40 + 60 * (gear / 3), 2) << gear;
    EXPECT_NEAR(p[2], 200, 2) << gear;
  }
  glDeleteTextures(1, &plate);
}

// Red and black map marks near (x, y) in pixels from the top-left.
int marks_near(const Offscreen& f, const std::vector<uint8_t>& px, int x, int y, int radius) {
  int n = 0;
  for (int j = y - radius; j <= y + radius; j++)
    for (int i = x - radius; i <= x + radius; i++) {
      if (i < 0 || j < 0 || i >= f.w || j >= f.h) continue;
      const uint8_t* p = f.at(px, i, j);
      if (p[2] < 100) n++;  // the map itself is blue
    }
  return n;
}

TEST_F(HudGl, TrackMapMarksTheBikesWhereTheyAre) {
  std::vector<uint8_t> blue(16 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  GLuint map = make_texture(4, 4, blue);
  track.map_texture = (int32_t)map;
  BikeRecord* me = bike(0, "7");
  BikeRecord* other = bike(1, "8");
  // The map: 0.4668 hy square in the top-right corner, 600 px a unit.
  const double side = 0.46680502547313985 * 0.75 * 600;
  auto to_px = [&](double x, double z, int* px, int* py) {
    *px = (int)(1200 - side + x / 512 * side);
    *py = (int)(z / 512 * side);
  };
  struct Case {
    float x, z;
    double heading;  // radians about y
  } places[] = {{128, 384, 0}, {400, 100, M_PI}};
  for (const Case& c : places) {
    Offscreen f(1200, 900);
    dBodySetPosition(bike_get_chassis_body(me), c.x, 2, c.z);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, c.heading);
    dBodySetRotation(bike_get_chassis_body(me), R);
    dBodySetPosition(bike_get_chassis_body(other), 512 - c.x, 2, 512 - c.z);
    order({{1, 3, 500}, {0, 2, 400}});
    hud_draw_race(0);
    std::vector<uint8_t> px = f.read();
    int x, y, ox, oy;
    to_px(c.x, c.z, &x, &y);
    to_px(512 - c.x, 512 - c.z, &ox, &oy);
    EXPECT_GT(marks_near(f, px, x, y, 6), 40) << "the viewed bike's arrow at " << c.x << "," << c.z;
    // The leader's square is green inside its black square.
    const uint8_t* p = f.at(px, ox, oy);
    EXPECT_GT(p[1], 200) << "leader at " << ox << "," << oy;
    EXPECT_LT(p[0], 50);
    EXPECT_LT(p[2], 50);
    EXPECT_GT(marks_near(f, px, ox, oy, 4), 20);
    // Elsewhere the map is plain.
    int mx, my;
    to_px(c.x, 512 - c.z, &mx, &my);
    EXPECT_EQ(marks_near(f, px, mx, my, 6), 0);
    // The arrow's tip points along the chassis's -z (up the map unturned):
    // 7 px to the tip, 12 px to the tail.
    const int tip = c.heading == 0 ? -1 : 1;
    EXPECT_EQ(marks_near(f, px, x, y + tip * 10, 2), 0) << c.heading;
    EXPECT_GT(marks_near(f, px, x, y - tip * 10, 2), 0) << c.heading;
  }
  glDeleteTextures(1, &map);
}

TEST_F(HudGl, LeanWedgeRisesOnTheSideTheBikeLeans) {
  BikeRecord* b = bike(0, "7");
  dBodyID chassis = bike_get_chassis_body(b);
  dBodySetPosition(chassis, 256, 2, 256);
  struct Case {
    double roll;  // radians about the chassis's z axis
    int side;     // -1 wedge on the left, +1 on the right, 0 none
  } cases[] = {{0, 0}, {0.8, -1}, {-0.8, 1}, {0.3, 0}};
  for (const Case& c : cases) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, c.roll);
    dBodySetRotation(chassis, R);
    const float a = hud_lean_angle(b);
    EXPECT_NEAR(std::fabs(a), std::fabs(c.roll), 1e-4) << c.roll;
    Offscreen f(1200, 900);
    hud_tilt_gauge(b);
    std::vector<uint8_t> px = f.read();
    int left = 0, right = 0;
    for (int y = 0; y < f.h; y++)
      for (int x = 0; x < f.w; x++)
        if (f.at(px, x, y)[0] > 30) (x < f.w / 2 ? left : right)++;
    // Only a lean above 36 degrees is red; below it the wedge is black on black.
    if (c.side < 0) {
      EXPECT_GT(left, 1000) << c.roll;
      EXPECT_EQ(right, 0) << c.roll;
    } else if (c.side > 0) {
      EXPECT_GT(right, 1000) << c.roll;
      EXPECT_EQ(left, 0) << c.roll;
    } else {
      EXPECT_EQ(left + right, 0) << c.roll;
    }
  }
}

TEST_F(HudGl, TitleScreenCoversTheViewWithoutATrack) {
  // Four columns: red, green, blue, white.
  std::vector<uint8_t> strip = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint picture = make_texture(4, 1, strip);
  title_texture = (int32_t)picture;
  const char* folder = track.folder;
  track.folder = nullptr;
  track.terrain = nullptr;
  struct Case {
    int w, h;
    float left_u, right_u;  // picture columns at the view's edges
  } cases[] = {
      {1200, 900, 1.0f / 6, 5.0f / 6},  // cropped at the sides
      {1200, 400, 0.0f, 1.0f},          // cropped at top and bottom
  };
  for (const Case& c : cases) {
    Offscreen f(c.w, c.h);
    hud_loading_screen("");
    hud_draw_overlay(viewed_slot);
    std::vector<uint8_t> px = f.read();
    auto colour_at = [&](float u) {
      int i = u < 0.25f ? 0 : (u < 0.5f ? 1 : (u < 0.75f ? 2 : 3));
      return &strip[(size_t)i * 4];
    };
    for (int x : {2, c.w / 2 - 40, c.w - 3}) {
      const float u = c.left_u + (c.right_u - c.left_u) * (x + 0.5f) / c.w;
      const uint8_t* want = colour_at(u);
      const uint8_t* got = f.at(px, x, c.h / 2);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], 2) << c.w << "x" << c.h << " at " << x;
    }
  }
  // Without its picture the screen is black.
  title_texture = 0;
  Offscreen f(400, 300);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  hud_loading_screen("Loading track...");
  std::vector<uint8_t> px = f.read();
  EXPECT_EQ(f.at(px, 200, 150)[0], 0);
  EXPECT_EQ(f.at(px, 200, 150)[3], 255);
  track.folder = folder;
  glDeleteTextures(1, &picture);
}

TEST_F(HudGl, EmptyOrderNoBikeNoMapNoLayoutDrawWithoutFault) {
  // Every piece with nothing to show: no bike in the slot, no rows, no
  // gates, no map, no terrain, slots out of range.
  memset(&track.layout, 0, sizeof track.layout);
  running_order.count = 0;
  track.terrain = nullptr;
  track.display_name = nullptr;
  Offscreen f(400, 300);
  for (int32_t slot : {0, 159, 160, -1}) {
    hud_draw_race(slot);
    hud_draw_overlay(slot);
  }
  // A bike with no crossings on a track without gates, and a banner.
  BikeRecord* b = bike(0, "7");
  b->gear = -1;
  hud_draw_race(0);
  order({{0, 0, 0}});
  track.terrain = &ground.t;
  GLuint map = make_texture(1, 1, {0, 0, 255, 255});
  track.map_texture = (int32_t)map;
  hud_draw_race(0);
  hud_draw_overlay(0);
  // The running order names a slot beyond the table.
  order({{400, 3, 10}, {-5, 2, 10}});
  hud_draw_race(0);
  hud_draw_overlay(0);
  glDeleteTextures(1, &map);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Light text pixels in the top-left quarter of the frame.
int light_pixels(const Offscreen& f, const std::vector<uint8_t>& px) {
  int n = 0;
  for (int y = 0; y < f.h / 2; y++)
    for (int x = 0; x < f.w / 2; x++)
      if (f.at(px, x, y)[0] > 100) n++;
  return n;
}

// "--draw-render-stats" (or the console's "renderstats") shows the six
// statistics with the highest value each reached while they were shown.
TEST_F(HudGl, RenderStatisticsShowAndRaiseTheirMaxima) {
  if (!font_main.texture) font_load_all();
  if (!font_main.texture) GTEST_SKIP() << "no font";
  hud_stat_maxima = HudStatMaxima{};
  auto set = [&](int32_t ground_polygons, int32_t models, int32_t billboards, int32_t decals, int32_t textures,
                 int32_t shaders) {
    ground.t.ground_polygons_drawn = ground_polygons;
    render_stat_triangles = models;
    view_billboards_drawn = billboards;
    ground.t.decals_drawn = decals;
    view_texture_changes = textures;
    shader_switch_count = shaders;
  };
  auto maxima = [] {
    const HudStatMaxima& m = hud_stat_maxima;
    return std::vector<int32_t>{m.ground_polygons, m.model_polygons, m.billboards, m.decals, m.texture_changes,
                                m.shader_changes};
  };
  set(120, 900, 33, 7, 5, 4);
  draw_render_stats = 0;
  Offscreen f(400, 300);
  hud_draw_overlay(0);
  EXPECT_EQ(light_pixels(f, f.read()), 0);
  EXPECT_EQ(maxima(), std::vector<int32_t>(6, 0)) << "not raised while hidden";
  draw_render_stats = 1;
  hud_draw_overlay(0);
  EXPECT_GT(light_pixels(f, f.read()), 300) << "six lines of text";
  EXPECT_EQ(maxima(), (std::vector<int32_t>{120, 900, 33, 7, 5, 4}));
  set(100, 1000, 2, 9, 1, 0);
  hud_draw_overlay(0);
  EXPECT_EQ(maxima(), (std::vector<int32_t>{120, 1000, 33, 9, 5, 4}));
  draw_render_stats = 0;
  set(0, 0, 0, 0, 0, 0);
}

TEST_F(HudGl, OverlayShowsTheNewestMessagesAndResetsTheSlowestFrame) {
  Offscreen f(400, 300);
  frame_step_max = main_loop.timing.step_max = 0.004;
  draw_fps = 1;
  hud_draw_overlay(0);
  draw_fps = 0;
  EXPECT_EQ(frame_step_max, 0.0);
  EXPECT_EQ(main_loop.timing.step_max, 0.0) << "the loop measures the slowest frame again";
  EXPECT_EQ(frame_step_min, 1.0);
  // The ring wrapped: the shown lines are the last ones before next.
  memset(&message_ring, 0, sizeof message_ring);
  message_ring.next = 1;
  message_ring.shown = 3;
  hud_draw_overlay(0);  // lines 998, 999 and 0
  message_ring.shown = 0;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace

namespace {

// Pixels with any channel above 100, in the rows from top to bottom.
int bright_pixels(const Offscreen& f, const std::vector<uint8_t>& px, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; y++)
    for (int x = 0; x < f.w; x++) {
      const uint8_t* p = f.at(px, x, y);
      n += p[0] > 100 || p[1] > 100 || p[2] > 100;
    }
  return n;
}

// The leftmost, rightmost and mean x of the pixels that differ.
struct Changed {
  int left = 1 << 30, right = -1, count = 0;
  double mean = 0;
};
Changed changed(const Offscreen& f, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Changed c;
  double sum = 0;
  for (int y = 0; y < f.h; y++)
    for (int x = 0; x < f.w; x++)
      if (memcmp(f.at(a, x, y), f.at(b, x, y), 3) != 0) {
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
        c.count++;
        sum += x;
      }
  if (c.count) c.mean = sum / c.count;
  return c;
}

// The connection's state lies over the view (title screen and race alike)
// until the race runs on a live connection.
TEST_F(HudGl, ConnectionStateShowsOverTheViewUntilTheRaceRuns) {
  if (!font_main.texture) font_load_all();
  if (!font_main.texture) GTEST_SKIP() << "no font";
  struct Case {
    int32_t status, state;
    bool shown;
  } cases[] = {
      {CLIENT_STATUS_NONE, 0, false},
      {CLIENT_STATUS_CONTACTING, CLIENT_CONTACTING, true},
      {CLIENT_STATUS_CONNECTED, CLIENT_TRACK_KNOWN, true},
      {CLIENT_STATUS_CONNECTED, CLIENT_RUNNING, false},
      {CLIENT_STATUS_LOST, 0, true},
      {CLIENT_STATUS_DISCONNECTED, 0, true},
  };
  for (const Case& c : cases) {
    Offscreen f(400, 300);
    client_status = c.status;
    client.state = c.state;
    hud_draw_overlay(0);
    const std::vector<uint8_t> px = f.read();
    EXPECT_EQ(bright_pixels(f, px, 0, f.h / 2) > 40, c.shown) << c.status << " " << c.state;
    EXPECT_EQ(bright_pixels(f, px, f.h / 2, f.h), 0) << "the upper half only";
  }
  client_status = CLIENT_STATUS_NONE;
  client.state = 0;
}

struct MultiplayerPage : HudGl {
  int fd = -1;
  void SetUp() override {
    HudGl::SetUp();
    if (IsSkipped()) return;
    if (!font_main.texture) font_load_all();
    if (!font_main.texture) GTEST_SKIP() << "no font";
    settings_reset();
    menu_page = MENU_MULTIPLAYER;
    menu_hovered_item = 0;
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    client = ClientConnection{};
    client_status = CLIENT_STATUS_NONE;
    memset(client_riders, 0, sizeof client_riders);
    menu_page = -1;
    HudGl::TearDown();
  }
  std::vector<uint8_t> draw(const Offscreen& f) {
    glClear(GL_COLOR_BUFFER_BIT);
    menu_draw_page();
    return f.read();
  }
  // A running connection with one rider row of these texts.
  std::vector<uint8_t> row(const Offscreen& f, const char* number, const char* bike, const char* name) {
    if (fd < 0) fd = socket(AF_INET, SOCK_DGRAM, 0);
    client.socket = fd;
    client.state = CLIENT_RUNNING;
    client_riders[5] = ClientRider{CLIENT_CODE_NETWORK, bike, number, name, {}, 0};
    return draw(f);
  }
};

TEST_F(MultiplayerPage, ShowsTheConnectionStateUnderTheServerField) {
  Offscreen f(1200, 900);
  const std::vector<uint8_t> none = draw(f);
  client_status = CLIENT_STATUS_LOST;
  const Changed lost = changed(f, none, draw(f));
  EXPECT_GT(lost.count, 100);
}

// Each text of the rider table stays in its column: a long bike name ends
// before the Name column, a long name before the table's right edge, and a
// name with more lines shows its first.
TEST_F(MultiplayerPage, RiderTableCutsTextsToTheirColumns) {
  Offscreen f(1200, 900);
  const std::vector<uint8_t> empty = row(f, "", "", "");
  // Where the columns lie: the number's "W" centred on 10, the name's at 20
  // plus half its width.
  const Changed in_number = changed(f, empty, row(f, "W", "", ""));
  const Changed in_name = changed(f, empty, row(f, "", "", "W"));
  ASSERT_GT(in_number.count, 0);
  ASSERT_GT(in_name.count, 0);
  const double unit = (in_name.mean - in_number.mean) / (10 + font_text_width("W") / 2);
  ASSERT_GT(unit, 1.0);
  const double x20 = in_name.mean - unit * font_text_width("W") / 2;
  const double x39_5 = x20 + 19.5 * unit;

  const std::string bike(200, 'M');
  const Changed long_bike = changed(f, empty, row(f, "", bike.c_str(), ""));
  ASSERT_GT(long_bike.count, 0);
  EXPECT_LT(long_bike.right, x20);
  const std::string name(300, 'W');
  const Changed long_name = changed(f, empty, row(f, "", "", name.c_str()));
  EXPECT_GT(long_name.right, x20 + 10 * unit);
  EXPECT_LT(long_name.right, x39_5 + 1);
  const Changed two_lines = changed(f, row(f, "", "", "W"), row(f, "", "", "W\nW\nW"));
  EXPECT_EQ(two_lines.count, 0);
}

// Dark text pixels in a box given in pixels from the frame's bottom-left.
int dark_pixels(const Offscreen& f, const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (f.at(px, x, f.h - 1 - y)[0] < 100) n++;
  return n;
}

TEST_F(HudGl, PitboardShowsLastAndBestFromTheSecondLap) {
  if (!font_main.texture) font_load_all();
  if (!font_main.texture) GTEST_SKIP() << "no font";
  BikeRecord* b = bike(0, "7");
  // The board is 0.6227 hy = 280 px high; its lines 19.7 px apart (24.6
  // from the second on). Last and Best lie 70 to 126 px above the bottom.
  struct Case {
    const char* what;
    std::vector<int32_t> ticks;
    int trial;
    int32_t tt_last, tt_best;
    bool shown;
  } cases[] = {
      {"first lap running", {200, 300}, 0, 0, 0, false},
      {"first lap done", {200, 300, 400}, 0, 0, 0, false},
      {"second lap done", {200, 300, 400, 500, 8240}, 0, 0, 0, true},
      {"time trial without a lap", {200, 300, 400, 500, 8240}, 1, 0, 0, false},
      {"time trial with a lap", {200, 300}, 1, 7840, 7840, true},
  };
  for (const Case& c : cases) {
    b->gate_times.count = 0;
    for (int32_t t : c.ticks) grow_append(&b->gate_times, &t);
    b->gates_passed = (int32_t)c.ticks.size();
    time_trial = c.trial;
    tt_last_lap = c.tt_last;
    tt_best_lap = c.tt_best;
    Offscreen f(1200, 900);
    hud_draw_race(0);
    std::vector<uint8_t> px = f.read();
    EXPECT_GT(dark_pixels(f, px, 100, 180, 280, 215), 20) << c.what << ": the rider number";
    const int lines = dark_pixels(f, px, 30, 72, 280, 124);
    if (c.shown) EXPECT_GT(lines, 100) << c.what;
    else EXPECT_EQ(lines, 0) << c.what;
  }
  time_trial = 0;
  tt_last_lap = tt_best_lap = 0;
}

TEST_F(HudGl, ResultsBoardWaitsForTheLeaderAndListsTheFinished) {
  // Without text: only the board's bands, over grey.
  const int32_t font = font_main.texture;
  font_main.texture = 0;
  BikeRecord* riders[3] = {bike(0, "1"), bike(1, "2"), bike(2, "3")};
  order({{0, 9, 5000}, {1, 9, 5100}, {2, 9, 5200}});
  struct Case {
    bool finished[3];
    int title, second_row;  // grey level of the title band and of the second row
  } cases[] = {
      {{false, true, true}, 128, 128},  // no board before the leader finishes
      {{true, false, false}, 96, 128},  // one row: no second band
      {{true, true, false}, 96, 160},   // every second row banded
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; i++) riders[i]->finished = c.finished[i];
    Offscreen f(1200, 900);
    glClearColor(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_overlay(0);
    std::vector<uint8_t> px = f.read();
    // 18 px a line; the board's pen 0.25 lines in from the frame's corner,
    // the frame one line below the top; row k is centred k + 1 lines below.
    const int pen = 22;
    EXPECT_NEAR(f.at(px, 310, 12)[0], c.title, 2);
    EXPECT_NEAR(f.at(px, 210, pen + 18)[0], 128, 2) << "first row, no band";
    EXPECT_NEAR(f.at(px, 210, pen + 36)[0], c.second_row, 2);
    EXPECT_NEAR(f.at(px, 210, pen + 54)[0], 128, 2) << "no third row";
  }
  font_main.texture = font;
}

// Watching from a track camera the ticker runs along the top: the results
// board and the lines beside it start below it; from the free camera, which
// shows no ticker, and from the rider's view they start at the top.
TEST_F(HudGl, TracksideOverlayStartsBelowTheTicker) {
  if (!font_main.texture) font_load_all();
  BikeRecord* riders[2] = {bike(0, "1"), bike(1, "2")};
  order({{0, 9, 5000}, {1, 9, 5100}});
  for (BikeRecord* r : riders) r->finished = 1;
  TrackCamera camera = {};
  const GrowArray saved_cameras = track.cameras;
  const int32_t saved_tv = tv_camera;
  const ViewMode saved_view = main_loop.view;
  track.cameras.data = &camera;
  track.cameras.count = 1;
  draw_fps = 1;
  struct Case {
    ViewMode view;
    int32_t camera;
    bool below;
  } cases[] = {{VIEW_TRACKSIDE, 0, true}, {VIEW_TRACKSIDE, -1, false}, {VIEW_RIDER, 0, false}};
  for (const Case& c : cases) {
    main_loop.view = c.view;
    tv_camera = c.camera;
    Offscreen f(1200, 900);
    hud_draw_overlay(0);
    std::vector<uint8_t> px = f.read();
    // The ticker: 2.25 of 40 lines, 51 px; the board's band and the FPS
    // line lie in the band below it or at the top.
    auto drawn = [&](int y0, int y1) {
      int n = 0;
      for (int y = y0; y < y1; y++)
        for (int x = 0; x < f.w; x++) n += f.at(px, x, y)[0] > 0;
      return n;
    };
    const int top = drawn(0, 51), below = drawn(51, 120);
    if (c.below) {
      EXPECT_EQ(top, 0) << "the overlay runs into the ticker";
      EXPECT_GT(below, 1000);
    } else {
      EXPECT_GT(top, 1000) << "view " << (int)c.view << " camera " << c.camera;
    }
  }
  draw_fps = 0;
  track.cameras = saved_cameras;
  tv_camera = saved_tv;
  main_loop.view = saved_view;
}

}  // namespace

namespace {

// Forty riders, every one penalized: the final board (title, 40 rows, the
// total time and 40 penalty lines) is taller than the window and is drawn
// smaller, its last line above the bottom edge, in the rider's view and
// below the trackside ticker alike.
TEST_F(HudGl, FullResultsBoardStaysInsideTheWindow) {
  if (!font_main.texture) font_load_all();
  const RunningOrder saved_results = race_results;
  const int32_t saved_final = results_final;
  const GrowArray saved_cameras = track.cameras;
  const int32_t saved_tv = tv_camera;
  const ViewMode saved_view = main_loop.view;
  TrackCamera camera = {};
  track.cameras.data = &camera;
  track.cameras.count = 1;
  tv_camera = 0;
  running_order.count = race_results.count = 0;
  for (int32_t s = 0; s < 40; s++) {
    BikeRecord* b = bike(s, std::to_string(s + 1).c_str());
    crossings(b, {200, 300, 400, 500, 600});
    b->finished = 1;
    const RunningOrderRow row = {s, 5, 9000 + s};  // later than the last crossing: a penalty
    running_order.rows[running_order.count++] = row;
    race_results.rows[race_results.count++] = row;
  }
  results_final = 1;
  for (ViewMode view : {VIEW_RIDER, VIEW_TRACKSIDE}) {
    SCOPED_TRACE((int)view);
    main_loop.view = view;
    Offscreen f(1200, 900);
    hud_draw_overlay(0);
    std::vector<uint8_t> px = f.read();
    int lowest = -1, red_low = 0;
    for (int y = 0; y < f.h; y++)
      for (int x = 0; x < f.w; x++) {
        const uint8_t* p = f.at(px, x, y);
        if (p[0] || p[1] || p[2]) lowest = y;
        if (y > f.h * 85 / 100 && p[0] > 150 && p[1] < 60) red_low++;
      }
    EXPECT_LT(lowest, f.h - 3) << "the board runs off the bottom";
    EXPECT_GT(red_low, 50) << "the last penalty lines reach down to the bottom";
  }
  results_final = saved_final;
  race_results = saved_results;
  track.cameras = saved_cameras;
  tv_camera = saved_tv;
  main_loop.view = saved_view;
}

}  // namespace
