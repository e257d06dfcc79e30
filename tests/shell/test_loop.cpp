// The frame loop's key rules and view settling, without a window.
#include <gtest/gtest.h>

#include "shell/main_local.h"
#include "view/view.h"

namespace {

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    bindings_reset_defaults();
    main_loop = MainLoop{};
    main_loop.key_esc = 0x1001;
    main_loop.key_cursor_left = 0x2000;
    control_bindings[BIND_PAUSE].key_code = 0x1045;
    control_bindings[BIND_CHAT].key_code = 0x1014;
    control_bindings[BIND_PREV].key_code = 0x101a;
    control_bindings[BIND_NEXT].key_code = 0x101b;
    control_bindings[BIND_THROTTLE].key_code = 0x102d;
    menu_page = -1;
    paused = 0;
    connect_address = nullptr;
    spy_mode = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
      rider_slots.bike[i] = nullptr;
      rider_slots.kind[i] = RIDER_REMOTE;
    }
    running_order.count = 0;
    viewed_slot = 0;
    track.folder = "fixture";
    main_loop.view = VIEW_RIDER;
  }
  void TearDown() override {
    track.folder = nullptr;
    menu_page = -1;
    paused = 0;
    bindings_reset_defaults();
  }
  void press(int32_t code) {
    main_loop_event(code, 1);
    main_loop_event(code, 0);
  }
};

TEST_F(Loop, EscOpensAndClosesTheMenu) {
  press(0x1001);
  EXPECT_EQ(menu_page, 0);
  press(0x1001);
  EXPECT_EQ(menu_page, -1);
}

TEST_F(Loop, PauseUnlessConnected) {
  press(0x1045);
  EXPECT_EQ(paused, 1);
  press(0x1045);
  EXPECT_EQ(paused, 0);
  connect_address = "host";
  press(0x1045);
  EXPECT_EQ(paused, 0);
}

TEST_F(Loop, PauseIsIgnoredOnTheTitleAndWithTheMenuOpen) {
  main_loop.view = VIEW_TITLE;
  press(0x1045);
  EXPECT_EQ(paused, 0);
  main_loop.view = VIEW_RIDER;
  menu_page = 3;
  press(0x1045);
  EXPECT_EQ(paused, 0);
}

TEST_F(Loop, ChatOpensTheConsole) {
  press(0x1014);
  EXPECT_EQ(menu_page, MENU_PAGE_CONSOLE);
  menu_page = -1;
  main_loop.view = VIEW_EDITOR;
  press(0x1014);
  EXPECT_EQ(menu_page, -1);
}

TEST_F(Loop, TabCyclesTheViews) {
  main_loop_event('\t', 1);
  EXPECT_EQ(main_loop.view, VIEW_CHASE);
  main_loop_event('\t', 1);
  EXPECT_EQ(main_loop.view, VIEW_TRACKSIDE);
  main_loop_event('\t', 1);
  EXPECT_EQ(main_loop.view, VIEW_RIDER);
  setting_editor = 1;
  main_loop_event('\t', 1);
  EXPECT_EQ(main_loop.view, VIEW_EDITOR);
  setting_editor = 0;
}

TEST_F(Loop, NextAndPreviousRiderFollowTheRunningOrder) {
  running_order.count = 3;
  running_order.rows[0].slot = 7;
  running_order.rows[1].slot = 2;
  running_order.rows[2].slot = 9;
  viewed_slot = 2;
  press(0x101b);
  EXPECT_EQ(viewed_slot, 9);
  press(0x101b);
  EXPECT_EQ(viewed_slot, 9);  // clamped at the last row
  press(0x101a);
  press(0x101a);
  press(0x101a);
  EXPECT_EQ(viewed_slot, 7);
  viewed_slot = 50;  // not in the order: after the last row
  press(0x101a);
  EXPECT_EQ(viewed_slot, 9);
  // The player's own rider may not look at others without spy mode.
  rider_slots.kind[9] = RIDER_OWN;
  press(0x101a);
  EXPECT_EQ(viewed_slot, 9);
  spy_mode = 1;
  press(0x101a);
  EXPECT_EQ(viewed_slot, 2);
}

TEST_F(Loop, KeysReachTheRowsWhateverTheMenu) {
  menu_page = 0;
  main_loop_event(0x102d, 1);
  EXPECT_EQ(control_rows[2].value, 1.0f);  // the throttle row
  main_loop_event(0x102d, 0);
  EXPECT_EQ(control_rows[2].value, 0.0f);
}

TEST_F(Loop, DragFlagFollowsTheLeftButton) {
  main_loop_event(0x2000, 1);
  EXPECT_EQ(main_loop.drag, 1);
  main_loop_event(0x2000, 0);
  EXPECT_EQ(main_loop.drag, 0);
}

TEST_F(Loop, DigitsPickTheTracksideCamera) {
  track.cameras.count = 3;
  main_loop_event('2', 1);
  EXPECT_EQ(tv_camera, 1);
  main_loop_event('9', 1);
  EXPECT_EQ(tv_camera, 2);  // no more cameras than the track has
  main_loop_event('0', 1);
  EXPECT_EQ(tv_camera, -1);  // the free camera
  track.cameras.count = 0;
}

TEST_F(Loop, SettlingTheView) {
  main_loop.view = VIEW_CHASE;
  main_loop_settle_view();
  EXPECT_EQ(main_loop.view, VIEW_TRACKSIDE);  // the viewed slot has no bike
  track.folder = nullptr;
  main_loop_settle_view();
  EXPECT_EQ(main_loop.view, VIEW_TITLE);
}

}  // namespace
