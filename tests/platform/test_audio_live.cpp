// The two live drivers on SDL's dummy audio device (SDL_AUDIODRIVER=dummy):
// they open, play a voice, and close cleanly with the mixing thread joined.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tova_audio_local.h"
#include "platform/tova_local.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Waits (up to about ten seconds) for a condition the device brings about.
bool eventually(const std::function<bool()>& done) {
  // A thousand tries with 10,000 microseconds of sleep between them make the ten seconds. The
  // condition is tested before the first sleep, so one that already holds costs no wait.
  for (int i = 0; i < 1000; i++) {
    if (done()) return true;
    tova_sleep(0, 10000);
  }
  // One more look after the final sleep, so a condition that came true during it still counts.
  return done();
}

// Matches are plain substrings, so the stamp in front of a log line does not matter. Callers keep
// the "\n" in the searched text: it stops "Waveout mixahead: 15\n" from also matching a longer
// number such as 150.
int count_of(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}

// A square wave: ten samples high, ten low.
Bytes square(int n) {
  Bytes b((size_t)n);
  // The integer division numbers the runs of ten: samples 0 to 9 give 0 and the value 224, samples
  // 10 to 19 give 1 and 32, sample 20 is high again. Both levels lie 96 away from 128, the middle
  // of an unsigned byte.
  for (int i = 0; i < n; i++) b[(size_t)i] = (i / 10) % 2 ? 32 : 224;
  return b;
}

// Fixture for both drivers. Members are built in the order they are declared and destroyed in
// reverse, so the folder exists before the log name is made from it and goes away only after the
// environment objects have been destroyed.
struct LiveAudio : ::testing::Test {
  TempDir dir;
  ScopedEnv log_name{"TOVA_LOGFILE", dir.file("log.txt").c_str()};
  ScopedEnv sdl{"SDL_AUDIODRIVER", "dummy"};
  void SetUp() override { use_options(nullptr); }
  std::unique_ptr<ScopedEnv> options;
  void use_options(const char* text) {
    // The old object must go first. make_unique builds the new one before the assignment destroys
    // the old one, so without this reset the old destructor would run after the new value had been
    // set.
    options.reset();
    options = std::make_unique<ScopedEnv>("TOVA_OPTIONS", text);
    tova_options_reset_for_tests();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body at once, so a device may still be open here. It is
    // closed before the log, which lets its closing messages reach the file.
    if (tova_audio_current_driver()) tova_audio_close(nullptr);
    // The fault switches are globals that outlive the fixture; one left on would carry over into
    // the next test.
    tova_wave_faults.fail_writes = 0;
    tova_wave_faults.stall = 0;
    tova_wave_faults.mono = 0;
    tova_ds_fail_create = 0;
    use_options(nullptr);
    tova_log_close();
    tova_log_reset_for_tests();
  }
  // Reads the file as it stands at that moment, so the tests call this after closing the device,
  // when the thread's last line has been logged.
  std::string log() { return read_file(dir.file("log.txt")); }
};

// ---------------------------------------------------------------------------
// waveOut

TEST_F(LiveAudio, WaveOutPlaysAVoiceAndJoinsItsThread) {
  tova_log_reset_for_tests();
  // Rules out DirectSound, which tova_audio_open otherwise picks first, as DirectSoundPlaysAVoice
  // shows.
  use_options("[dsnd:no]");
  TovaAudio* a = tova_audio_open(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tova_audio_current_driver(), &tova_audio_waveout);
  EXPECT_TRUE(tova_waveout_thread_running());
  // At the logged rate of 22050 these samples last about one and a half seconds. The wait below
  // may take up to ten, so the voice is looped to keep it sounding.
  Bytes s = square(32768);
  TovaSound* v = tova_sound_create(a, 32768, s.data(), 0);
  ASSERT_NE(v, nullptr);
  tova_sound_set_loop(v, 1);
  uint64_t bytes0, sounding0;
  // The starting counts are taken before play, and the wait looks only at the growth from there,
  // so whatever was counted earlier has no influence.
  tova_wave_played_for_tests(&bytes0, &sounding0);
  EXPECT_EQ(tova_sound_play(v), 1);
  EXPECT_TRUE(eventually([&] {
    uint64_t bytes, sounding;
    tova_wave_played_for_tests(&bytes, &sounding);
    // Both must hold: the device has played more than 4000 further sounding units, and the voice's
    // own position has moved. A looping position can be back at 0 for one poll, which the next
    // poll gets past.
    return sounding > sounding0 + 4000 && tova_sound_get_position(v) > 0;
  }));
  // The thread can queue eight fragments with none played, as the stalled-device test shows. A
  // ninth therefore means that the device has handed at least one back.
  EXPECT_GT(tova_waveout_fragments_written(), 8);
  EXPECT_EQ(tova_audio_commit(a), 1);
  EXPECT_EQ(tova_audio_update(a), nullptr);
  // The voice is destroyed while its device is still open.
  tova_sound_destroy(v);
  tova_audio_close(a);
  // Checked straight after close with no waiting, so close itself has to join the thread.
  EXPECT_FALSE(tova_waveout_thread_running());
  EXPECT_EQ(tova_audio_current_driver(), nullptr);
  EXPECT_FALSE(tova_waveout_error());
  std::string text = log();
  // An exact count of one catches a message logged twice as well as a missing one. The three
  // numbers are what the driver uses when the options do not set them.
  for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 16\n",
                           "Waveout mixahead: 125\n", "Audio opened!\n", "Audio thread begin\n", "Closing audio\n",
                           "Audio thread end\n"})
    EXPECT_EQ(count_of(text, line), 1) << line;
}

