// The side panel: its widgets' start values and what pressing them does.
#include "editor_test_util.h"

namespace {

// Runs without the EditorTrack fixture and reads the global widgets as they stand, so a test that
// moves a slider or choice must not leave it changed for this one.
TEST(PanelWidgets, StartValuesAndLimits) {
  struct Row {
    const UiSlider* slider;
    const char* name;
    double value, step, minimum, maximum;
  };
  // The values are compared exactly, which works because every number here is a binary fraction,
  // such as 0.03125 = 1/32. editor_tile has no row because its maximum depends on the loaded
  // terrain.
  const Row rows[] = {
      {&editor_zoom, "Zoom", 1, 0.125, -3, 8},
      {&editor_strength, "Strength", 3, 0.25, -5, 5},
      {&editor_focus, "Focus", 0.5, 0.03125, 0, 1},
      {&editor_radius, "Radius", 64, 1, 1, 128},
      {&editor_billboard_spacing, "Spacing", 1, 0.25, 0.25, 1000},
      {&editor_billboard_height, "Height", 0, 0.25, -50, 50},
      {&editor_granularity, "Granularity", 0, 0.0625, 0, 1},
      {&editor_decal_spacing, "Spacing", 0.75, 0.0625, 0.25, 4},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(r.slider->name, r.name);
    EXPECT_EQ(r.slider->value, r.value) << r.name;
    EXPECT_EQ(r.slider->step, r.step) << r.name;
    EXPECT_EQ(r.slider->minimum, r.minimum) << r.name;
    EXPECT_EQ(r.slider->maximum, r.maximum) << r.name;
  }
  struct ChoiceRow {
    const UiChoice* choice;
    const char* name;
    int32_t count, index;
    const char* current;
  };
  const ChoiceRow choices[] = {
      {&editor_submode, "SubMode", 3, 0, "Assign"},
      {&editor_segment_type, "Segment Type", 2, 0, "Line"},
      {&editor_orientation, "Orientation", 5, 2, "Flow"},
      {&editor_hide_different, "Hide different", 2, 0, "No"},
      {&editor_level, "Level", 4, 2, "Over Current"},
  };
  for (const ChoiceRow& c : choices) {
    EXPECT_STREQ(c.choice->name, c.name);
    EXPECT_EQ(c.choice->count, c.count) << c.name;
    EXPECT_EQ(c.choice->index, c.index) << c.name;
    EXPECT_STREQ(c.choice->options[c.choice->index], c.current) << c.name;
  }
  const char* modes[] = {"Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint",
                         "Gradient Linear Add", "Gradient Radial Paint", "Gradient Radial Add",
                         "Gradient Placement", "Gradient Edit", "Timing Gate", "Billboards", "Statues",
                         "Tilemap Edit", "Decals"};
  // The loop runs to EDITOR_MODE_COUNT, not to the length of modes, so a new mode needs its name
  // here at the same index.
  for (int i = 0; i < EDITOR_MODE_COUNT; i++) EXPECT_STREQ(editor_mode_buttons[i].name, modes[i]);
  // The hit list runs in widget order and ends with the panel background.
  EXPECT_EQ(editor_hit_list[EDITOR_W_SUBMODE], &editor_submode.rect);
  EXPECT_EQ(editor_hit_list[EDITOR_W_TILE], &editor_tile.rect);
  EXPECT_EQ(editor_hit_list[EDITOR_W_DUMMY], &editor_dummy.rect);
  // The null sits one slot past the last widget, so the array holds EDITOR_WIDGET_COUNT + 1
  // entries.
  EXPECT_EQ(editor_hit_list[EDITOR_WIDGET_COUNT], nullptr);
}

using Panel = EditorTrack;

// The press returns 0 although it has already switched the mode; only the release counts as used.
TEST_F(Panel, ModeButtonPressIsLeftToTheLoop) {
  editor_mode_buttons[3].rect = {0, 100, 200, 120};
  move_mouse(50, 110);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 0);
  EXPECT_EQ(editor.mode, EDITOR_SMUDGE);
  // A held widget is stored as its index plus an offset, which keeps it apart from 0 (nothing
  // held) and 1 (a press on the map).
  EXPECT_EQ(editor.press, 3 + EDITOR_PRESS_WIDGET);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 0), 1);
  EXPECT_EQ(editor.press, 0);
  // Clicking the current mode's button takes no snapshot.
  editor.changed = 1;
  // The mode is already Smudge. With changed set, a real switch would raise undo_count to 2.
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.undo_count, 1);
}

// Over a choice the arrow keys step its option instead of panning the map.
TEST_F(Panel, ChoicesStepAndWrap) {
  struct Case {
    UiChoice* choice;
    int32_t index;
    int32_t code;
    int32_t after;
  };
  const Case cases[] = {
      {&editor_orientation, EDITOR_W_ORIENTATION, KEY_RIGHT, 3},
      {&editor_level, EDITOR_W_LEVEL, KEY_RIGHT, 3},
      {&editor_level, EDITOR_W_LEVEL, KEY_RIGHT, 0},
      {&editor_submode, EDITOR_W_SUBMODE, KEY_LEFT, 2},
  };
  for (const Case& c : cases) {
    // All cases share one rectangle, so the panel is reset before the next choice is placed under
    // the mouse.
    reset_panel();
    *editor_widget_rect(c.index) = {0, 100, 200, 120};
    move_mouse(50, 110);
    // An expected 0 marks the wrap case: Level has four options, so right from 3 gives 0. SubMode
    // wraps the other way, from 0 to 2 of three.
    if (c.after == 0) c.choice->index = 3;
    EXPECT_EQ(editor_handle_key(c.code, 1), 1);
    EXPECT_EQ(c.choice->index, c.after) << c.choice->name;
  }
}

TEST_F(Panel, BackgroundTakesKeysAndDoesNothing) {
  editor_dummy.rect = {0, 0, 250, 600};
  move_mouse(100, 300);
  std::vector<float> h = heights();
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 1), 0);
  EXPECT_EQ(editor_handle_key(KEY_MOUSE_LEFT, 0), 1);
  // Commands do nothing over the panel; the key goes to the widget.
  EXPECT_EQ(editor_handle_key('s', 1), 1);
  EXPECT_STREQ(editor.status, "Pressed 0x73 ('s')");
  // Over the map '2' would select Snap; here the key is used up and the mode stays Raise.
  EXPECT_EQ(editor_handle_key('2', 1), 1);
  EXPECT_EQ(editor.mode, EDITOR_RAISE);
  EXPECT_EQ(heights(), h);
  // A save moves the old terrain.png to this backup name, so its absence shows that 's' saved
  // nothing.
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/fixture_oval/terrain.png.~1~"));
}

TEST_F(Panel, SliderFollowsADragWhileOverIt) {
  editor_zoom.rect = {0, 100, 200, 120};
  editor_zoom.track_min_x = 10;
  editor_zoom.track_max_x = 190;
  move_mouse(10, 110);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  // The press alone sets the value, before any editor_update: the left end of the track is the
  // minimum.
  EXPECT_EQ(editor_zoom.value, -3);
  move_mouse(190, 110);
  editor_update();
  EXPECT_EQ(editor_zoom.value, 8);
  move_mouse(100, 110);
  editor_update();
  // Halfway along the track: -3 + 11 * (100 - 10) / 180 = 2.5, give or take one step.
  EXPECT_NEAR(editor_zoom.value, 2.5, 0.125);
  const double held = editor_zoom.value;
  move_mouse(100, 300);  // off the slider: the drag stops
  editor_update();
  EXPECT_EQ(editor_zoom.value, held);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
}

}  // namespace
