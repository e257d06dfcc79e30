// The event queue, device registry, device button and axis names, aliases and
// interned names, on window records without a system window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tova_local.h"

namespace {

// One event as tova_event_pop delivers it: code, pressed or released, and its time in seconds and
// microseconds.
struct Popped {
  int32_t code, pressed, s, us;
};

// Takes events until the ring reports that it is empty, so the ring is used up afterwards.
std::vector<Popped> drain(TovaEventRing* ring) {
  std::vector<Popped> out;
  Popped p;
  while (tova_event_pop(ring, &p.code, &p.pressed, &p.s, &p.us)) out.push_back(p);
  return out;
}

TEST(EventRing, KeepsTimeOrderAndArrivalOrderForEqualTimes) {
  struct Push {
    int32_t code, pressed, s, us;
  } pushes[] = {
      {1, 1, 10, 500}, {2, 0, 10, 500}, {3, 1, 9, 999999}, {4, 1, 10, 499}, {5, 1, 11, 0}, {6, 0, 10, 500},
  };
  // Expected: by time, ties in arrival order.
  int32_t order[] = {3, 4, 1, 2, 6, 5};
  TovaEventRing ring = {};
  ring.head = 250;  // the ring wraps during the test
  for (const Push& p : pushes) tova_event_push(&ring, p.code, p.pressed, p.s, p.us);
  std::vector<Popped> got = drain(&ring);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].code, order[i]) << i;
    // Codes run from 1 in the order of the pushes, so code minus one is the index of the event it
    // came from. Event 3 comes first despite its 999999 microseconds, because its second, 9, is
    // the earliest.
    const Push& src = pushes[order[i] - 1];
    EXPECT_EQ(got[i].pressed, src.pressed);
    EXPECT_EQ(got[i].s, src.s);
    EXPECT_EQ(got[i].us, src.us);
  }
}

TEST(EventRing, ReleaseBitIsNotPartOfTheCode) {
  TovaEventRing ring = {};
  // This code uses the highest device number, 0x7fff, leaving only the top bit free. The release
  // is pushed first at the same time, so it must also come out first, with the code unchanged.
  tova_event_push(&ring, 0x7fff0003, 0, 1, 0);
  tova_event_push(&ring, 0x7fff0003, 1, 1, 0);
  std::vector<Popped> got = drain(&ring);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 0x7fff0003);
  EXPECT_EQ(got[0].pressed, 0);
  EXPECT_EQ(got[1].code, 0x7fff0003);
  EXPECT_EQ(got[1].pressed, 1);
}

TEST(EventRing, A257thEventIsLost) {
  TovaEventRing ring = {};
  // The pushes carry codes 0 to 256 into a ring that holds 256. The back being 255 shows that the
  // newest event is dropped; overwriting the oldest would have put 1 at the front.
  for (int32_t i = 0; i < 257; i++) tova_event_push(&ring, i, 1, 0, i);
  std::vector<Popped> got = drain(&ring);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got.front().code, 0);
  EXPECT_EQ(got.back().code, 255);
}

TEST(EventRing, PopUntilTakesOnlyEventsUpToTheTime) {
  TovaEventRing ring = {};
  tova_event_push(&ring, 1, 1, 5, 100);
  tova_event_push(&ring, 2, 1, 5, 200);
  int32_t code = -1, pressed = -1;
  // One microsecond too early takes nothing and leaves both events queued. The limit itself is
  // included, so the same call with 100 succeeds.
  EXPECT_EQ(tova_event_pop_until(&ring, &code, &pressed, 5, 99), 0);
  EXPECT_EQ(ring.count, 2);
  EXPECT_EQ(tova_event_pop_until(&ring, &code, &pressed, 5, 100), 1);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(tova_event_pop_until(&ring, &code, &pressed, 5, 199), 0);
  // Seconds are compared before microseconds: 6 s and 0 us is later than 5 s and 200 us, although
  // 0 is less than 200.
  EXPECT_EQ(tova_event_pop_until(&ring, &code, &pressed, 6, 0), 1);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(tova_event_pop_until(&ring, &code, &pressed, 100, 0), 0);
}

// A device that counts what is done to it.
struct FakeDevice {
  // Must stay the first member. The callbacks receive a TovaDevice pointer and cast it back to
  // FakeDevice.
  TovaDevice base;
  int opens, closes, enables, destroyed;
  int open_result;
};

int fake_enable(TovaDevice* d) {
  ((FakeDevice*)d)->enables++;
  return 1;
}
int fake_open(TovaDevice* d) {
  FakeDevice* f = (FakeDevice*)d;
  f->opens++;
  return f->open_result;
}
void fake_close(TovaDevice* d) {
  ((FakeDevice*)d)->closes++;
}
int32_t fake_read(TovaDevice*, int32_t index) {
  // Adding 1000 lets a test see which axis was read and tell a real reading from a plain zero.
  return 1000 + index;
}
void fake_poll(TovaDevice*) {}
void fake_destroy(TovaDevice* d) {
  ((FakeDevice*)d)->destroyed++;
}