// One row: the options text and the log lines it must produce, each exactly once. Lines not listed
// are not checked.
struct OptionCase {
  const char* options;
  std::vector<const char*> lines;
};

// LiveAudio already derives from Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class WaveOutOptions : public LiveAudio, public ::testing::WithParamInterface<OptionCase> {};

// Each case also closes right after opening, before much has been queued.
TEST_P(WaveOutOptions, AreRangeChecked) {
  tova_log_reset_for_tests();
  use_options(GetParam().options);
  // Going through the driver's own table skips the choice of driver, so the options need no
  // "[dsnd:no]".
  TovaAudio* a = tova_audio_waveout.open(nullptr);
  ASSERT_NE(a, nullptr);
  tova_audio_waveout.close(a);
  EXPECT_FALSE(tova_waveout_thread_running());
  std::string text = log();
  for (const char* line : GetParam().lines) EXPECT_EQ(count_of(text, line), 1) << line << text;
  // The thread must reach its normal end even when it is told to stop almost as soon as it starts.
  EXPECT_EQ(count_of(text, "Audio thread end\n"), 1);
}

// Out-of-range values are treated in two ways. Mixahead is pulled to the nearest limit, so 0 gives
// 15 and 1000 gives 500, while a bad rate or channel count falls back to its default, so 100000
// channels become 16 and not 256. A mixahead of 60 is within the limits yet is logged as 46, so
// the setting is also rounded down to a step.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveOutOptions,
    ::testing::Values(OptionCase{"[sound-mixahead:0]", {"Waveout mixahead: 15\n"}},
                      OptionCase{"[sound-mixahead:-40]", {"Waveout mixahead: 15\n"}},
                      OptionCase{"[sound-mixahead:1000]", {"Waveout mixahead: 500\n"}},
                      OptionCase{"[sound-mixahead:2147483647]", {"Waveout mixahead: 500\n"}},
                      OptionCase{"[sound-mixahead:60]", {"Waveout mixahead: 46\n"}},
                      OptionCase{"[sound-rate:44100]", {"Waveout rate: 44100\n"}},
                      OptionCase{"[sound-rate:0]",
                                 {"sound-rate 0 out of range 4000..192000, using 22050\n", "Waveout rate: 22050\n"}},
                      OptionCase{"[sound-rate:-22050]", {"Waveout rate: 22050\n"}},
                      OptionCase{"[sound-channels:4]", {"Waveout channels: 4\n"}},
                      OptionCase{"[sound-channels:100000]",
                                 {"sound-channels 100000 out of range 0..256, using 16\n", "Waveout channels: 16\n"}}));

TEST_F(LiveAudio, WaveOutOpensOnceAndClosesOnce) {
  tova_log_reset_for_tests();
  TovaAudio* a = tova_audio_waveout.open(nullptr);
  ASSERT_NE(a, nullptr);
  // A second open is refused with null and leaves the first device running, so the handle from the
  // first call still closes it.
  EXPECT_EQ(tova_audio_waveout.open(nullptr), nullptr);
  tova_audio_waveout.close(a);
  // Closing again only logs a message. The single "Audio thread end" below shows that one thread
  // ran and ended once.
  tova_audio_waveout.close(a);
  std::string text = log();
  EXPECT_EQ(count_of(text, "Audio already open\n"), 1);
  EXPECT_EQ(count_of(text, "Can't close audio, not open\n"), 1);
  EXPECT_EQ(count_of(text, "Audio thread end\n"), 1);
}

