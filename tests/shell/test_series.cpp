// Points series: the series file, the standings file, recording places,
// meetings and their overall places, the next line-up and the standings
// page's table.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/font.h"
#include "core/vfs.h"
#include "session_test_util.h"
#include "shell/main_local.h"
#include "shell/menu_local.h"
#include "shell/results.h"
#include "shell/series.h"
#include "sim/bike.h"
#include "view/view.h"

namespace {

std::string points(std::vector<int> given) {
  std::string s;
  for (int i = 0; i < SERIES_POINTS_GIVEN; i++) s += std::to_string(i < (int)given.size() ? given[i] : 0) + " ";
  return s + "\n";
}

// Two robots (20 and 21) and the player; two events making one meeting.
std::string two_event_series(void) {
  return "\"Test Cup\"\n2 Amateur\n20 21\n2\n"
         "\"Round One\" rabbithill 0 3\n" + points({25, 20, 16}) + points({}) +
         "Second \"fixture\" 5 2\n" + points({25, 20, 16}) + points({50, 40, 30});
}

struct Series : SessionTest {
  ListEntry tracks[2] = {{"rabbithill", "Rabbit Hill"}, {"fixture", "Fixture"}};
  ListEntry* saved_list = nullptr;
  int32_t saved_count = 0;
  PointsSeries series = {};
  void SetUp() override {
    SessionTest::SetUp();
    saved_list = main_track_list;
    saved_count = main_track_count;
    main_track_list = tracks;
    main_track_count = 2;
    results_final = 0;
    series_pending = series_pending_event = -1;
  }
  void TearDown() override {
    free_bikes();
    running_order.count = race_results.count = 0;
    results_final = 0;
    free(series.events);
    if (series_list == &series) series_list = nullptr, series_list_count = 0;
    series_pending = series_pending_event = -1;
    main_track_list = saved_list;
    main_track_count = saved_count;
    SessionTest::TearDown();
  }
  // Reads text as a series file; 1 when it is taken.
  int read(const std::string& text) {
    home.write("cups/test.series", text);
    VfsFile* f = vfs_open("@cups/test.series", "rb");
    if (!f) return -1;
    free(series.events);
    series.events = nullptr;
    int ok = series_read(f, "cups/test.series", &series);
    vfs_close(f);
    return ok;
  }
  void make_pending(void) {
    series_list = &series;
    series_list_count = 1;
    menu_selected_series = 0;
    series_pending = 0;
    series_pending_event = series.completed;
  }
  // The results of a race in this order of bike numbers ("P" the player).
  void race(std::vector<std::string> numbers) {
    free_bikes();
    race_results.count = 0;
    for (size_t i = 0; i < numbers.size(); i++) {
      int32_t slot = (int32_t)i;
      bool player = numbers[i] == "P";
      BikeRecord* b = bike_create("kx125", slot, player ? "5" : numbers[i].c_str(), nullptr, nullptr, nullptr, nullptr);
      rider_slots.bike[slot] = b;
      rider_slots.kind[slot] = player ? RIDER_OWN : RIDER_COMPUTER;
      race_results.rows[race_results.count++] = {slot, 10, 100 + slot};
    }
    results_final = 1;
    series_record_result();
  }
  std::vector<int32_t> places(int32_t e) const {
    return std::vector<int32_t>(series.events[e].finish_places, series.events[e].finish_places + series.robot_count + 1);
  }
};

TEST_F(Series, FileIsReadWithEveryField) {
  ASSERT_EQ(read(two_event_series()), 1);
  EXPECT_STREQ(series.name, "Test Cup");
  EXPECT_STREQ(series.standings_path, "@cups/test.series_standings");
  EXPECT_EQ(series.robot_skill, 1);
  ASSERT_EQ(series.robot_count, 2);
  EXPECT_EQ(series.robot_numbers[0], 20);
  EXPECT_EQ(series.robot_numbers[1], 21);
  ASSERT_EQ(series.event_count, 2);
  EXPECT_STREQ(series.events[0].name, "Round One");
  EXPECT_EQ(series.events[0].track, 0);
  EXPECT_EQ(series.events[0].laps, 3);
  EXPECT_STREQ(series.events[1].name, "Second");
  EXPECT_EQ(series.events[1].track, 1);
  EXPECT_EQ(series.events[1].minutes, 5);
  EXPECT_EQ(series.events[1].finish_points[2], 16);
  EXPECT_EQ(series.events[1].meeting_points[0], 50);
  EXPECT_EQ(series.events[1].finish_points[40], 0);
  EXPECT_EQ(series.completed, 0);
}

// The series that come with the game read whole.
TEST_F(Series, BuiltSeriesRead) {
  struct Case {
    const char* file;
    int32_t robots, events, meetings;
  };
  const Case cases[] = {{"series/rabbithill_cup.series", 12, 6, 3}, {"series/rabbithill_sprint.series", 6, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    VfsFile* f = vfs_open((std::string("@") + c.file).c_str(), "rb");
    ASSERT_TRUE(f);
    free(series.events);
    ASSERT_EQ(series_read(f, c.file, &series), 1);
    vfs_close(f);
    EXPECT_EQ(series.robot_count, c.robots);
    EXPECT_EQ(series.event_count, c.events);
    EXPECT_EQ(series_meeting_count(&series), c.meetings);
    EXPECT_EQ(series.events[0].track, 0);
    EXPECT_EQ(series.events[0].finish_points[0], 25);
  }
}

// The Points Series page's list over the built data folder: each series of
// the game once, also with a copy of one in the home folder beside the one in
// "zzzz.saf" (the home folder's copy is the one read).
TEST_F(Series, EachSeriesIsListedOnce) {
  auto names = [] {
    series_load_all();
    std::vector<std::string> out;
    for (int32_t i = 0; i < series_list_count; i++) out.push_back(series_list[i].name);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> built = names();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_NE(built[0], built[1]);
  home.write("series/rabbithill_sprint.series", "\"Home Sprint\"\n1 Novice\n20\n1\n"
                                                "One rabbithill 0 1\n" + points({25}) + points({}));
  vfs_reset_for_tests();
  const std::vector<std::string> with_home = names();
  ASSERT_EQ(with_home.size(), 2u);
  EXPECT_EQ(std::count(with_home.begin(), with_home.end(), "Home Sprint"), 1);
  series_free_all();
}

TEST_F(Series, SkillNamesAndUnknownOnesMeanExpert) {
  const char* names[] = {"Novice", "Amateur", "Expert", "Pro"};
  const int32_t skills[] = {0, 1, 2, 2};
  for (int i = 0; i < 4; i++) {
    std::string text = two_event_series();
    text.replace(text.find("Amateur"), 7, names[i]);
    ASSERT_EQ(read(text), 1);
    EXPECT_EQ(series.robot_skill, skills[i]) << names[i];
  }
}

// A file that breaks off anywhere is refused, and the reader stops at its
// end (the sanitizers watch the reads).
TEST_F(Series, FileCutAnywhereIsRefused) {
  const std::string text = two_event_series();
  const size_t last_token = text.find_last_not_of(" \n");
  const size_t last_start = text.find_last_of(" \n", last_token) + 1;
  for (size_t n = 0; n < last_start; n++) ASSERT_EQ(read(text.substr(0, n)), 0) << "cut at " << n;
}

TEST_F(Series, MalformedFilesAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string base = two_event_series();
  auto with = [&](const char* from, const char* to) {
    std::string t = base;
    t.replace(t.find(from), strlen(from), to);
    return t;
  };
  const Case cases[] = {
      {"field of 160 robots and the player", with("2 Amateur\n20 21", "160 Amateur\n20 21")},
      {"negative robot count", with("2 Amateur", "-1 Amateur")},
      {"robot count at the top of an int", with("2 Amateur", "2147483647 Amateur")},  // n + 1 overflowed
      {"negative event count", with("20 21\n2\n", "20 21\n-2\n")},
      {"event count the file cannot back", with("20 21\n2\n", "20 21\n1000000000\n")},
      {"track not listed", with("rabbithill", "nowhere")},
      {"unterminated name", "\"Test Cup 2 Amateur 20 21 2"},
      {"name over 1023 characters", "\"" + std::string(1024, 'x') + "\"" + base.substr(base.find('\n'))},
      {"word where a number belongs", with("0 3", "zero 3")},
      // 1000 + number is a robot's start code: these overflowed or were not one.
      {"robot number past the start codes", with("20 21", "20 2147483647")},
      {"negative robot number", with("20 21", "20 -999")},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), 0) << c.name;
  // 1023 characters in quotes are fine.
  EXPECT_EQ(read("\"" + std::string(1023, 'x') + "\"" + base.substr(base.find('\n'))), 1);
}

// Values near the top of an int from the file: the totals and the race
// length are held there instead of wrapping.
TEST_F(Series, HugePointsAndMinutesStayWithinAnInt) {
  const std::string text = "Big\n1 Expert\n7\n2\n"
                           "One rabbithill 2147483647 3\n" + points({1}) + points({2147483647, 2147483646}) +
                           "Two rabbithill 35791395 3\n" + points({1}) + points({2147483647, 2147483646});
  ASSERT_EQ(read(text), 1);
  EXPECT_EQ(series_event_ticks(&series.events[0]), INT32_MAX);
  EXPECT_EQ(series_event_ticks(&series.events[1]), INT32_MAX);  // 35791395 * 60 wrapped an int
  series.events[1].minutes = 2;
  EXPECT_EQ(series_event_ticks(&series.events[1]), 2 * 60 * 128);
  make_pending();
  race({"P", "7"});
  make_pending();
  race({"7", "P"});
  ASSERT_EQ(series_meeting_count(&series), 2);
  SeriesStanding rows[RIDER_SLOTS];
  series_block_rows(&series, 0, rows);
  EXPECT_EQ(rows[0].total, INT32_MAX);
  EXPECT_EQ(rows[1].total, INT32_MAX);
}

TEST_F(Series, StandingsAfterTwoEvents) {
  ASSERT_EQ(read(two_event_series()), 1);
  make_pending();
  race({"21", "P", "20"});
  EXPECT_EQ(series.completed, 1);
  EXPECT_EQ(series_pending, -1);
  EXPECT_EQ(places(0), (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(home.read("cups/test.series_standings"), "3 1 2 \n");
  char cell[64];
  series_meeting_cell(&series, 0, 2, cell, sizeof cell);
  EXPECT_STREQ(cell, "- (2-)");

  make_pending();
  race({"P", "20", "21"});
  EXPECT_EQ(series.completed, 2);
  EXPECT_EQ(home.read("cups/test.series_standings"), "3 1 2 \n2 3 1 \n");
  // Totals 36, 41, 45: the player first, then robot 21, then robot 20.
  EXPECT_EQ(series.events[1].overall_places[2], 0);
  EXPECT_EQ(series.events[1].overall_places[1], 1);
  EXPECT_EQ(series.events[1].overall_places[0], 2);

  // The page's table: one meeting of two events.
  ASSERT_EQ(series_meeting_count(&series), 1);
  SeriesStanding rows[RIDER_SLOTS];
  series_block_rows(&series, 0, rows);
  const int32_t want_slot[] = {2, 1, 0}, want_total[] = {50, 40, 30};
  const char* want_cell[] = {"50 (2-1)", "40 (1-3)", "30 (3-2)"};
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(rows[r].slot, want_slot[r]);
    EXPECT_EQ(rows[r].total, want_total[r]);
    series_meeting_cell(&series, 0, rows[r].slot, cell, sizeof cell);
    EXPECT_STREQ(cell, want_cell[r]);
  }

  // Read back: the same places and overall places from the standings file.
  PointsSeries again = {};
  home.write("cups/test.series", two_event_series());
  VfsFile* f = vfs_open("@cups/test.series", "rb");
  ASSERT_EQ(series_read(f, "cups/test.series", &again), 1);
  vfs_close(f);
  f = vfs_open(again.standings_path, "rb");
  ASSERT_TRUE(f);
  series_read_standings(&again, f);
  vfs_close(f);
  series_compute_overall(&again);
  EXPECT_EQ(again.completed, 2);
  for (int e = 0; e < 2; e++)
    for (int s = 0; s < 3; s++) EXPECT_EQ(again.events[e].finish_places[s], series.events[e].finish_places[s]);
  for (int s = 0; s < 3; s++) EXPECT_EQ(again.events[1].overall_places[s], series.events[1].overall_places[s]);
  free(again.events);

  // "Reset Points" forgets them.
  series_menu_action(3);
  EXPECT_EQ(series.completed, 0);
}

TEST_F(Series, StandingsFileLinesCountOnlyWhenCompleteAndInTheField) {
  ASSERT_EQ(read(two_event_series()), 1);
  struct Case {
    const char* text;
    int32_t completed;
  };
  const Case cases[] = {
      {"", 0},
      {"1 2 3\n", 1},
      {"1 2 3\n3 2", 1},         // the second line broke off
      {"1 2 3\n3 2 1\n1 2 3\n", 2},  // more lines than events
      {"1 2 4\n", 0},             // a place beyond the field
      {"0 1 2\n", 0},
  };
  for (const Case& c : cases) {
    home.write("cups/test.series_standings", c.text);
    VfsFile* f = vfs_open(series.standings_path, "rb");
    ASSERT_TRUE(f);
    series_read_standings(&series, f);
    vfs_close(f);
    EXPECT_EQ(series.completed, c.completed) << c.text;
  }
}

TEST_F(Series, EventIsRecordedOnceAndOnlyWhenPending) {
  ASSERT_EQ(read(two_event_series()), 1);
  race({"P", "20", "21"});  // nothing pending: a practice race
  EXPECT_EQ(series.completed, 0);
  make_pending();
  series_pending_event = 1;  // not the next event: dropped
  race({"P", "20", "21"});
  EXPECT_EQ(series.completed, 0);
  EXPECT_EQ(series_pending, -1);
}

// Before the race is over only a clean finish gives the player a place.
TEST_F(Series, UnfinishedRaceRecordsTheRunningOrder) {
  ASSERT_EQ(read(two_event_series()), 1);
  make_pending();
  free_bikes();
  BikeRecord* robot = bike_create("kx125", 0, "21", nullptr, nullptr, nullptr, nullptr);
  BikeRecord* own = bike_create("kx125", 1, "5", nullptr, nullptr, nullptr, nullptr);
  rider_slots.bike[0] = robot;
  rider_slots.kind[0] = RIDER_COMPUTER;
  rider_slots.bike[1] = own;
  rider_slots.kind[1] = RIDER_OWN;
  running_order.count = 2;
  running_order.rows[0] = {0, 3, 300};
  running_order.rows[1] = {1, 2, 200};
  results_final = 0;
  series_record_result();
  EXPECT_EQ(places(0), (std::vector<int32_t>{2, 0, 2}));  // robot 20 absent, the player unfinished
}

TEST_F(Series, PointsOrderTies) {
  SeriesStanding a = {0, 40, 3}, b = {1, 40, 1}, c = {2, 50, 9};
  EXPECT_GT(series_cmp_points(&a, &b), 0);  // equal totals: the better last place first
  EXPECT_LT(series_cmp_points(&c, &a), 0);
  EXPECT_EQ(series_cmp_points(&a, &a), 0);
}

TEST_F(Series, LineUpOfTheFirstAndTheNextEvents) {
  ASSERT_EQ(read(two_event_series()), 1);
  int32_t codes[RIDER_SLOTS];
  series_lineup(&series, codes);
  EXPECT_EQ(codes[0], 1020);
  EXPECT_EQ(codes[1], 1021);
  EXPECT_EQ(codes[2], 1);
  EXPECT_EQ(codes[3], 0);
  make_pending();
  race({"21", "P", "20"});
  make_pending();
  race({"P", "20", "21"});
  // Overall: player, 21, 20; called last-placed first to places 6, 8, 10.
  series.events = (SeriesEvent*)realloc(series.events, sizeof(SeriesEvent) * 3);
  series.event_count = 3;
  series_lineup(&series, codes);
  EXPECT_EQ(codes[6], 1020);
  EXPECT_EQ(codes[8], 1021);
  EXPECT_EQ(codes[10], 1);
  int used = 0;
  for (int32_t c : codes) used += c != 0;
  EXPECT_EQ(used, 3);
}

// A field larger than the forty places of the table still starts every
// rider, each in a place of its own.
TEST_F(Series, LargeFieldFillsPlacesBeyondTheTable) {
  PointsSeries big = {};
  big.robot_count = 59;
  for (int32_t i = 0; i < 59; i++) big.robot_numbers[i] = 20 + i;
  SeriesEvent ev[2] = {};
  ev[0].meeting_points[0] = 1;
  for (int32_t i = 0; i <= 59; i++) ev[0].overall_places[i] = i;
  big.events = ev;
  big.event_count = 2;
  big.completed = 1;
  int32_t codes[RIDER_SLOTS];
  series_lineup(&big, codes);
  int used = 0;
  for (int32_t c : codes) used += c != 0;
  EXPECT_EQ(used, 60);
  EXPECT_EQ(codes[10], 1);  // the last-placed (the player) is called first
  EXPECT_EQ(codes[0], 1000 + 20 + 40);       // 20th called: place 0
}

TEST_F(Series, MeetingCellsByMeetingSize) {
  PointsSeries s = {};
  s.robot_count = 0;
  SeriesEvent ev[6] = {};
  // Meetings: {0}, {1, 2, 3}, {4, 5}.
  for (int e : {0, 3, 5}) ev[e].meeting_points[0] = 10;
  for (int e = 0; e < 6; e++) ev[e].finish_places[0] = 0;
  ev[2].finish_places[0] = 0;
  s.events = ev;
  s.event_count = 6;
  s.completed = 6;
  ASSERT_EQ(series_meeting_count(&s), 3);
  char cell[64];
  series_meeting_cell(&s, 0, 0, cell, sizeof cell);
  EXPECT_STREQ(cell, "10 (1)");
  series_meeting_cell(&s, 1, 0, cell, sizeof cell);
  EXPECT_STREQ(cell, "10 (1-1-1)");
  s.completed = 4;
  series_meeting_cell(&s, 2, 0, cell, sizeof cell);
  EXPECT_STREQ(cell, "-");
  s.completed = 5;
  series_meeting_cell(&s, 2, 0, cell, sizeof cell);
  EXPECT_STREQ(cell, "- (1-)");
}

}  // namespace

namespace {

struct SeriesPage : Series {
  void SetUp() override {
    Series::SetUp();
    if (!session_have_gl()) GTEST_SKIP() << "no GL window";
    if (!font_main.texture) font_load_all();  // once: the atlases stay for the program
    window_width = 640;
    window_height = 480;
    view_set_projection(window_width, window_height, 90);
  }
  void TearDown() override {
    menu_page = -1;
    Series::TearDown();
  }
};

// The page draws its four items over the table, whatever the table holds:
// nothing done, one meeting done, and a full field over three blocks of
// meetings with long names.
TEST_F(SeriesPage, StandingsPageDrawsItsItemsAndTable) {
  ASSERT_EQ(read(two_event_series()), 1);
  make_pending();
  series_pending = -1;
  struct Case {
    const char* name;
    int32_t completed;
  };
  for (const Case& c : {Case{"nothing done", 0}, Case{"one event", 1}, Case{"all done", 2}}) {
    SCOPED_TRACE(c.name);
    series.completed = c.completed;
    if (c.completed == 2) {
      series_pending = 0;
      series_pending_event = 0;
      series.completed = 0;
      race({"21", "P", "20"});
      series_pending = 0;
      series_pending_event = 1;
      race({"P", "20", "21"});
    }
    UiRect* rects[4] = {&menu_buttons.standings[0].rect, &menu_buttons.standings[1].rect,
                        &menu_buttons.standings[2].rect, &menu_buttons.standings[3].rect};
    for (UiRect* r : rects) *r = UiRect{-7, -7, -7, -7};
    menu_page = MENU_STANDINGS;
    menu_draw_page();
    for (UiRect* r : rects) EXPECT_GT(r->right, r->left);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }

  PointsSeries big = {};
  big.name = "A very long series name that goes on and on";
  big.robot_count = 159;
  for (int32_t i = 0; i < 159; i++) big.robot_numbers[i] = 20 + i % 80;
  std::vector<SeriesEvent> events(20);
  std::string long_name(2000, 'n');
  for (SeriesEvent& e : events) {
    e.name = long_name.c_str();
    e.meeting_points[0] = 5;
    for (int32_t i = 0; i < RIDER_SLOTS; i++) e.finish_places[i] = e.overall_places[i] = i;
  }
  big.events = events.data();
  big.event_count = 20;
  series_list = &big;
  for (int32_t done : {10, 20}) {
    big.completed = done;
    menu_page = MENU_STANDINGS;
    menu_draw_page();
  }
  series_list = &series;
}

}  // namespace
