// Widget rectangles, hit tests, input and setters (no GL needed).
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "core/ui.h"
#include "shell/shell.h"

namespace {

// Key codes as start-up resolves them (keyboard keys are 0x1000 + scan code).
constexpr int kLeft = 0x1000 + 0x14B;
constexpr int kRight = 0x1000 + 0x14D;
constexpr int kEnter = 0x1000 + 0x1C;
constexpr int kKeypadEnter = 0x1000 + 0x11C;
constexpr int kMouseLeft = 0x2000;
constexpr int kDrag = 16;

class UiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_key_left = kLeft;
    ui_key_right = kRight;
    ui_key_enter = kEnter;
    ui_key_keypad_enter = kKeypadEnter;
    ui_key_mouse_left = kMouseLeft;
    mouse_x = mouse_y = -1000;
  }
  static void mouse(int x, int y) {
    mouse_x = x;
    mouse_y = y;
  }
};

// A text field over its own buffer, as the pages keep them.
struct Field {
  std::vector<char> buffer;
  UiTextField f;
  Field(int max, int insert, const char* text, int cursor) : buffer(max + 1, 0) {
    f = UiTextField{"Name", max, buffer.data(), 0, insert, {-1, -1, -1, -1}};
    ui_text_set(&f, text);
    f.cursor = cursor;
  }
  std::string text() const { return std::string(f.text); }
  // Every byte behind the text is zero, up to and including the one at max.
  bool zero_behind() const {
    for (size_t i = strlen(f.text); i < buffer.size(); i++)
      if (buffer[i]) return false;
    return true;
  }
};

}  // namespace