// Gives each test a window record and room for four fake devices. The devices belong to the
// fixture, so their destroy callback only counts and frees nothing.
struct Window : ::testing::Test {
  TovaWindow* w = nullptr;
  FakeDevice devices[4] = {};
  void SetUp() override { w = tova_window_alloc("test"); }
  void TearDown() override {
    // Devices and axis names hang on the window record, so they are released before it. A test may
    // already have closed the devices; the list is then null and this call finds nothing to do.
    tova_close_devices(w);
    tova_free_axis_names(w);
    tova_window_free(w);
  }
  // Use each k once per test, because the window keeps a pointer to that slot. The id is taken
  // before the device is registered; afterwards the device's own name would count as used and give
  // the next number.
  FakeDevice* add(int k, const char* name, int buttons, int axes) {
    FakeDevice* f = &devices[k];
    f->base.name = name;
    f->base.id = tova_device_id(w, name);
    f->base.button_count = buttons;
    f->base.axis_count = axes;
    f->base.enable_buttons = fake_enable;
    f->base.open = fake_open;
    f->base.close = fake_close;
    f->base.read_axis = fake_read;
    f->base.poll = fake_poll;
    f->base.destroy = fake_destroy;
    f->open_result = 1;
    tova_add_device(w, &f->base);
    return f;
  }
};

TEST_F(Window, DeviceIdsFromTheNameAndUniquePerWindow) {
  // "ab": even sum 'a', odd sum 'b' -> ('a' + 256 * 'b') & 0x7fff.
  int32_t expected = (('a' + 256 * 'b') & 0x7fff) << 16;
  // With 'a' as 97 and 'b' as 98 the sum is 0x6261, so the id is 0x62610000. The low 16 bits stay
  // free for a button number.
  EXPECT_EQ(tova_device_id(w, "ab"), expected);
  add(0, "ab", 4, 0);
  // The same name again: the next free number.
  EXPECT_EQ(tova_device_id(w, "ab"), expected + 0x10000);
  // A name whose sums are 0 never gets id 0.
  EXPECT_EQ(tova_device_id(w, ""), 0x10000);
  // Sums to 0x7fff; the next candidate wraps to 0, which is skipped.
  static const char top[] = {127, 126, 127, 1, 1, 0};
  // The characters at even places add up to 255 and those at odd places to 127, and 255 + 256 *
  // 127 is 0x7fff.
  EXPECT_EQ(tova_device_id(w, top), 0x7fff << 16);
  add(1, top, 0, 0);
  EXPECT_EQ(tova_device_id(w, top), 0x10000);
}

TEST_F(Window, DeviceButtonsByBothFormsAndBackToTheirName) {
  FakeDevice* pad = add(0, "Joystick1", 12, 2);
  int32_t a = 0, b = 0;
  ASSERT_EQ(tova_parse_button(w, &a, "Joystick1.key[3]"), 1);
  ASSERT_EQ(tova_parse_button(w, &b, "Joystick1 button 3"), 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, pad->base.id | 3);
  // Two spellings of one button were parsed, but the device counts the button once.
  EXPECT_EQ(pad->base.buttons_in_use, 1);
  EXPECT_STREQ(tova_button_name(w, a), "Joystick1 button 3");
  int32_t back = 0;
  EXPECT_EQ(tova_parse_button(w, &back, tova_button_name(w, a)), 1);
  EXPECT_EQ(back, a);

  // A failed parse must not write to its result, so this value has to survive each bad text. The
  // device has buttons 0 to 11, which makes 12 the first number out of range. Device names must
  // match in case too, unlike key names.
  int32_t untouched = 77;
  for (const char* bad : {"Joystick1.key[256]", "Joystick1.key[12]", "Joystick1.key[-1]", "Joystick2.key[0]",
                          "Joystick1.key[3", "joystick1.key[3]", "Joystick1 button x"}) {
    EXPECT_EQ(tova_parse_button(w, &untouched, bad), 0) << bad;
    EXPECT_EQ(untouched, 77) << bad;
  }
}

