// Control bindings: the config text in both directions and the control maths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "shell/shell_local.h"

namespace {

ControlBinding fresh(const char* key = "throttle_key") {
  ControlBinding b{};
  b.label = "Throttle";
  b.config_key = key;
  b.default_key = "x";
  return b;
}

std::string format(const ControlBinding& b) {
  char line[1100];
  int n = binding_format(&b, line, sizeof line);
  return std::string(line, (size_t)n);
}

TEST(BindingText, ReadForms) {
  struct Case {
    const char* text;
    const char* key;   // null: not a key
    const char* axis;  // null: not an axis
    float lo, hi;
  };
  const Case cases[] = {
      {"(k)left", "left", nullptr, 0, 1},
      {"left", "left", nullptr, 0, 1},
      {"  (k)x", "x", nullptr, 0, 1},
      {"(k)", "", nullptr, 0, 1},
      {"", "", nullptr, 0, 1},
      {"(k)right ctrl", "right ctrl", nullptr, 0, 1},
      {"(0.062500,0.937500)Joystick1 axis 0", nullptr, "Joystick1 axis 0", 0.0625f, 0.9375f},
      {"(-0.0625,-0.9375)Logitech Extreme 3D axis 2", nullptr, "Logitech Extreme 3D axis 2", -0.0625f, -0.9375f},
      {"( 0.1, 0.2)stick", nullptr, "stick", 0.1f, 0.2f},         // blanks before numbers are read
      {"(0.1,0.2 junk) spaced", nullptr, " spaced", 0.1f, 0.2f},  // after the first ")" all is the name
      {"(0.1 ,0.2)stick", "(0.1 ,0.2)stick", nullptr, 0, 1},       // a blank before the comma: a key
      {"(0.5)stick", "(0.5)stick", nullptr, 0, 1},                 // one number: a key
      {"(0.1,0.2", "(0.1,0.2", nullptr, 0, 1},                     // no ")": a key
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ControlBinding b = fresh();
    b.key_code = 77;
    cfg_parse_binding(&b, k.text);
    EXPECT_EQ(b.key_code, 0);
    EXPECT_EQ(b.axis, nullptr);
    if (k.key) {
      ASSERT_NE(b.key_name, nullptr);
      EXPECT_STREQ(b.key_name, k.key);
      EXPECT_EQ(b.axis_name, nullptr);
    } else {
      ASSERT_NE(b.axis_name, nullptr);
      EXPECT_STREQ(b.axis_name, k.axis);
      EXPECT_EQ(b.key_name, nullptr);
    }
    EXPECT_FLOAT_EQ(b.axis_min, k.lo);
    EXPECT_FLOAT_EQ(b.axis_max, k.hi);
  }
}

TEST(BindingText, WrittenFormsReadBack) {
  ControlBinding key = fresh();
  cfg_parse_binding(&key, "right ctrl");
  EXPECT_EQ(format(key), "throttle_key=(k)right ctrl\n");

  ControlBinding axis = fresh("left_key");
  axis.key_name = nullptr;
  axis.axis_name = "Logitech Extreme 3D Pro axis 1";
  axis.axis_min = -0.0625f;
  axis.axis_max = -0.9375f;
  std::string line = format(axis);
  EXPECT_EQ(line, "left_key=(-0.062500,-0.937500)Logitech Extreme 3D Pro axis 1\n");

  // Reading the value part (as the config reader does, less the line feed).
  std::string value = line.substr(line.find('=') + 1);
  value.pop_back();
  ControlBinding back = fresh("left_key");
  cfg_parse_binding(&back, value.c_str());
  ASSERT_NE(back.axis_name, nullptr);
  EXPECT_STREQ(back.axis_name, axis.axis_name);
  EXPECT_EQ(back.axis_min, axis.axis_min);
  EXPECT_EQ(back.axis_max, axis.axis_max);

  ControlBinding none = fresh();
  none.key_name = nullptr;
  EXPECT_EQ(format(none), "");
}

TEST(BindingText, NamesArePooled) {
  ControlBinding a = fresh(), b = fresh();
  std::string t1 = "(k)Joystick1 button 3", t2 = "Joystick1 button 3";
  cfg_parse_binding(&a, t1.c_str());
  cfg_parse_binding(&b, t2.c_str());
  EXPECT_EQ(a.key_name, b.key_name);  // one pooled copy, independent of the line buffer
}

TEST(BindingAxis, Value) {
  struct Case {
    int32_t raw;
    float lo, hi, want;
  };
  const Case cases[] = {
      {0, 0.0625f, 0.9375f, 0.0f},
      {32768, 0.0625f, 0.9375f, 1.0f},
      {16384, 0.0f, 1.0f, 0.5f},
      {-32768, -0.0625f, -0.9375f, 1.0f},  // a reversed axis: full negative travel is 1
      {0, -0.0625f, -0.9375f, 0.0f},
      {-16384, 0.0f, 1.0f, 0.0f},           // clamped
      {16384, 0.25f, 0.25f, 1.0f},          // zero range: a switch at the minimum
      {0, 0.25f, 0.25f, 0.0f},
      {8192, 0.25f, 0.25f, 0.0f},
      {100, NAN, 1.0f, 0.0f},               // "(nan,1)" from a hand-edited file
      {100, 0.0f, NAN, 0.0f},
      {100, -INFINITY, INFINITY, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.raw);
    float v = binding_axis_value(k.raw, k.lo, k.hi);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_FLOAT_EQ(v, k.want);
  }
}

class Rows : public ::testing::Test {
 protected:
  void SetUp() override { bindings_reset_defaults(); }
  void TearDown() override { bindings_reset_defaults(); }
};

TEST_F(Rows, TableOrderAndDefaults) {
  EXPECT_STREQ(control_bindings[BIND_THROTTLE].config_key, "throttle_key");
  EXPECT_STREQ(control_bindings[BIND_SCREENSHOT].config_key, "screenshot_key");
  EXPECT_STREQ(control_bindings[BIND_DAB].key_name, "right ctrl");
  EXPECT_STREQ(control_bindings[BIND_REWIND].key_name, "\\");
  int n = 0;
  for (ControlRow* r = control_rows; r->binding; r++) n++;
  EXPECT_EQ(n, ANALOG_ROW_COUNT);
  EXPECT_EQ(control_rows[0].binding, &control_bindings[BIND_LEFT]);
  EXPECT_EQ(control_rows[1].weight, -1.0f);
  EXPECT_EQ(control_rows[10].binding, &control_bindings[BIND_LEAN_FORWARD]);
  EXPECT_EQ(control_rows[10].weight, -1.0f);
}

int32_t raw_reading;
int32_t read_fake(TovaAxis*) { return raw_reading; }

TEST_F(Rows, KeysAndAxesMakeTheControls) {
  control_bindings[BIND_LEFT].key_code = 0x114b;
  control_bindings[BIND_RIGHT].key_code = 0x114d;
  control_bindings[BIND_THROTTLE].key_code = 0x102d;
  control_bindings[BIND_FRONT_BRAKE].key_code = 0x102d;  // the same key on two rows
  // The clutch on an axis (the handle is only passed to the reader).
  static int dummy;
  control_bindings[BIND_CLUTCH].key_name = nullptr;
  control_bindings[BIND_CLUTCH].axis = (TovaAxis*)&dummy;
  control_bindings[BIND_CLUTCH].axis_min = 0.0f;
  control_bindings[BIND_CLUTCH].axis_max = 1.0f;
  float c[CONTROL_COUNT];

  rows_key_event(control_rows, 0x114b, 1);
  rows_key_event(control_rows, 0x102d, 1);
  raw_reading = 16384;
  rows_build_controls(control_rows, read_fake, c);
  EXPECT_EQ(c[CTRL_STEER], 1.0f);
  EXPECT_EQ(c[CTRL_THROTTLE], 1.0f);
  EXPECT_EQ(c[CTRL_FRONT_BRAKE], 1.0f);
  EXPECT_FLOAT_EQ(c[CTRL_CLUTCH], 0.5f);

  // Both steering keys cancel; a released key goes back to 0 and stays.
  rows_key_event(control_rows, 0x114d, 1);
  rows_key_event(control_rows, 0x102d, 0);
  rows_build_controls(control_rows, read_fake, c);
  EXPECT_EQ(c[CTRL_STEER], 0.0f);
  EXPECT_EQ(c[CTRL_THROTTLE], 0.0f);
  EXPECT_EQ(c[CTRL_FRONT_BRAKE], 0.0f);
  rows_key_event(control_rows, 0x114b, 0);
  rows_build_controls(control_rows, read_fake, c);
  EXPECT_EQ(c[CTRL_STEER], -1.0f);

  // A key name that resolved to nothing (code 0) never fires, not even for event 0.
  rows_key_event(control_rows, 0, 1);
  rows_build_controls(control_rows, read_fake, c);
  EXPECT_EQ(c[CTRL_REAR_BRAKE], 0.0f);
}

}  // namespace