TEST_F(UiInput, RectanglesFromPenScaleAndWidth) {
  struct Case {
    UiPen pen;
    UiScale scale;
    float width;
    UiRect want;
  } cases[] = {
      // Line units: one unit is scale pixels; y up, so one line down is one unit lower.
      {{0, -1}, {20, -20}, 10, {0, 0, 200, 20}},
      {{2, -3}, {20, -20}, 5, {40, 40, 140, 60}},
      // Truncation toward zero on every side.
      {{0.5f, -1.5f}, {30, -30}, 1.25f, {15, 15, 52, 45}},
      {{1.99f, -2.01f}, {10, -10}, 0.99f, {19, 10, 29, 20}},
      // The 1600x900 menu frame's scale, its pen 64/9 units from the left.
      {{64.0f / 9.0f, -2}, {28.125f, -28.125f}, 4, {200, 28, 312, 56}},
      // Above the top and left of the window: toward zero, not downwards.
      {{-0.55f, 0.45f}, {10, -10}, 1, {-5, -14, 4, -4}},
  };
  for (const Case& c : cases) {
    UiRect r = ui_rect_at(&c.pen, &c.scale, c.width);
    SCOPED_TRACE(::testing::Message() << "pen " << c.pen.x << "," << c.pen.y);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

TEST_F(UiInput, HitTestsAreStrictAndHiddenNeverHits) {
  UiRect a = {10, 10, 50, 30};
  UiRect b = {40, 20, 90, 40};  // overlaps a
  UiRect hidden;
  ui_hide_rect(&hidden);
  EXPECT_EQ(hidden.left, -1);
  EXPECT_EQ(hidden.top, -1);
  EXPECT_EQ(hidden.right, -1);
  EXPECT_EQ(hidden.bottom, -1);
  UiRect* list[] = {&hidden, &a, &b, nullptr};
  UiRect* empty[] = {nullptr};

  struct Case {
    int x, y;
    int in_a;
    int hit;
  } cases[] = {
      {11, 11, 1, 1},   {30, 20, 1, 1},  {49, 29, 1, 1},
      {10, 20, 0, -1},  {50, 15, 0, -1}, {30, 10, 0, -1}, {30, 30, 0, -1},  // edges are outside
      {45, 25, 1, 1},                                                     // both: the first wins
      {60, 30, 0, 2},   {90, 30, 0, -1}, {60, 40, 0, -1},
      {-1, -1, 0, -1},  {0, 0, 0, -1},  // the hidden rectangle never holds the mouse
      {200, 200, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    mouse(c.x, c.y);
    EXPECT_EQ(ui_mouse_in_rect(&a), c.in_a);
    EXPECT_EQ(ui_mouse_in_rect(&hidden), 0);
    EXPECT_EQ(ui_hit_test_list(list), c.hit);
    EXPECT_EQ(ui_hit_test_list(empty), -1);
  }
}

TEST_F(UiInput, Button) {
  UiButton button = {"Start", {100, 100, 200, 120}};
  struct Case {
    int code, x, y, activated;
  } cases[] = {
      {kEnter, -5, -5, 1},          {kKeypadEnter, -5, -5, 1},   {32, -5, -5, 1},
      {kMouseLeft, 150, 110, 1},    {kMouseLeft, 100, 110, 0},   {kMouseLeft, 250, 110, 0},
      {kDrag, 150, 110, 0},         {kLeft, 150, 110, 0},        {'a', 150, 110, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    mouse(c.x, c.y);
    EXPECT_EQ(ui_button_input(&button, c.code), c.activated);
  }
  ui_hide_rect(&button.rect);
  mouse(-1, -1);
  EXPECT_EQ(ui_button_input(&button, kMouseLeft), 0);
}

TEST_F(UiInput, ChoiceStepsAndWraps) {
  const char* options[] = {"Off", "Low", "High"};
  struct Case {
    int start, code, x, y;
    int result, index;
  } cases[] = {
      {2, 32, 0, 0, 3, 0},             // space steps forward and wraps
      {0, kLeft, 0, 0, -1, 2},         // and back
      {0, kRight, 0, 0, 1, 1},
      {1, kEnter, 0, 0, 2, 2},
      {1, kKeypadEnter, 0, 0, 2, 2},
      {1, kMouseLeft, 15, 15, 2, 2},   // a click inside steps forward
      {1, kMouseLeft, 10, 15, 1, 1},   // on the edge: outside, nothing
      {1, kMouseLeft, 50, 50, 1, 1},   // a click outside does nothing
      {1, kDrag, 15, 15, 1, 1},
      {1, 'x', 15, 15, 1, 1},
      {5, 'x', 0, 0, 5, 0},            // out of range wraps after any code
      {-4, 'x', 0, 0, -4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " code " << c.code);
    UiChoice choice = {"Detail", options, 3, c.start, {10, 10, 30, 20}};
    mouse(c.x, c.y);
    EXPECT_EQ(ui_choice_input(&choice, c.code), c.result);
    EXPECT_EQ(choice.index, c.index);
  }
  // Without options the index stays 0 (drawing then shows nothing).
  UiChoice none = {"None", nullptr, 0, 0, {0, 0, 0, 0}};
  ui_choice_input(&none, 32);
  EXPECT_EQ(none.index, 0);
  ui_choice_input(&none, kLeft);
  EXPECT_EQ(none.index, 0);
}

TEST_F(UiInput, SliderKeysClicksAndDrags) {
  struct Case {
    double start;
    int code, x;
    double want;
  } cases[] = {
      {50, kLeft, 0, 45},
      {50, kRight, 0, 55},
      {0, kLeft, 0, 0},       // clamped at the ends
      {100, kRight, 0, 100},
      {97, kRight, 0, 100},
      {20, kMouseLeft, 200, 50},
      {20, kMouseLeft, 209, 55},   // snapped to whole steps
      {20, kMouseLeft, 212, 55},
      {20, kMouseLeft, 214, 55},
      {20, kMouseLeft, 216, 60},
      {20, kMouseLeft, 100, 0},
      {20, kMouseLeft, 300, 100},
      {20, kMouseLeft, 90, 0},     // within the 15-pixel margin, clamped
      {20, kMouseLeft, 85, 0},
      {20, kMouseLeft, 84, 20},    // beyond the margin: ignored
      {20, kMouseLeft, 80, 20},
      {20, kMouseLeft, 315, 100},
      {20, kMouseLeft, 316, 20},
      {20, kDrag, 260, 80},        // a drag acts like a click
      {20, 32, 200, 20},
      {20, kEnter, 200, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " x " << c.x);
    UiSlider s = {"Volume", c.start, 5, 0, 100, {70, 100, 330, 120}, 100, 300};
    mouse(c.x, 110);
    ui_slider_input(&s, c.code);
    EXPECT_DOUBLE_EQ(s.value, c.want);
  }
  // The mouse must also be inside the rectangle, strictly.
  UiSlider s = {"Volume", 20, 5, 0, 100, {70, 100, 330, 120}, 100, 300};
  mouse(200, 120);
  ui_slider_input(&s, kMouseLeft);
  EXPECT_EQ(s.value, 20);
  ui_hide_rect(&s.rect);
  mouse(200, 110);
  ui_slider_input(&s, kDrag);
  EXPECT_EQ(s.value, 20);
}

TEST_F(UiInput, SliderNeverStoresNaN) {
  // A track of no width (a slider drawn zero wide) or no step must not leave
  // NaN behind; NaN becomes the minimum.
  UiSlider s = {"Grip", 4, 1, 2, 8, {0, 0, 100, 20}, 50, 50};
  mouse(50, 10);
  ui_slider_input(&s, kMouseLeft);
  EXPECT_EQ(s.value, 2);
  UiSlider t = {"Grip", 4, 0, 2, 8, {0, 0, 100, 20}, 0, 100};
  ui_slider_input(&t, kMouseLeft);
  EXPECT_FALSE(std::isnan(t.value));
}

TEST_F(UiInput, SliderSetFromText) {
  struct Case {
    const char* text;
    int result;
    double want;
  } cases[] = {
      {"42", 1, 42},
      {"  7.5 trailing", 1, 7.5},
      {"-3", 1, 0},      // clamped
      {"1e9", 1, 100},
      {"abc", 0, 33},    // no number: kept
      {"", 0, 33},
      {"nan", 1, 0},     // not a number becomes the minimum
      {"-nan", 1, 0},
      {"inf", 1, 100},
      {"-inf", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UiSlider s = {"Volume", 33, 5, 0, 100, {0, 0, 0, 0}, 0, 0};
    EXPECT_EQ(ui_slider_set_from_text(&s, c.text), c.result);
    EXPECT_FALSE(std::isnan(s.value));
    EXPECT_EQ(s.value, c.want);
  }
  // "%f" reads single precision, and the range check is single precision too.
  UiSlider s = {"Fine", 0, 0.1, 0, 0.3, {0, 0, 0, 0}, 0, 0};
  EXPECT_EQ(ui_slider_set_from_text(&s, "0.1"), 1);
  EXPECT_EQ(s.value, static_cast<double>(0.1f));
  EXPECT_EQ(ui_slider_set_from_text(&s, "0.3"), 1);
  // 0.3f lies above the maximum 0.3 in double precision, but not in single.
  EXPECT_EQ(s.value, static_cast<double>(0.3f));
}

TEST_F(UiInput, ChoiceSetByName) {
  const char* options[] = {"Yes", "No", "yes"};
  UiChoice c = {"Reflections", options, 3, 1, {0, 0, 0, 0}};
  EXPECT_EQ(ui_choice_set_by_name(&c, "yes"), 1);
  EXPECT_EQ(c.index, 2);  // case counts
  EXPECT_EQ(ui_choice_set_by_name(&c, "Yes"), 1);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(ui_choice_set_by_name(&c, "YES"), 0);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(ui_choice_set_by_name(&c, ""), 0);
}

TEST_F(UiInput, TextFieldKeys) {
  constexpr int kBackspace = 8, kDelete = 127;
  struct Case {
    int max, insert;
    const char* text;
    int cursor;
    std::vector<int> codes;
    const char* want;
    int want_cursor;
  } cases[] = {
      {10, 1, "abc", 3, {'d'}, "abcd", 4},
      {10, 1, "abc", 0, {'x'}, "xabc", 1},
      {10, 0, "abc", 1, {'x'}, "axc", 2},
      {10, 0, "abc", 3, {'d', 'e'}, "abcde", 5},
      // The "Number" field: maximum 3, overwrite; at 3 typing is ignored.
      {3, 0, "123", 3, {'4'}, "123", 3},
      // A full insert-mode field drops its last character.
      {5, 1, "abcde", 0, {'x'}, "xabcd", 1},
      {5, 1, "abcde", 4, {'x'}, "abcdx", 5},
      {5, 1, "abcde", 5, {'x'}, "abcde", 5},
      {10, 1, "abc", 2, {kBackspace}, "ac", 1},
      {10, 1, "abc", 0, {kBackspace}, "abc", 0},
      {10, 1, "abc", 3, {kBackspace, kBackspace, kBackspace, kBackspace}, "", 0},
      {10, 1, "abc", 1, {kDelete}, "ac", 1},
      {10, 1, "abc", 3, {kDelete}, "abc", 3},
      {10, 1, "abc", 0, {kDelete, kDelete, kDelete, kDelete}, "", 0},
      {10, 1, "abc", 1, {kLeft, kLeft, kLeft}, "abc", 0},
      {10, 1, "abc", 1, {kRight, kRight, kRight}, "abc", 3},
      {10, 1, "abc", 3, {kLeft, 'x'}, "abxc", 3},
      // What is no letter, digit, punctuation or blank is not taken.
      {10, 1, "abc", 3, {13, 27, 10, 0, 200, 0x1001, kEnter, kMouseLeft, kDrag}, "abc", 3},
      {10, 1, "", 0, {' ', '!', '~', '9', 'Z', '\t'}, " !~9Z\t", 6},
      // A cursor left beyond a shorter text acts from the text's end.
      {10, 1, "ab", 7, {kBackspace}, "a", 1},
      {10, 1, "ab", 7, {kDelete}, "ab", 2},
      {10, 0, "ab", 7, {'x'}, "abx", 3},
      {10, 1, "ab", 7, {kLeft}, "ab", 1},
      {0, 1, "", 0, {'x', kBackspace, kDelete}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" cursor " << c.cursor);
    Field f(c.max, c.insert, c.text, c.cursor);
    for (int code : c.codes) ui_text_input(&f.f, code);
    EXPECT_EQ(f.text(), c.want);
    EXPECT_EQ(f.f.cursor, c.want_cursor);
    EXPECT_TRUE(f.zero_behind());
  }
}

TEST_F(UiInput, TextSet) {
  Field f(5, 1, "", 0);
  f.f.cursor = 2;
  EXPECT_EQ(ui_text_set(&f.f, "abcdefgh"), 1);
  EXPECT_EQ(f.text(), "abcde");
  EXPECT_EQ(f.f.cursor, 2);  // kept
  EXPECT_TRUE(f.zero_behind());
  EXPECT_EQ(ui_text_set(&f.f, "x"), 1);
  EXPECT_EQ(f.text(), "x");
  EXPECT_TRUE(f.zero_behind());
  EXPECT_EQ(f.f.cursor, 2);
}
