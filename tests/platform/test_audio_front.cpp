// The audio front end: which driver it opens, in what order, and that it
// forwards every call to the driver that opened.
#include <gtest/gtest.h>

#include <string>

#include "platform/tova_audio_local.h"
#include "platform/tova_local.h"
#include "test_util.h"

namespace {

// Three fake drivers that record what reaches them.
struct Fake {
  // When false, both ways of opening return null, though the call is still counted.
  bool opens = true;
  int open_calls = 0;
  int readback_calls = 0;
  int close_calls = 0;
  TovaAudio* closed = nullptr;  // the handle given to the last close
  std::string last;  // the last voice call, with its arguments
  int token = 0;     // the handle and voice addresses point here
};
Fake fakes[3];  // dsound, waveout, readback

// The driver table holds plain function pointers with no context argument, so the index is a
// template parameter: each instance has its own functions, which write to their own fakes[I].
template <int I>
struct FakeDriver {
  // The address only serves as an identity and is never read as a TovaAudio. It differs for each
  // fake, so a test can tell from a handle which driver made it.
  static TovaAudio* handle() { return reinterpret_cast<TovaAudio*>(&fakes[I].token); }
  static TovaSound* voice() { return reinterpret_cast<TovaSound*>(&fakes[I].token); }
  static TovaAudio* open(TovaWindow*) {
    fakes[I].open_calls++;
    return fakes[I].opens ? handle() : nullptr;
  }
  // Counted apart from open, so a test can see which of the two entry points was used.
  static TovaAudio* open_readback(TovaWindow*, int32_t rate, int32_t n) {
    fakes[I].readback_calls++;
    fakes[I].last = "readback " + std::to_string(rate) + " " + std::to_string(n);
    return fakes[I].opens ? handle() : nullptr;
  }
  static void close(TovaAudio* a) {
    fakes[I].closed = a;
    fakes[I].close_calls++;
  }
  // The fixed results here and below differ from one another, so a call forwarded to the wrong
  // function shows in the value returned.
  static int commit(TovaAudio*) { return 7; }
  static const uint8_t* update(TovaAudio*) { return reinterpret_cast<const uint8_t*>(&fakes[I].token); }
  static TovaSound* create(TovaAudio*, int32_t count, const uint8_t*, int32_t rate) {
    fakes[I].last = "create " + std::to_string(count) + " " + std::to_string(rate);
    return voice();
  }
  static TovaSound* duplicate(TovaSound*) { return voice(); }
  static void destroy(TovaSound*) { fakes[I].last = "destroy"; }
  static int play(TovaSound*) { return 11; }
  static int stop(TovaSound*) { return 12; }
  static int set_rate(TovaSound*, int32_t r) { return r; }
  static int set_volume(TovaSound*, int32_t v) { return v; }
  static int set_pan(TovaSound*, int32_t p) { return p; }
  // Adds 100 to set it apart from the setters above, which return their argument: a flag of 1
  // comes back as 101.
  static int set_loop(TovaSound*, int f) { return f + 100; }
  static int32_t get_position(TovaSound*) { return 4321; }
  static int write(TovaSound*, int32_t n, const uint8_t*, int32_t p) { return n + p; }
  // Filled by position, so the order must follow the members of TovaAudioDriver. Several
  // neighbours share a signature, such as play and stop, and the compiler can't notice if they are
  // swapped.
  static constexpr TovaAudioDriver table = {open,    open_readback, close,    commit,     update,  create,
                                            duplicate, destroy,     play,     stop,       set_rate, set_volume,
                                            set_pan, set_loop,      get_position, write};
};

struct FrontEnd : ::testing::Test {
  TempDir dir;
  // Declared after dir because its initialiser uses dir; the variable is thus also restored before
  // the folder object goes away. Both exist before SetUp resets the log.
  ScopedEnv log_name{"TOVA_LOGFILE", dir.file("log.txt").c_str()};
  void SetUp() override {
    // Assigns new values to the same objects, so the token addresses used as handles stay the same
    // from test to test.
    for (Fake& f : fakes) f = Fake{};
    tova_log_reset_for_tests();
    tova_options_reset_for_tests();
    tova_audio_use_drivers_for_tests(&FakeDriver<0>::table, &FakeDriver<1>::table, &FakeDriver<2>::table);
  }
  void TearDown() override {
    // Closes what a test left open while the fakes are still installed, so the close reaches the
    // driver that opened.
    if (tova_audio_current_driver()) tova_audio_close(nullptr);
    tova_audio_use_drivers_for_tests(nullptr, nullptr, nullptr);
    tova_log_close();
    tova_log_reset_for_tests();
    tova_options_reset_for_tests();
  }
};

// One row: the option text, which drivers would open, and the open calls expected of each. Tries
// of 0 mean that the driver must not even be asked.
struct OpenCase {
  const char* options;
  bool dsound_opens, waveout_opens;
  int dsound_tries, waveout_tries;
  int chosen;  // 0 dsound, 1 waveout, -1 none
};

class OpenOrder : public FrontEnd, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOrder, TriesDirectSoundThenWaveOut) {
  const OpenCase& c = GetParam();
  ScopedEnv opts("TOVA_OPTIONS", c.options);
  // SetUp reset the options before this row's variable was set, so they are reset again to take up
  // the new text.
  tova_options_reset_for_tests();
  fakes[0].opens = c.dsound_opens;
  fakes[1].opens = c.waveout_opens;
  TovaAudio* a = tova_audio_open(nullptr);
  EXPECT_EQ(fakes[0].open_calls, c.dsound_tries);
  EXPECT_EQ(fakes[1].open_calls, c.waveout_tries);
  // A normal open must not fall back on the readback driver, even when both others fail.
  EXPECT_EQ(fakes[2].open_calls + fakes[2].readback_calls, 0);
  if (c.chosen < 0) {
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(tova_audio_current_driver(), nullptr);
  } else {
    EXPECT_EQ(a, reinterpret_cast<TovaAudio*>(&fakes[c.chosen].token));
    EXPECT_EQ(tova_audio_current_driver(), c.chosen == 0 ? &FakeDriver<0>::table : &FakeDriver<1>::table);
  }
}

