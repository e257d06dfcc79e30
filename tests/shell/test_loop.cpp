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
  EXPECT_EQ(menu_page, MENU_CONSOLE);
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

// Each tick of the trackside view watching another rider runs the camera
// control: here the free camera, flown forward by the throttle.
TEST_F(Loop, TracksideTicksFlyTheFreeCamera) {
  main_loop.view = VIEW_TRACKSIDE;
  paused = 1;  // no race tick; the camera still moves
  tv_camera = -1;
  tv_auto = 0;
  Terrain* saved_terrain = track.terrain;
  track.terrain = nullptr;
  free_camera = TrackCamera{{0, 0, 0}, 0, 0, 0, 0, 90, 0};
  free_camera_speed = 0;
  camera_fov = 75;
  main_loop_event(0x102d, 1);
  for (int i = 0; i < 128; i++) main_loop_tick_end();
  main_loop_event(0x102d, 0);
  EXPECT_NEAR(free_camera_speed, 20.0f, 0.5f);  // +80 ft/s^2, 60 ft/s^2 drag
  EXPECT_GT(free_camera.position[2], 8.0f);      // yaw 0 flies along +z
  EXPECT_EQ(free_camera.fov, 75.0f);
  // The director without a bike to follow holds the camera's aim.
  tv_auto = 1;
  free_camera_speed = 0;
  free_camera.yaw = 0.5f, free_camera.pitch = -0.2f;
  for (int i = 0; i < 64; i++) main_loop_tick_end();
  EXPECT_NEAR(free_camera.yaw, 0.5f, 1e-4f);
  EXPECT_NEAR(free_camera.pitch, -0.2f, 1e-4f);
  tv_auto = 0;
  // Another view leaves the camera alone.
  main_loop.view = VIEW_RIDER;
  const float z = free_camera.position[2];
  main_loop_tick_end();
  EXPECT_EQ(free_camera.position[2], z);
  camera_fov = 110;
  free_camera_speed = 0;
  free_camera = TrackCamera{{0, 0, 0}, 0, 0, 0, 0, 90, 0};
  track.terrain = saved_terrain;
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
