// The software mixer, read back byte for byte through the readback driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tova_audio_local.h"
#include "platform/tova_local.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens the readback driver with the given options and a log of its own.
struct Readback {
  TempDir dir;
  ScopedEnv log_name;
  ScopedEnv options;
  TovaAudio* audio = nullptr;
  int32_t frames;
  Readback(int32_t rate, int32_t n, const char* opts = nullptr)
      : log_name("TOVA_LOGFILE", dir.file("log.txt").c_str()), options("TOVA_OPTIONS", opts), frames(n) {
    tova_log_reset_for_tests();
    tova_options_reset_for_tests();
    audio = tova_audio_open_readback(nullptr, rate, n);
  }
  ~Readback() {
    if (audio) tova_audio_close(audio);
    tova_log_close();
    tova_log_reset_for_tests();
    tova_options_reset_for_tests();
  }
  Bytes update() {
    const uint8_t* p = tova_audio_update(audio);
    return p ? Bytes(p, p + 2 * frames) : Bytes();
  }
  std::string log() { return read_file(dir.file("log.txt")); }
};

// Stereo frames (left, right) repeated.
Bytes frames(std::initializer_list<std::pair<int, int>> lr, int repeat = 1) {
  Bytes b;
  for (int r = 0; r < repeat; r++)
    for (auto [l, rr] : lr) {
      b.push_back((uint8_t)l);
      b.push_back((uint8_t)rr);
    }
  return b;
}

// The same byte on both sides for each value.
Bytes both(std::initializer_list<int> values, int repeat = 1) {
  Bytes b;
  for (int r = 0; r < repeat; r++)
    for (int v : values) {
      b.push_back((uint8_t)v);
      b.push_back((uint8_t)v);
    }
  return b;
}

struct VoiceSetup {
  Bytes samples;
  int32_t create_rate = 0;
  int32_t rate = -1;  // set after creation when not -1
  int32_t volume = 0x7FFF;
  int32_t pan = 0;
  bool loop = true;
  int32_t position_after = -1;  // expected at the end when not -1
  int32_t later_volume = -1;    // set after the first block when not -1
};

struct MixCase {
  const char* name;
  const char* options;
  int32_t rate;
  int32_t n;
  std::vector<VoiceSetup> voices;  // played in this order
  std::vector<Bytes> blocks;
};