TEST_F(LiveAudio, AFailingDeviceIsReportedOnce) {
  tova_log_reset_for_tests();
  // Set before open, because the thread begins writing fragments as soon as the device is open.
  tova_wave_faults.fail_writes = 1;
  TovaAudio* a = tova_audio_waveout.open(nullptr);
  ASSERT_NE(a, nullptr);
  // No voice is created: the thread sends fragments even when there is nothing to mix. Twelve is
  // more than the queue of eight, so the thread has carried on after the error, and the log must
  // still hold just one report.
  EXPECT_TRUE(eventually([] { return tova_waveout_fragments_written() >= 12; }));
  EXPECT_TRUE(tova_waveout_error());
  tova_audio_waveout.close(a);
  EXPECT_FALSE(tova_waveout_thread_running());
  EXPECT_EQ(count_of(log(), "Audio thread: Write error\n"), 1);
}

TEST_F(LiveAudio, CloseDoesNotWaitForAStalledDevice) {
  tova_log_reset_for_tests();
  tova_wave_faults.stall = 1;
  TovaAudio* a = tova_audio_waveout.open(nullptr);
  ASSERT_NE(a, nullptr);
  // Eight fragments queued and none played: the thread waits on the device.
  EXPECT_TRUE(eventually([] { return tova_waveout_fragments_written() >= 8; }));
  // Nothing that is queued will ever be played. A close that waited for the queue to drain would
  // hang here.
  tova_audio_waveout.close(a);
  EXPECT_FALSE(tova_waveout_thread_running());
  EXPECT_EQ(count_of(log(), "Audio thread end\n"), 1);
}

TEST_F(LiveAudio, AMonoDeviceForcesEveryVoiceToOneSide) {
  tova_wave_faults.mono = 1;
  TovaAudio* a = tova_audio_waveout.open(nullptr);
  ASSERT_NE(a, nullptr);
  Bytes s = square(64);
  TovaSound* v = tova_audio_waveout.create(a, 64, s.data(), 0);
  ASSERT_NE(v, nullptr);
  // No pan has been asked for yet, so this value comes from the mono device. Asking for the far
  // right below must leave it as it is.
  EXPECT_EQ(v->pan, -0x8000);
  EXPECT_EQ(v->side[0].gain, 31);
  tova_audio_waveout.set_pan(v, 0x7FFF);
  EXPECT_EQ(v->pan, -0x8000);
  EXPECT_FALSE(v->flags & TOVA_SOUND_STEREO);
  tova_audio_waveout.play(v);
  EXPECT_TRUE(eventually([&] {
    uint64_t bytes, sounding;
    tova_wave_played_for_tests(&bytes, &sounding);
    // More than ten fragments is beyond the eight that fit in the queue, so the device has really
    // taken some of the one-sided mix.
    return tova_waveout_fragments_written() > 10;
  }));
  tova_audio_waveout.destroy(v);
  tova_audio_waveout.close(a);
}

// ---------------------------------------------------------------------------
// DirectSound

TovaDsoundVoice* ds_voice(TovaSound* v) {
  // Valid only for voices made by tova_audio_dsound. A waveOut voice passed here would be read
  // with the wrong layout.
  return reinterpret_cast<TovaDsoundVoice*>(v);
}

// Copies out what the DirectSound buffer holds now, as opposed to the voice's own sample copy. The
// lock starts at 0 and spans the whole buffer, so it does not wrap and the first part holds
// everything. The copy is made before the unlock because the pointers are good only while the lock
// is held.
Bytes buffer_bytes(TovaSound* v) {
  TovaDsBuffer* b = ds_voice(v)->buffer;
  uint32_t size = (uint32_t)ds_voice(v)->samples->length;
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_EQ(tova_ds_buffer_lock(b, 0, size, &p1, &n1, &p2, &n2), TOVA_DS_OK);
  Bytes out((uint8_t*)p1, (uint8_t*)p1 + n1);
  tova_ds_buffer_unlock(b);
  return out;
}