TEST_F(Window, AliasesLeadToKeysAndDeviceButtons) {
  // Aliases are never removed: names of their own on every run.
  static int run = 0;
  // The counter is raised in the first initializer, which is finished before the second one reads
  // it, so both names carry the same number.
  const std::string fire = "test-fire-" + std::to_string(++run), go = "test-go-" + std::to_string(run);
  add(0, "Pad", 4, 2);
  EXPECT_EQ(tova_alias(fire.c_str(), "Pad.key[1]"), 1);
  // The refused call must leave the alias alone: the parse below still gives button 1.
  EXPECT_EQ(tova_alias(fire.c_str(), "Pad.key[2]"), 0);  // the first alias wins
  EXPECT_EQ(tova_alias(go.c_str(), "Left Ctrl"), 1);
  int32_t code = 0;
  ASSERT_EQ(tova_parse_button(w, &code, fire.c_str()), 1);
  EXPECT_EQ(code, devices[0].base.id | 1);
  ASSERT_EQ(tova_parse_button(w, &code, go.c_str()), 1);
  EXPECT_EQ(code, 0x101d);
}

TEST_F(Window, AxesOpenTheirDeviceOnceAndCloseItWithTheLast) {
  FakeDevice* pad = add(0, "Pad", 0, 3);
  TovaAxis* x = tova_open_axis(w, "Pad.axis[0]");
  TovaAxis* y = tova_open_axis(w, "Pad axis 2");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(pad->opens, 1);
  // Two axes share the device, so it is opened once but counted twice. Closing x brings the count
  // to 1 and keeps the device open; closing y brings it to 0 and closes it.
  EXPECT_EQ(pad->base.open_count, 2);
  EXPECT_EQ(tova_read_axis(x), 1000);
  EXPECT_EQ(tova_read_axis(y), 1002);
  EXPECT_EQ(tova_open_axis(w, "Pad.axis[3]"), nullptr);
  EXPECT_EQ(tova_open_axis(w, "Nope.axis[0]"), nullptr);
  tova_close_axis(x);
  EXPECT_EQ(pad->closes, 0);
  tova_close_axis(y);
  EXPECT_EQ(pad->closes, 1);
  EXPECT_EQ(pad->base.open_count, 0);
  // A failed open must leave the count at 0, or the device would be taken for open the next time.
  pad->open_result = 0;
  EXPECT_EQ(tova_open_axis(w, "Pad.axis[0]"), nullptr);  // a device that does not open gives no axis
  EXPECT_EQ(pad->base.open_count, 0);
}

TEST_F(Window, ClosingDevicesClosesOpenOnesAndDestroysAll) {
  FakeDevice* a = add(0, "A", 0, 1);
  FakeDevice* b = add(1, "B", 0, 1);
  TovaAxis* axis = tova_open_axis(w, "A.axis[0]");
  ASSERT_NE(axis, nullptr);
  tova_close_devices(w);
  EXPECT_EQ(a->closes, 1);
  // B was never opened, so it is destroyed without a close.
  EXPECT_EQ(b->closes, 0);
  EXPECT_EQ(a->destroyed, 1);
  EXPECT_EQ(b->destroyed, 1);
  EXPECT_EQ(w->devices, nullptr);
  free(axis);  // its device is gone; only the handle is left
}

TEST_F(Window, AxisNamesListedOnce) {
  // The list ends with a null entry and is itself never null, even when there are no names.
  EXPECT_EQ(tova_list_axes(w)[0], nullptr);
  tova_add_axis_name(w, "Pad axis 0");
  tova_add_axis_name(w, "Pad axis 1");
  tova_add_axis_name(w, "Pad axis 0");
  const char* const* names = tova_list_axes(w);
  ASSERT_NE(names[0], nullptr);
  EXPECT_STREQ(names[0], "Pad axis 0");
  EXPECT_STREQ(names[1], "Pad axis 1");
  EXPECT_EQ(names[2], nullptr);
}

TEST_F(Window, QueuedEventsAreTakenWithTheirTimes) {
  tova_window_event(w, 0x1010, 1, 3, 0);
  tova_window_event(w, 0x1010, 0, 4, 0);
  int32_t code, pressed;
  // This limit is one microsecond before the first event, which therefore stays queued.
  EXPECT_EQ(tova_next_event_until(w, &code, &pressed, 2, 999999), 0);
  EXPECT_EQ(tova_next_event_until(w, &code, &pressed, 3, 0), 1);
  EXPECT_EQ(code, 0x1010);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(tova_next_event(w, &code, &pressed), 1);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(tova_next_event(w, &code, &pressed), 0);
}

TEST(Intern, EqualTextsShareOneCopy) {
  // Two arrays with equal text have different addresses, so equal results must come from comparing
  // the text. The result also differs from a, so callers may change or free their own string
  // afterwards.
  char a[] = "intern-test", b[] = "intern-test";
  const char* x = tova_intern(a);
  const char* y = tova_intern(b);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, a);
  EXPECT_STREQ(x, "intern-test");
  EXPECT_NE(tova_intern("intern-test2"), x);
}

}  // namespace