// Gain 15 (full volume, centre): 160 -> 142, 96 -> 114, 255 -> 187, 0 -> 69.
// Gain 31 (one side fully): 160 -> 158, 255 -> 250, 0 -> 5. Gain 7: 255 -> 155.
std::vector<MixCase> mix_cases() {
  const int32_t R = 8192;  // 2^31 / R is whole, so half rate steps exactly
  std::vector<MixCase> c;
  c.push_back({"silence", nullptr, R, 8, {}, {both({128}, 8), both({128}, 8)}});
  c.push_back({"centre_loop", nullptr, R, 8, {{Bytes(4, 160)}}, {both({142}, 8), both({142}, 8)}});
  {
    VoiceSetup v{{160, 96, 160}};
    v.loop = false;
    v.position_after = 0;
    c.push_back({"one_shot_ends_mid_block", nullptr, R, 8, {v},
                 {both({142, 114, 142, 128, 128, 128, 128, 128}), both({128}, 8)}});
  }
  {
    VoiceSetup v{Bytes(2, 255)};
    v.pan = 0x7FFF;
    c.push_back({"pan_right", nullptr, R, 8, {v}, {frames({{128, 250}}, 8)}});
    v.pan = -0x8000;
    c.push_back({"pan_left", nullptr, R, 8, {v}, {frames({{250, 128}}, 8)}});
    v.pan = 0;
    v.volume = 0x4000;
    // At half volume the right side lands one step higher than the left.
    c.push_back({"half_volume", nullptr, R, 8, {v}, {frames({{155, 159}}, 8)}});
  }
  {
    VoiceSetup v{{160, 96}};
    v.rate = R / 2;
    v.position_after = 0;
    c.push_back({"half_rate", nullptr, R, 8, {v}, {both({142, 142, 114, 114}, 2)}});
  }
  {
    VoiceSetup v{{160, 96, 255, 0}};
    v.rate = 2 * R;
    c.push_back({"double_rate", nullptr, R, 8, {v}, {both({142, 187}, 4)}});
  }
  {
    // Made at half the output rate: stored twice as long, each byte twice.
    VoiceSetup v{{160, 96}};
    v.create_rate = 11025;
    v.position_after = 0;
    c.push_back({"created_at_half_rate", nullptr, 22050, 8, {v}, {both({142, 142, 114, 114}, 2)}});
  }
  {
    // New voices stand first in their gain list: the second one played is
    // heard first, and the budget counts sides.
    VoiceSetup quiet{Bytes(2, 160)}, loud{Bytes(2, 255)};
    c.push_back({"budget_two_sides", "[sound-channels:2]", R, 8, {quiet, loud}, {both({187}, 8)}});
    c.push_back({"budget_three_sides", "[sound-channels:3]", R, 8, {quiet, loud}, {frames({{201, 187}}, 8)}});
    c.push_back({"budget_zero", "[sound-channels:0]", R, 8, {quiet, loud}, {both({128}, 8)}});
    c.push_back({"budget_out_of_range_uses_16", "[sound-channels:-3]", R, 8, {quiet, loud}, {frames({{201, 201}}, 8)}});
    VoiceSetup left = quiet;
    left.pan = -0x8000;
    c.push_back({"budget_takes_loudest_first", "[sound-channels:1]", R, 8, {loud, left}, {frames({{158, 128}}, 8)}});
  }
  {
    VoiceSetup v{{128, 129, 127, 0, 255, 128, 128, 128}};
    v.loop = false;
    c.push_back({"128_and_its_neighbours_are_silent", nullptr, R, 8, {v},
                 {both({128, 128, 128, 69, 187, 128, 128, 128})}});
  }
  {
    VoiceSetup up{Bytes(2, 255)}, down{Bytes(2, 0)};
    up.pan = -0x8000;
    down.pan = 0x7FFF;
    c.push_back({"sums_are_clamped", nullptr, R, 8, {up, up, up, down, down}, {frames({{255, 0}}, 8)}});
  }
  {
    VoiceSetup empty{Bytes()};
    empty.position_after = 0;
    VoiceSetup still{Bytes(4, 255)};
    still.rate = 0;
    still.position_after = 0;
    VoiceSetup backwards{Bytes(4, 255)};
    backwards.rate = -5;
    backwards.position_after = 0;
    c.push_back({"no_samples_or_no_rate_is_silent", nullptr, R, 8, {empty, still, backwards},
                 {both({128}, 8), both({128}, 8)}});
  }
  {
    // A volume change holds the old gain to the end of a one-shot's samples,
    // which is also the end of the block: the voice ends there, not again.
    VoiceSetup v{Bytes(8, 160)};
    v.loop = false;
    v.later_volume = 0x4000;
    v.position_after = 0;
    c.push_back({"one_shot_hold_ends_with_the_block", nullptr, R, 4, {v},
                 {both({142}, 4), both({142}, 4), both({128}, 4), both({128}, 4)}});
  }
  {
    // Volume 0 stands in gain list 0: never heard, but moves on in time.
    VoiceSetup v{Bytes(5, 255)};
    v.volume = 0;
    v.position_after = 1;  // 16 outputs into 5 samples
    c.push_back({"volume_zero_keeps_time", nullptr, R, 8, {v}, {both({128}, 8), both({128}, 8)}});
  }
  return c;
}

