// Re-binding a control by capturing the next key press, on a real window
// (the X server has no joysticks, so captures wait for keys alone).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tova.h"
#include "shell/main_local.h"

namespace {

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    main_window = tova_open_window("Brakkan capture test", 64, 64, 0);
    if (!main_window) GTEST_SKIP() << "no window";
    bindings_reset_defaults();
    main_loop.key_esc = 0;
    tova_parse_button(main_window, &main_loop.key_esc, "esc");
  }
  void TearDown() override {
    if (binding_capture) binding_capture_key(main_loop.key_esc);
    bindings_reset_defaults();
    if (main_window) tova_close_window(main_window);
    main_window = nullptr;
  }
};

TEST_F(Capture, EscLeavesTheBindingAsItWas) {
  ControlBinding& b = control_bindings[BIND_THROTTLE];
  const char* before = b.key_name;
  menu_watch_pots(&b);
  EXPECT_EQ(binding_capture, &b);
  binding_capture_key(main_loop.key_esc);
  EXPECT_EQ(binding_capture, nullptr);
  EXPECT_EQ(b.key_name, before);
}

TEST_F(Capture, ANamedKeyBindsAndEndsTheCapture) {
  ControlBinding& b = control_bindings[BIND_CHAT];
  menu_watch_pots(&b);
  binding_capture_key('a');  // a typed character has no name: the capture goes on
  EXPECT_EQ(binding_capture, &b);
  int32_t code = 0;
  ASSERT_TRUE(tova_parse_button(main_window, &code, "Keypad 4"));
  binding_capture_key(code);
  EXPECT_EQ(binding_capture, nullptr);
  EXPECT_EQ(b.key_code, code);
  ASSERT_NE(b.key_name, nullptr);
  EXPECT_STREQ(b.key_name, tova_button_name(main_window, code));
  EXPECT_EQ(b.axis_name, nullptr);
}

TEST_F(Capture, TheLeftMouseButtonBindsUnderItsName) {
  ControlBinding& b = control_bindings[BIND_PAUSE];
  menu_watch_pots(&b);
  binding_capture_key(TOVA_MOUSE_LEFT);
  ASSERT_NE(b.key_name, nullptr);
  EXPECT_STREQ(b.key_name, "Mouse Left");
}

TEST_F(Capture, ResolvedNamesReadBackAsTheSameKey) {
  // Every default key name resolves to a code whose name parses back to it.
  bindings_resolve();
  for (const ControlBinding& b : control_bindings) {
    SCOPED_TRACE(b.label);
    ASSERT_NE(b.key_code, 0);
    const char* name = tova_button_name(main_window, b.key_code);
    ASSERT_NE(name, nullptr);
    int32_t again = 0;
    EXPECT_TRUE(tova_parse_button(main_window, &again, name));
    EXPECT_EQ(again, b.key_code);
  }
}

}  // namespace