TEST_F(LiveAudio, DirectSoundPlaysAVoice) {
  TovaAudio* a = tova_audio_open(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tova_audio_current_driver(), &tova_audio_dsound);
  Bytes s = square(32768);
  TovaSound* v = tova_sound_create(a, 32768, s.data(), 0);
  ASSERT_NE(v, nullptr);
  tova_sound_set_loop(v, 1);
  // Changing the rate is allowed because the voice was created with rate 0. At 44100 the samples
  // last about 0.74 seconds, so here too the loop keeps the sound going during the wait.
  EXPECT_EQ(tova_sound_set_rate(v, 44100), 1);
  EXPECT_EQ(tova_sound_set_volume(v, 0x7FFF), 1);
  uint64_t frames0, sounding0;
  tova_ds_played_for_tests(&frames0, &sounding0);
  EXPECT_EQ(tova_sound_play(v), 1);
  EXPECT_TRUE(eventually([&] {
    uint64_t frames, sounding;
    tova_ds_played_for_tests(&frames, &sounding);
    return sounding > sounding0 + 4000 && tova_sound_get_position(v) > 0;
  }));
  EXPECT_EQ(tova_audio_commit(a), 1);
  EXPECT_EQ(tova_audio_update(a), nullptr);
  EXPECT_EQ(tova_sound_stop(v), 1);
  // The buffer is asked directly, with no wait, so stop must take effect before it returns.
  EXPECT_FALSE(tova_ds_buffer_is_playing(ds_voice(v)->buffer));
  tova_sound_destroy(v);
  tova_audio_close(a);
  EXPECT_EQ(tova_audio_current_driver(), nullptr);
}

TEST_F(LiveAudio, AFailedDirectSoundFallsBackToWaveOut) {
  // Makes creation of the DirectSound device fail. The caller still gets a working device from the
  // same tova_audio_open call and can tell the difference only by asking for the current driver.
  tova_ds_fail_create = 1;
  TovaAudio* a = tova_audio_open(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tova_audio_current_driver(), &tova_audio_waveout);
  tova_audio_close(a);
  EXPECT_FALSE(tova_waveout_thread_running());
}

// The results follow 2000 * log10(volume / 0x8000), cut toward zero: volume 32 gives -6020.6 and
// is expected as -6020, and 1023 * 32 gives -0.85 and is expected as 0. Zero and negative volumes
// have no logarithm and get -10000, the lowest level DirectSound accepts.
TEST(DirectSoundAttenuation, HundredthsOfADecibel) {
  EXPECT_EQ(tova_dsound_attenuation(0), -10000);
  EXPECT_EQ(tova_dsound_attenuation(-1), -10000);
  EXPECT_EQ(tova_dsound_attenuation(32), -6020);       // 1/1024
  EXPECT_EQ(tova_dsound_attenuation(0x4000), -602);    // 1/2
  EXPECT_EQ(tova_dsound_attenuation(1023 * 32), 0);
  EXPECT_EQ(tova_dsound_attenuation(0x7FFF), 0);
  EXPECT_EQ(tova_dsound_attenuation(0x8000), 0);
  EXPECT_EQ(tova_dsound_attenuation(0x2000), -1204);   // 1/4
}

// The first row of fields goes into the driver. The second holds what the DirectSound buffer must
// report and the pan the voice must remember.
struct LevelCase {
  int32_t volume, pan;
  int32_t ds_volume, ds_pan, stored_pan;
};