class MixTable : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixTable, BlocksMatchTheirBytes) {
  const MixCase& c = GetParam();
  Readback rb(c.rate, c.n, c.options);
  ASSERT_NE(rb.audio, nullptr);
  std::vector<TovaSound*> voices;
  for (const VoiceSetup& s : c.voices) {
    TovaSound* v = tova_sound_create(rb.audio, (int32_t)s.samples.size(), s.samples.data(), s.create_rate);
    ASSERT_NE(v, nullptr);
    if (s.rate != -1) tova_sound_set_rate(v, s.rate);
    tova_sound_set_volume(v, s.volume);
    tova_sound_set_pan(v, s.pan);
    tova_sound_set_loop(v, s.loop);
    tova_sound_play(v);
    voices.push_back(v);
  }
  for (size_t b = 0; b < c.blocks.size(); b++) {
    EXPECT_EQ(rb.update(), c.blocks[b]) << "block " << b;
    if (b == 0)
      for (size_t i = 0; i < voices.size(); i++)
        if (c.voices[i].later_volume != -1) tova_sound_set_volume(voices[i], c.voices[i].later_volume);
  }
  for (size_t i = 0; i < voices.size(); i++) {
    if (c.voices[i].position_after != -1) {
      EXPECT_EQ(tova_sound_get_position(voices[i]), c.voices[i].position_after) << "voice " << i;
    }
    tova_sound_destroy(voices[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Voices, MixTable, ::testing::ValuesIn(mix_cases()),
                         [](const ::testing::TestParamInfo<MixCase>& i) { return std::string(i.param.name); });

// A wave that stays above 128 for three samples and below for three.
const Bytes square = {160, 160, 160, 96, 96, 96};
const Bytes first_block = both({142, 142, 142, 114, 114, 114, 142, 142});

struct MixerFixture : ::testing::Test {
  Readback rb{8192, 8};
  TovaSound* voice = nullptr;
  void SetUp() override {
    ASSERT_NE(rb.audio, nullptr);
    voice = tova_sound_create(rb.audio, (int32_t)square.size(), square.data(), 0);
    ASSERT_NE(voice, nullptr);
    tova_sound_set_loop(voice, 1);
  }
  void TearDown() override { tova_sound_destroy(voice); }
};

TEST_F(MixerFixture, LowerVolumeWaitsForTheZeroCrossing) {
  tova_sound_play(voice);
  EXPECT_EQ(rb.update(), first_block);
  // Position 2 is still above 128: it keeps gain 15 until the wave falls.
  tova_sound_set_volume(voice, 0x4000);
  EXPECT_EQ(rb.update(), frames({{142, 142}, {122, 121}, {122, 121}, {122, 121}, {134, 135}, {134, 135}, {134, 135},
                                 {122, 121}}));
  EXPECT_EQ(tova_sound_get_position(voice), 4);
}

TEST_F(MixerFixture, StopHoldsToTheZeroCrossingThenEnds) {
  tova_sound_play(voice);
  EXPECT_EQ(rb.update(), first_block);
  tova_sound_stop(voice);
  EXPECT_EQ(rb.update(), both({142, 128, 128, 128, 128, 128, 128, 128}));
  EXPECT_EQ(tova_sound_get_position(voice), 0);
  EXPECT_EQ(rb.update(), both({128}, 8));
  // Not playing any more: play starts it again from the beginning.
  tova_sound_play(voice);
  EXPECT_EQ(tova_sound_get_position(voice), 0);
  EXPECT_EQ(rb.update(), first_block);
}

TEST_F(MixerFixture, PlayWhilePlayingRestartsAfterTheCrossing) {
  tova_sound_play(voice);
  EXPECT_EQ(rb.update(), first_block);
  tova_sound_play(voice);
  EXPECT_EQ(tova_sound_get_position(voice), 0);  // restart pending
  EXPECT_EQ(rb.update(), both({142, 142, 142, 142, 114, 114, 114, 142}));
  EXPECT_EQ(tova_sound_get_position(voice), 1);
}

TEST(Mixer, PlayNearTheEndOfAOneShotRestartsIt) {
  Readback rb(8192, 8);
  ASSERT_NE(rb.audio, nullptr);
  TovaSound* v = tova_sound_create(rb.audio, 10, Bytes(10, 160).data(), 0);
  ASSERT_NE(v, nullptr);
  tova_sound_play(v);
  EXPECT_EQ(rb.update(), both({142}, 8));
  // The old run plays out its last two samples, then the voice starts over.
  tova_sound_play(v);
  EXPECT_EQ(rb.update(), both({142}, 8));
  EXPECT_EQ(tova_sound_get_position(v), 6);
  EXPECT_EQ(rb.update(), both({142, 142, 142, 142, 128, 128, 128, 128}));
  EXPECT_EQ(tova_sound_get_position(v), 0);
  tova_sound_destroy(v);
}

TEST_F(MixerFixture, WriteIsARingKeepingTheLastBytes) {
  const Bytes six = {96, 96, 160, 96, 255, 0};
  // Only the last four of six bytes land, starting two further on.
  TovaSound* v = tova_sound_create(rb.audio, 4, Bytes(4, 128).data(), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(tova_sound_write(v, 6, six.data(), 1), 1);
  tova_sound_set_loop(v, 1);
  tova_sound_play(v);
  EXPECT_EQ(rb.update(), both({114, 187, 69, 142}, 2));
  // A position before the start counts back from the end.
  const Bytes one = {255};
  tova_sound_write(v, 1, one.data(), -1);
  EXPECT_EQ(rb.update(), both({114, 187, 69, 187}, 2));
  tova_sound_destroy(v);
}

TEST_F(MixerFixture, DuplicateSharesTheSamples) {
  TovaSound* copy = tova_sound_duplicate(voice);
  ASSERT_NE(copy, nullptr);
  tova_sound_destroy(voice);  // the samples live on with the copy
  voice = nullptr;
  EXPECT_EQ(tova_sound_get_position(copy), 0);
  EXPECT_EQ(rb.update(), both({128}, 8));  // a duplicate is not playing
  tova_sound_play(copy);
  EXPECT_EQ(rb.update(), first_block);
  voice = copy;
}

TEST(Mixer, WritingMoreThanTheVoiceHoldsKeepsTheLast32768) {
  const int32_t n = 4096;
  Readback rb(22050, n);
  ASSERT_NE(rb.audio, nullptr);
  TovaSound* v = tova_sound_create(rb.audio, 32768, Bytes(32768, 128).data(), 0);
  ASSERT_NE(v, nullptr);
  Bytes bytes(40000, 160);
  for (int i = 0; i < 40000 - 32768; i++) bytes[i] = 0;  // must not survive
  tova_sound_write(v, 40000, bytes.data(), 0);
  tova_sound_play(v);
  for (int b = 0; b < 32768 / n; b++) ASSERT_EQ(rb.update(), both({142}, n)) << "block " << b;
  tova_sound_destroy(v);
}

TEST(Mixer, RecordingRateLoopsEveryLengthSamples) {
  // One tick of the recording: 690 frames at 88,320 samples/s. The marker at
  // the last sample must be heard once per 32,768 outputs.
  Readback rb(88320, 690);
  ASSERT_NE(rb.audio, nullptr);
  EXPECT_EQ(rb.update(), both({128}, 690));
  Bytes samples(32768, 160);
  samples[32767] = 255;
  TovaSound* v = tova_sound_create(rb.audio, 32768, samples.data(), 0);
  ASSERT_NE(v, nullptr);
  tova_sound_set_loop(v, 1);
  tova_sound_play(v);
  Bytes block;
  for (int b = 0; b < 48; b++) block = rb.update();
  // Output 32,767 falls at frame 337 of the 48th block; 32,768 plays sample 0.
  Bytes expect = both({142}, 690);
  expect[2 * 337] = expect[2 * 337 + 1] = 187;
  EXPECT_EQ(block, expect);
  EXPECT_EQ(tova_sound_get_position(v), 48 * 690 - 32768);
  tova_sound_destroy(v);
}

TEST(Mixer, CreationRefusesWhatItCannotHold) {
  Readback rb(88320, 690);
  ASSERT_NE(rb.audio, nullptr);
  const Bytes s(32768, 160);
  EXPECT_EQ(tova_sound_create(rb.audio, 4, s.data(), -1), nullptr);
  EXPECT_EQ(tova_sound_create(rb.audio, -4, s.data(), 0), nullptr);
  EXPECT_EQ(tova_sound_create(rb.audio, 4, nullptr, 0), nullptr);
  // 32,768 samples at 1 sample/s would take 2.9e9 bytes at the output rate.
  EXPECT_EQ(tova_sound_create(rb.audio, 32768, s.data(), 1), nullptr);
  // Longer than the output rate makes it: a voice of no samples, harmless.
  TovaSound* v = tova_sound_create(rb.audio, 1, s.data(), 3 * 88320);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(tova_sound_write(v, 4, s.data(), 7), 1);
  tova_sound_play(v);
  EXPECT_EQ(rb.update(), both({128}, 690));
  EXPECT_EQ(tova_sound_get_position(v), 0);
  tova_sound_destroy(v);
}

TEST(Readback, OpensWithItsLogLinesAndRefusesABadFormat) {
  {
    Readback rb(88320, 690);
    ASSERT_NE(rb.audio, nullptr);
    EXPECT_EQ(tova_audio_commit(rb.audio), 1);
    tova_audio_close(rb.audio);
    rb.audio = nullptr;
    EXPECT_NE(rb.log().find("Opening readback audio...\n"), std::string::npos);
    EXPECT_NE(rb.log().find("Audio opened!\n"), std::string::npos);
  }
  for (auto [rate, n] : {std::pair{0, 690}, {88320, 0}, {-1, 690}, {88320, -690}}) {
    Readback rb(rate, n);
    EXPECT_EQ(rb.audio, nullptr) << rate << " " << n;
    EXPECT_EQ(tova_audio_current_driver(), nullptr);
  }
}

}  // namespace
