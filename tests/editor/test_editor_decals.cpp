// The decal tools: insert positions, copies with the selection, moving the
// selection, selecting, picking and deleting.
#include <cmath>

#include "editor_test_util.h"

namespace {

struct Decals : EditorTrack {
  void SetUp() override {
    EditorTrack::SetUp();
    editor_zoom.value = 3;  // ring unit 1 ft, pick radius 0.5 ft
    ground.decals.count = 0;
    decal_index_rebuild(&ground);
    editor.decal_selection.count = 0;
    editor_set_mode(EDITOR_DECALS);
  }
  // Appends a decal of image (texture) at (x, z).
  int32_t add(float x, float z, int32_t image, float angle = 0) {
    Decal d = {};
    d.texture = image;
    d.x = x;
    d.z = z;
    d.size = 2;
    d.aspect = 1;
    d.angle = angle;
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);
    grow_append(&ground.decals, &d);
    decal_index_insert(&ground, ground.decals.count - 1);
    return ground.decals.count - 1;
  }
  Decal* at(int32_t i) { return (Decal*)ground.decals.data + i; }
  int32_t count() const { return ground.decals.count; }
  std::vector<int32_t> sel() const {
    const int32_t* p = (const int32_t*)editor.decal_selection.data;
    return std::vector<int32_t>(p, p + editor.decal_selection.count);
  }
  void mouse_at(float x, float z) {
    const float s = editor_scale();
    move_mouse((int)lroundf((x - editor.view_x) / s + window_width / 2),
               (int)lroundf((z - editor.view_z) / s + window_height / 2));
  }
  // Every decal is listed where its centre lies, once.
  void expect_index_consistent() {
    for (int32_t i = 0; i < count(); i++) {
      const GrowArray* list = decal_index_query(&ground, at(i)->x, at(i)->z, at(i)->x, at(i)->z);
      int found = 0;
      for (int32_t k = 0; k < list->count; k++) found += ((const int32_t*)list->data)[k] == i;
      EXPECT_EQ(found, 1) << i;
    }
  }
};

TEST_F(Decals, InsertPositionByLevel) {
  for (int i = 0; i < 4; i++) add(10.0f * i, 10, 1);
  for (int i = 4; i < 7; i++) add(10.0f * i, 10, 2);
  add(80, 10, 3);
  const struct {
    int32_t level, expected;
  } cases[] = {{0, 8}, {1, 4}, {2, 7}, {3, 0}};
  for (const auto& c : cases) {
    editor_level.index = c.level;
    EXPECT_EQ(editor_decal_insert_position(5), c.expected) << c.level;
  }
}

TEST_F(Decals, DuplicateCopiesTheSelectionAlong) {
  float cx, cz;
  mouse_map(&cx, &cz);
  editor_orientation.index = 0;  // "Copy"
  editor_level.index = 0;        // "Top"
  const int32_t d = add(cx - 10, cz, 1, 0.5f);
  for (int k = 0; k < 3; k++) {
    int32_t i = add(cx - 10, cz + 3.0f + k, 1, 0.5f);
    grow_append(&editor.decal_selection, &i);
  }
  editor.selected_decal = d;
  EXPECT_EQ(editor_handle_key('d', 1), 1);
  ASSERT_EQ(count(), 8);
  const Decal& B = *at(editor.selected_decal);
  // Spacing 0.75 x size 2 towards the mouse (+x).
  EXPECT_FLOAT_EQ(B.x, cx - 10 + 1.5f);
  EXPECT_FLOAT_EQ(B.angle, 0.5f);
  std::vector<int32_t> copies = sel();
  ASSERT_EQ(copies.size(), 3u);
  for (int k = 0; k < 3; k++) {
    EXPECT_GE(copies[k], 4);
    EXPECT_NEAR(at(copies[k])->x - B.x, 0, 1e-4);
    EXPECT_NEAR(at(copies[k])->z - B.z, 3.0f + k, 1e-4);
  }
  expect_index_consistent();
  // '{' then '}' puts the selection back; sizes stay.
  std::vector<float> xs, zs;
  for (int32_t i : copies) {
    xs.push_back(at(i)->z);
  }
  editor_handle_key('{', 1);
  EXPECT_NEAR(at(copies[2])->z - B.z, 5 * 0.9375f, 1e-4);
  editor_handle_key('}', 1);
  for (size_t k = 0; k < copies.size(); k++) EXPECT_NEAR(at(copies[k])->z, xs[k], 1e-3);
  EXPECT_EQ(at(copies[0])->size, 2);
}

TEST_F(Decals, PickSelectAndDelete) {
  float cx, cz;
  mouse_map(&cx, &cz);
  const int32_t a = add(cx + 0.25f, cz, 1);
  const int32_t b = add(cx + 20, cz, 1);
  const int32_t other = add(cx + 0.1f, cz + 0.1f, 2);
  // A press on a decal picks it for moving.
  editor.selected_decal = b;
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  EXPECT_EQ(editor.selected_decal, a);
  EXPECT_EQ(editor.drag, 1);
  mouse_at(cx + 5, cz + 5);
  editor_update();
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_NEAR(at(a)->x, cx + 5, 0.1f);
  expect_index_consistent();
  // 'm' toggles the decal under the mouse in and out of the selection.
  mouse_at(cx + 20, cz);
  editor_handle_key('m', 1);
  EXPECT_EQ(sel(), std::vector<int32_t>{b});
  editor_handle_key('m', 1);
  EXPECT_TRUE(sel().empty());
  // With "Hide different" the other image is left alone by 'X'.
  editor_hide_different.index = 1;
  editor.selected_decal = a;
  mouse_at(cx + 5, cz + 3);
  editor_radius.value = 128;  // 6.8 ft: reaches a and other, not b
  editor_handle_key('X', 1);
  EXPECT_EQ(count(), 2);  // a went, other (another image) stayed
  EXPECT_EQ(at(1)->texture, 2);
  // The selected decal went: the highest remaining one of its image is selected.
  EXPECT_EQ(editor.selected_decal, 0);
  EXPECT_EQ(at(0)->texture, 1);
  expect_index_consistent();
  (void)other;
}

TEST_F(Decals, NoSelectedDecalAddsNothing) {
  editor.selected_decal = -1;
  add(10, 10, 1);
  editor_handle_key('d', 1);
  editor_handle_key(KEY_MOUSE_LEFT, 1);
  editor_handle_key(KEY_MOUSE_LEFT, 0);
  EXPECT_EQ(count(), 1);
  // Hide different with no selection: nothing is found.
  editor_hide_different.index = 1;
  mouse_at(10, 10);
  editor_handle_key('x', 1);
  EXPECT_EQ(count(), 1);
}

TEST_F(Decals, TurningWrapsAnglesIntoRange) {
  const int32_t d = add(100, 100, 1, 3.0f);
  const int32_t e = add(100, 104, 1, 3.1f);
  grow_append(&editor.decal_selection, &e);
  editor.selected_decal = d;
  Decal old = *at(d);
  Decal now = old;
  now.angle = 3.0f + 0.5f;
  editor_transform_decal_selection(&old, &now, 1);
  EXPECT_GE(at(e)->angle, -3.1415927f);
  EXPECT_LE(at(e)->angle, 3.1415927f);
  EXPECT_NEAR(at(e)->angle, 3.6f - 2 * 3.1415927f, 1e-4);
}

}  // namespace