class DirectSoundLevels : public LiveAudio, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(DirectSoundLevels, GoToTheBuffer) {
  const LevelCase& c = GetParam();
  TovaAudio* a = tova_audio_dsound.open(nullptr);
  ASSERT_NE(a, nullptr);
  Bytes s = square(64);
  TovaSound* v = tova_audio_dsound.create(a, 64, s.data(), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(tova_audio_dsound.set_volume(v, c.volume), 1);
  // Pan is set after volume and the buffer is read only then, so the result has to combine both.
  // With volume 0x7FFF the centre gives -603, about half the amplitude, while a full pan to either
  // side gives 0.
  EXPECT_EQ(tova_audio_dsound.set_pan(v, c.pan), 1);
  // No row expects 1, so a getter that failed to fill in its result would show up.
  int32_t vol = 1, pan = 1;
  tova_ds_buffer_get_volume(ds_voice(v)->buffer, &vol);
  tova_ds_buffer_get_pan(ds_voice(v)->buffer, &pan);
  EXPECT_EQ(vol, c.ds_volume);
  EXPECT_EQ(pan, c.ds_pan);
  // Pan is limited before it is stored: -0x8000 becomes -0x7FFF, which makes both ends equally far
  // from the centre. Volume is kept unlimited, so 0x7FFFFFFF stays in the voice although the
  // buffer gets 0.
  EXPECT_EQ(ds_voice(v)->pan, c.stored_pan);
  EXPECT_EQ(ds_voice(v)->volume, c.volume);  // stored as given
  tova_audio_dsound.destroy(v);
  tova_audio_dsound.close(a);
}

INSTANTIATE_TEST_SUITE_P(Table, DirectSoundLevels,
                         ::testing::Values(LevelCase{0x7FFF, 0, -603, 0, 0},
                                           LevelCase{0x7FFF, 0x7FFF, 0, 10000, 0x7FFF},
                                           LevelCase{0x4000, 0, -1204, 0, 0},
                                           LevelCase{0x7FFF, -0x8000, 0, -10000, -0x7FFF},
                                           LevelCase{0, 0, -10000, 0, 0},
                                           LevelCase{-5, 0, -10000, 0, 0},
                                           LevelCase{0x7FFFFFFF, 0, 0, 0, 0},
                                           LevelCase{0x7FFF, 0x4000, -250, 603, 0x4000}));

TEST_F(LiveAudio, DirectSoundRateIsFixedUnlessMadeWithRateZero) {
  TovaAudio* a = tova_audio_dsound.open(nullptr);
  ASSERT_NE(a, nullptr);
  Bytes s = square(64);
  TovaSound* fixed = tova_audio_dsound.create(a, 64, s.data(), 11025);
  TovaSound* free_rate = tova_audio_dsound.create(a, 64, s.data(), 0);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(free_rate, nullptr);
  // A voice created with a rate of its own refuses any change, while one created with 0 starts at
  // 22050 and can be changed.
  EXPECT_EQ(tova_audio_dsound.set_rate(fixed, 22050), 0);
  uint32_t rate = 0;
  tova_ds_buffer_get_frequency(ds_voice(free_rate)->buffer, &rate);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(tova_audio_dsound.set_rate(free_rate, 44100), 1);
  // Zero and negative rates are refused, and the 44100 read back below shows that a refused call
  // leaves the earlier rate in force.
  EXPECT_EQ(tova_audio_dsound.set_rate(free_rate, 0), 0);
  EXPECT_EQ(tova_audio_dsound.set_rate(free_rate, -1), 0);
  tova_ds_buffer_get_frequency(ds_voice(free_rate)->buffer, &rate);
  EXPECT_EQ(rate, 44100u);
  // Three bytes are fewer than the four that DirectSound needs for a buffer, so no voice is made.
  EXPECT_EQ(tova_audio_dsound.create(a, 3, s.data(), 0), nullptr);
  EXPECT_EQ(tova_audio_dsound.create(a, 64, s.data(), -1), nullptr);
  tova_audio_dsound.destroy(fixed);
  tova_audio_dsound.destroy(free_rate);
  tova_audio_dsound.close(a);
}

TEST_F(LiveAudio, DirectSoundWriteKeepsTheLastBytesAndSurvivesALostBuffer) {
  TovaAudio* a = tova_audio_dsound.open(nullptr);
  ASSERT_NE(a, nullptr);
  TovaSound* v = tova_audio_dsound.create(a, 8, Bytes(8, 128).data(), 0);
  ASSERT_NE(v, nullptr);
  Bytes ten;
  for (int i = 0; i < 10; i++) ten.push_back((uint8_t)(100 + i));
  // The last eight bytes, starting two later than position 3.
  EXPECT_EQ(tova_audio_dsound.write(v, 10, ten.data(), 3), 1);
  // Ten bytes do not fit in eight, so 100 and 101 are dropped and the start moves from 3 to 5.
  // 102, 103 and 104 land at 5, 6 and 7, then the write wraps and 105 to 109 fill 0 to 4.
  const Bytes expect = {105, 106, 107, 108, 109, 102, 103, 104};
  EXPECT_EQ(buffer_bytes(v), expect);
  TovaDsoundDevice* device = reinterpret_cast<TovaDsoundDevice*>(a);
  // A lost buffer comes back with its samples at the next play...
  tova_ds_lose_buffers_for_tests(device->ds);
  EXPECT_EQ(tova_audio_dsound.play(v), 1);
  EXPECT_EQ(buffer_bytes(v), expect);
  // ...or at the next write, filled whole from the sample copy.
  tova_ds_lose_buffers_for_tests(device->ds);
  const Bytes two = {1, 2};
  EXPECT_EQ(tova_audio_dsound.write(v, 2, two.data(), -1), 1);
  // Position -1 counts back from the end to 7, so the 1 lands there and the 2 wraps to 0. The six
  // bytes between were not part of this write; they are right only if the whole buffer was
  // refilled after the loss.
  const Bytes written = {2, 106, 107, 108, 109, 102, 103, 1};
  EXPECT_EQ(buffer_bytes(v), written);
  TovaSound* copy = tova_audio_dsound.duplicate(v);
  ASSERT_NE(copy, nullptr);
  tova_audio_dsound.destroy(v);
  // The duplicate's samples must stay readable after the original voice is gone, including the
  // byte written just before the copy was made.
  EXPECT_EQ(ds_voice(copy)->samples->bytes[7], 1);
  tova_audio_dsound.destroy(copy);
  tova_audio_dsound.close(a);
}

}  // namespace