// The rows cover each driver failing or switched off. With "[waveout:no]" and a failing dsound,
// for example, dsound is tried once, waveout not at all, and nothing opens. The last row shows
// that a value other than "no" leaves dsound in use.
INSTANTIATE_TEST_SUITE_P(Table, OpenOrder,
                         ::testing::Values(OpenCase{nullptr, true, true, 1, 0, 0},
                                           OpenCase{nullptr, false, true, 1, 1, 1},
                                           OpenCase{nullptr, false, false, 1, 1, -1},
                                           OpenCase{"[dsnd:no]", true, true, 0, 1, 1},
                                           OpenCase{"[dsnd:no]", true, false, 0, 1, -1},
                                           OpenCase{"[waveout:no]", false, true, 1, 0, -1},
                                           OpenCase{"[waveout:no]", true, true, 1, 0, 0},
                                           OpenCase{"[dsnd:no][waveout:no]", true, true, 0, 0, -1},
                                           OpenCase{"[dsnd:maybe]", true, true, 1, 0, 0}));

TEST_F(FrontEnd, OpenWhileOpenIsRefusedAndReadbackReplaces) {
  TovaAudio* a = tova_audio_open(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tova_audio_open(nullptr), nullptr);
  // The counts are still those of the first open: the refused one asked no driver.
  EXPECT_EQ(fakes[0].open_calls, 1);
  EXPECT_EQ(fakes[1].open_calls, 0);
  // Unlike a second normal open, this succeeds while a driver is open, and the readback driver
  // becomes the current one.
  TovaAudio* r = tova_audio_open_readback(nullptr, 88320, 690);
  EXPECT_EQ(r, reinterpret_cast<TovaAudio*>(&fakes[2].token));
  EXPECT_EQ(fakes[2].last, "readback 88320 690");
  EXPECT_EQ(tova_audio_current_driver(), &FakeDriver<2>::table);
  tova_audio_close(r);
  EXPECT_EQ(fakes[2].close_calls, 1);
  EXPECT_EQ(tova_audio_current_driver(), nullptr);
}

// A failed open must not leave the readback table as current, or later calls would go to a driver
// that never opened.
TEST_F(FrontEnd, AFailedReadbackLeavesNoDriver) {
  fakes[2].opens = false;
  EXPECT_EQ(tova_audio_open_readback(nullptr, 88320, 690), nullptr);
  EXPECT_EQ(tova_audio_current_driver(), nullptr);
}

TEST_F(FrontEnd, ForwardsEveryCallToTheOpenDriver) {
  // Switching dsound off makes fake 1 the open driver, so a front end that forwarded to the first
  // driver regardless would fail here.
  ScopedEnv opts("TOVA_OPTIONS", "[dsnd:no]");
  tova_options_reset_for_tests();
  TovaAudio* a = tova_audio_open(nullptr);
  ASSERT_EQ(a, reinterpret_cast<TovaAudio*>(&fakes[1].token));
  // The rate of 0 must arrive as it is, not replaced by a default.
  TovaSound* v = tova_sound_create(a, 32768, nullptr, 0);
  EXPECT_EQ(fakes[1].last, "create 32768 0");
  EXPECT_EQ(v, reinterpret_cast<TovaSound*>(&fakes[1].token));
  EXPECT_EQ(tova_audio_commit(a), 7);
  EXPECT_EQ(tova_audio_update(a), reinterpret_cast<const uint8_t*>(&fakes[1].token));
  EXPECT_EQ(tova_sound_duplicate(v), v);
  EXPECT_EQ(tova_sound_play(v), 11);
  EXPECT_EQ(tova_sound_stop(v), 12);
  EXPECT_EQ(tova_sound_set_rate(v, 44100), 44100);
  // The two ends of the signed 16-bit range must come through without clamping, sign included.
  EXPECT_EQ(tova_sound_set_volume(v, 0x7FFF), 0x7FFF);
  EXPECT_EQ(tova_sound_set_pan(v, -0x8000), -0x8000);
  EXPECT_EQ(tova_sound_set_loop(v, 1), 101);
  EXPECT_EQ(tova_sound_get_position(v), 4321);
  // The fake returns the sum of both numbers, 40 + 2, so the result shows that each of them
  // arrived.
  EXPECT_EQ(tova_sound_write(v, 40, nullptr, 2), 42);
  tova_sound_destroy(v);
  EXPECT_EQ(fakes[1].last, "destroy");
  tova_audio_close(a);
  EXPECT_EQ(fakes[1].close_calls, 1);
  EXPECT_EQ(fakes[1].closed, a);
  // Nothing open: the calls fail instead of following a missing driver.
  EXPECT_EQ(tova_audio_commit(a), 0);
  // With no driver, calls that return a pointer give null and those that return a number give 0.
  // The old handle and voice are passed on purpose.
  EXPECT_EQ(tova_audio_update(a), nullptr);
  EXPECT_EQ(tova_sound_create(a, 4, nullptr, 0), nullptr);
  EXPECT_EQ(tova_sound_play(v), 0);
  EXPECT_EQ(tova_sound_get_position(v), 0);
  tova_sound_destroy(v);
  tova_audio_close(a);
  // Still 1: the second close did not reach the driver again.
  EXPECT_EQ(fakes[1].close_calls, 1);
}

}  // namespace
