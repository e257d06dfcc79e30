// The editor's keys over the map.
#include <ode/ode.h>

#include <cmath>

#include "editor_test_util.h"
#include "shell/main_local.h"

namespace {

using Keys = EditorTrack;

TEST_F(Keys, TabIsNeverUsed) {
  EXPECT_EQ(editor_handle_key('\t', 1), 0);
  editor_dummy.rect = {0, 0, 800, 600};
  EXPECT_EQ(editor_handle_key('\t', 1), 0);
}

// Through the frame loop: a press held on the map while Esc opens the menu
// is let go there; the release goes to the menu, and once the menu closes
// moving the mouse no longer carves. Leaving the view lets go of the pan.
TEST_F(Keys, MenuAndViewChangesLetGoOfTheHeldButtons) {
  const MainLoop saved = main_loop;
  main_loop.key_esc = 0x1001;
  main_loop.view = VIEW_EDITOR;
  menu_page = -1;
  editor_set_mode(EDITOR_RAISE);
  main_loop_event(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.press, 1);
  main_loop_event(0x1001, 1);
  main_loop_event(0x1001, 0);
  EXPECT_GE(menu_page, 0);
  main_loop_event(KEY_MOUSE_LEFT, 0);
  main_loop_event(0x1001, 1);
  main_loop_event(0x1001, 0);
  EXPECT_EQ(menu_page, -1);
  EXPECT_EQ(editor.press, 0);
  EXPECT_EQ(editor.anchor_x, -1);
  const std::vector<float> before = heights();
  move_mouse(300, 200);
  for (int i = 0; i < 64; i++) editor_update();
  EXPECT_EQ(heights(), before);
  // The menu open while ticks run lets go too, and so does Tab out of the view.
  main_loop_event(KEY_MOUSE_RIGHT, 1);
  EXPECT_EQ(editor.pan_held, 1);
  // Tab settles the bikes, which empties the contact group.
  const bool own_group = !phys_contacts;
  if (own_group) phys_contacts = dJointGroupCreate(0);
  main_loop_event('\t', 1);
  if (own_group) {
    dJointGroupDestroy(phys_contacts);
    phys_contacts = nullptr;
  }
  EXPECT_NE(main_loop.view, VIEW_EDITOR);
  EXPECT_EQ(editor.pan_held, 0);
  main_loop.view = VIEW_EDITOR;
  main_loop_event(KEY_MOUSE_LEFT, 1);
  menu_page = 0;
  main_loop_tick_end();
  EXPECT_EQ(editor.press, 0);
  menu_page = -1;
  main_loop = saved;
}

TEST_F(Keys, SliderKeysAndTheirLimits) {
  struct Case {
    UiSlider* slider;
    double start;
    int32_t key;
    double after;
  };
  const Case cases[] = {
      {&editor_zoom, 8, '=', 8.5},     // no upper limit
      {&editor_zoom, -2.75, '-', -3},  // stops at the minimum
      {&editor_zoom, -3, '-', -3},
      {&editor_strength, 4.9, ']', 5},
      {&editor_strength, -4.9, '[', -5},
      {&editor_strength, 3, ']', 3.25},
  };
  for (const Case& c : cases) {
    c.slider->value = c.start;
    EXPECT_EQ(editor_handle_key(c.key, 1), 1);
    EXPECT_FLOAT_EQ((float)c.slider->value, (float)c.after) << (char)c.key << " from " << c.start;
  }
}

TEST_F(Keys, DigitsSwitchModes) {
  const int32_t modes[9] = {EDITOR_SMOOTH, EDITOR_SNAP, EDITOR_GRADIENT_LINEAR_PAINT,
                            EDITOR_GRADIENT_LINEAR_ADD, EDITOR_GRADIENT_RADIAL_PAINT,
                            EDITOR_GRADIENT_RADIAL_ADD, EDITOR_GRADIENT_PLACEMENT, EDITOR_GRADIENT_EDIT,
                            EDITOR_TIMING_GATE};
  for (int d = 0; d < 9; d++) {
    EXPECT_EQ(editor_handle_key('1' + d, 1), 1);
    EXPECT_EQ(editor.mode, modes[d]) << d + 1;
    EXPECT_STREQ(editor.status, "OK");
  }
  // '1' in Smooth: no change, no snapshot, the status stays the key's.
  editor_set_mode(EDITOR_SMOOTH);
  editor.changed = 1;
  const int32_t count = editor.undo_count;
  EXPECT_EQ(editor_handle_key('1', 1), 1);
  EXPECT_EQ(editor.undo_count, count);
  EXPECT_STREQ(editor.status, "Pressed 0x31 ('1')");
}

TEST_F(Keys, AnchorTogglesInTheBrushModesOnly) {
  EXPECT_EQ(editor_handle_key('l', 1), 1);
  float x, z;
  mouse_map(&x, &z);
  EXPECT_EQ(editor.anchor_x, x);
  EXPECT_EQ(editor.anchor_z, z);
  editor_handle_key('l', 1);
  EXPECT_EQ(editor.anchor_x, -1);
  editor_set_mode(EDITOR_SNAP);
  editor_handle_key('l', 1);
  EXPECT_EQ(editor.anchor_x, -1);
}

TEST_F(Keys, ArrowsPanAndTheRightButtonDrags) {
  editor_zoom.value = 1;
  const float step = 0.25f * ground.world_size / 2;
  const float x0 = editor.view_x, z0 = editor.view_z;
  EXPECT_EQ(editor_handle_key(KEY_LEFT, 1), 1);
  EXPECT_FLOAT_EQ(editor.view_x, x0 - step);
  EXPECT_EQ(editor_handle_key(KEY_DOWN, 1), 1);
  EXPECT_FLOAT_EQ(editor.view_z, z0 + step);
  EXPECT_EQ(editor_handle_key(KEY_LEFT, 0), 0);  // releases are not used
  editor.view_x = x0;
  editor.view_z = z0;
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_RIGHT, 1), 1);
  EXPECT_EQ(editor.pan_held, 1);
  move_mouse(300, 250);
  editor_update();
  // The map point under the mouse stays under it.
  EXPECT_FLOAT_EQ(editor.view_x, x0 + 100 * editor_scale());
  EXPECT_FLOAT_EQ(editor.view_z, z0 + 50 * editor_scale());
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_RIGHT, 0), 1);
  EXPECT_EQ(editor.pan_held, 0);
}

TEST_F(Keys, StatusAndUnusedKeys) {
  EXPECT_EQ(editor_handle_key('i', 1), 1);  // consumed outside Statues too
  EXPECT_STREQ(editor.status, "Pressed 0x69 ('i')");
  EXPECT_EQ(editor_handle_key(1, 1), 0);
  EXPECT_STREQ(editor.status, "Pressed 0x01");
  editor_set_mode(EDITOR_BILLBOARDS);
  EXPECT_EQ(editor_handle_key('d', 1), 0);
  // 'u' snapshots pending changes.
  editor.changed = 1;
  EXPECT_EQ(editor_handle_key('u', 1), 1);
  EXPECT_EQ(editor.undo_count, 2);
  EXPECT_STREQ(editor.status, "OK");
}

TEST(KeysWithoutEditor, NothingIsUsedBeforeTheEditorStarts) {
  EditorState saved = editor;
  editor.terrain = nullptr;
  EXPECT_EQ(editor_handle_key('s', 1), 0);
  EXPECT_EQ(editor_handle_key('=', 1), 0);
  editor_update();
  editor = saved;
}

}  // namespace
