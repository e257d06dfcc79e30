// Engine sound through the readback driver: the firing rate heard, distance
// volume, pan and Doppler, the comb filter, character files and sound tables
// with their faults, and voices that live exactly as long as their bikes.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/con.h"
#include "platform/tova.h"
#include "platform/tova_audio_local.h"
#include "session_test_util.h"
#include "shell/snd.h"
#include "sim/bike.h"
#include "sim/race.h"
#include "view/view.h"

namespace {

constexpr double RAD_PER_RPM = 1.0 / 9.549296585513721;
constexpr int32_t UPDATE = 735;  // one frame at 60 frames/s

struct SndTest : SessionTest {
  std::vector<BikeRecord*> bikes;
  std::vector<EngineSound*> sounds;
  void SetUp() override {
    SessionTest::SetUp();
    main_audio = tova_audio_open_readback(nullptr, SND_RATE, UPDATE);
    ASSERT_NE(main_audio, nullptr);
    memset(&view_point, 0, sizeof view_point);
    view_point.matrix[0] = view_point.matrix[4] = view_point.matrix[8] = 1.0f;  // right is +x
    memset(listener_velocity, 0, sizeof listener_velocity);
  }
  void TearDown() override {
    drop();
    if (main_audio) tova_audio_close(main_audio);
    main_audio = nullptr;
    SessionTest::TearDown();
  }
  // Frees the sounds and bikes made so far: the mixer hears every voice.
  void drop() {
    for (EngineSound* s : sounds) snd_engine_free(s);
    for (BikeRecord* b : bikes) bike_free(b);
    sounds.clear();
    bikes.clear();
  }
  BikeRecord* bike(const char* model, double rpm, float x = 0, float y = 0, float z = -1) {
    BikeRecord* b = bike_create(model, (int32_t)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(b, nullptr);
    bikes.push_back(b);
    b->crank_speed = rpm * RAD_PER_RPM;
    b->throttle = 1.0f;
    dBodySetPosition(bike_get_chassis_body(b), x, y, z);
    dBodySetLinearVel(bike_get_chassis_body(b), 0, 0, 0);
    return b;
  }
  EngineSound* sound(BikeRecord* b, const char* name) {
    EngineSound* s = snd_engine_new(b, name);
    EXPECT_NE(s, nullptr);
    sounds.push_back(s);
    return s;
  }
  // Feeds and mixes frames; returns the left and right bytes of the last ones.
  void run(BikeRecord* b, EngineSound* s, int frames, int kept, std::vector<uint8_t>* left,
           std::vector<uint8_t>* right = nullptr) {
    for (int f = 0; f < frames; f++) {
      snd_engine_synthesize(b, s, 1.0f);
      const uint8_t* block = tova_audio_update(main_audio);
      if (f < frames - kept) continue;
      for (int k = 0; k < UPDATE; k++) {
        if (left) left->push_back(block[2 * k]);
        if (right) right->push_back(block[2 * k + 1]);
      }
    }
  }
};

// The lag (samples) of the strongest repetition, the first lag within 2% of it.
int32_t measured_period(const std::vector<uint8_t>& v, int32_t lo, int32_t hi) {
  int32_t window = (int32_t)v.size() - hi;
  std::vector<double> r((size_t)hi + 1, 0.0);
  double best = 0.0;
  for (int32_t lag = lo; lag <= hi; lag++) {
    double sum = 0.0, e0 = 0.0, e1 = 0.0;
    for (int32_t i = 0; i < window; i++) {
      double a = v[(size_t)i] - 128.0, b = v[(size_t)(i + lag)] - 128.0;
      sum += a * b;
      e0 += a * a;
      e1 += b * b;
    }
    r[(size_t)lag] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0.0;
    if (r[(size_t)lag] > best) best = r[(size_t)lag];
  }
  for (int32_t lag = lo; lag <= hi; lag++)
    if (r[(size_t)lag] >= best * 0.98) {
      // Climb to the top of this peak.
      while (lag < hi && r[(size_t)lag + 1] > r[(size_t)lag]) lag++;
      return lag;
    }
  return 0;
}

int32_t peak(const std::vector<uint8_t>& v) {
  int32_t p = 0;
  for (uint8_t b : v) p = std::max(p, std::abs((int32_t)b - 128));
  return p;
}

std::string messages_since(int32_t from) {
  std::string out;
  for (int32_t i = from; i != message_ring.next; i = (i + 1) % 1000) out += message_ring.lines[i];
  return out;
}

// A plain character file: the built-in cycle, no pipe, no irregularity.
const char* const PLAIN_FOUR = "soundtable default_four_stroke\n";
const char* const PLAIN_TWO = "soundtable default_two_stroke\n";

TEST_F(SndTest, OneTableCycleIsHeardPerEngineCycle) {
  struct Case {
    const char* model;
    const char* braap;
    double rpm;
    int32_t period;  // 44100 / (rpm x cycles per revolution / 60), rpm at least 1000
  };
  const Case cases[] = {
      {"crf250(2008)", PLAIN_FOUR, 6000, 882},
      {"crf250(2008)", PLAIN_FOUR, 3000, 1764},
      {"kx125", PLAIN_TWO, 6000, 441},
      {"kx125", PLAIN_TWO, 9000, 294},
      // Standing still the engine still turns at its minimum rpm.
      {"crf250(2008)", PLAIN_FOUR, 0, 5292},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " at " + std::to_string(c.rpm));
    drop();
    home.write("plain.braap", c.braap);
    BikeRecord* b = bike(c.model, c.rpm);
    EngineSound* s = sound(b, "@plain.png");
    EXPECT_EQ(s->engine.table, snd_builtin_table(c.braap == PLAIN_TWO));
    std::vector<uint8_t> left;
    run(b, s, 80, 40, &left);
    EXPECT_NEAR(measured_period(left, c.period * 2 / 3, c.period * 3 / 2), c.period, 2);
  }
}

TEST_F(SndTest, VolumeFallsWithDistanceAndPanFollowsTheSide) {
  home.write("plain.braap", PLAIN_FOUR);
  struct Case {
    float x, z;  // bike, the listener at the origin looking along -z
    int32_t volume, pan;
  };
  const Case cases[] = {
      {0, 0, 32767, 0},          // on the listener: no attenuation, centre
      {0, -1, 32767, 0},
      {0, -49, 16383, 0},        // (49 - 1) / 48 + 1 = 2
      {0, -97, 10922, 0},
      {10, 0, 27593, 32767},     // on the right
      {-10, 0, 27593, -32767},   // on the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
    drop();
    BikeRecord* b = bike("crf250(2008)", 6000, c.x, 0, c.z);
    EngineSound* s = sound(b, "@plain.png");
    snd_engine_synthesize(b, s, 1.0f);
    EXPECT_EQ(s->voice->volume, c.volume);
    EXPECT_EQ(s->voice->pan, c.pan);
    EXPECT_EQ(s->voice->rate, SND_RATE);
  }
  // Heard: each side alone, and quieter further off.
  drop();
  BikeRecord* right = bike("crf250(2008)", 6000, 10, 0, 0);
  std::vector<uint8_t> l, r;
  run(right, sound(right, "@plain.png"), 40, 10, &l, &r);
  EXPECT_EQ(peak(l), 0);
  EXPECT_GT(peak(r), 20);
  int32_t last = 1000;
  for (float z : {-1.0f, -49.0f, -193.0f}) {
    drop();
    BikeRecord* b = bike("crf250(2008)", 6000, 0, 0, z);
    std::vector<uint8_t> heard;
    run(b, sound(b, "@plain.png"), 40, 10, &heard);
    EXPECT_LT(peak(heard), last) << z;
    last = peak(heard);
  }
  // A silenced sound (a replayed bike without a frame) and a zero frame gain.
  BikeRecord* b = bike("crf250(2008)", 6000);
  EngineSound* s = sound(b, "@plain.png");
  s->gain = 0.0f;
  snd_engine_synthesize(b, s, 1.0f);
  EXPECT_EQ(s->voice->volume, 0);
  s->gain = 1.0f;
  snd_engine_synthesize(b, s, 0.5f);
  EXPECT_EQ(s->voice->volume, 16383);
}

TEST_F(SndTest, DopplerRaisesApproachingAndLowersReceding) {
  home.write("plain.braap", PLAIN_FOUR);
  struct Case {
    float bike_speed;      // along +z, towards the listener at the origin
    float listener_speed;  // along +z, away from the bike
    int32_t rate;
  };
  const Case cases[] = {
      {100, 0, 48337},
      {-100, 0, 40545},
      {0, -100, 47966},    // the listener coming towards the bike
      {1000, 0, 5512},     // past 7/8 of the speed of sound: the floor
      // At the speed of sound there is no finite shift: the floor too.
      {1140.63f, 1140.63f, 5512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bike_speed);
    drop();
    BikeRecord* b = bike("crf250(2008)", 6000, 0, 0, -100);
    dBodySetLinearVel(bike_get_chassis_body(b), 0, 0, c.bike_speed);
    listener_velocity[2] = c.listener_speed;
    EngineSound* s = sound(b, "@plain.png");
    snd_engine_synthesize(b, s, 1.0f);
    EXPECT_EQ(s->voice->rate, c.rate);
  }
  listener_velocity[2] = 0;
  // The heard period shrinks by the factor coming in and grows going away.
  for (float v : {200.0f, -200.0f}) {
    drop();
    BikeRecord* b = bike("crf250(2008)", 6000, 0, 0, -100);
    dBodySetLinearVel(bike_get_chassis_body(b), 0, 0, v);
    std::vector<uint8_t> heard;
    run(b, sound(b, "@plain.png"), 80, 40, &heard);
    double expected = 882.0 * (1.0 - v / 1140.63);
    EXPECT_NEAR(measured_period(heard, 500, 1400), expected, 3) << v;
  }
}

TEST_F(SndTest, PipeTapsFollowTheLengths) {
  EngineBlock e = *snd_builtin_block(SND_BLOCK_FOUR_STROKE);
  // "pipe 3": lengths 3 and 0.9182072, gain -0.85 over taps 0 to 15.
  home.write("pipe3.braap", "pipe 3\n");
  BikeRecord* b = bike("crf250(2008)", 6000);
  EngineSound* s = sound(b, "@pipe3.png");
  EXPECT_EQ(s->engine.pipe_delays[0], SND_RING - 231);
  EXPECT_EQ(s->engine.pipe_delays[15], SND_RING - 160);
  for (int t = 0; t < SND_TAPS; t++) EXPECT_FLOAT_EQ(s->engine.pipe_gains[t], -0.85f / 16);
  // One tap: the first length, the whole gain; other taps keep theirs.
  snd_pipe_setup(&e, 2.0f, 1.0f, 0.5f, 5, 5);
  EXPECT_EQ(e.pipe_delays[5], SND_RING - 154);
  EXPECT_FLOAT_EQ(e.pipe_gains[5], 0.5f);
  EXPECT_FLOAT_EQ(e.pipe_gains[4], -0.85f / 16);
  // Ranges are clamped; lengths past the ring, negative or not a number stay inside it.
  snd_pipe_setup(&e, 1000.0f, 0.001f, 1.0f, -3, 40);
  for (int t = 0; t < SND_TAPS; t++) EXPECT_EQ(e.pipe_delays[t], 1);
  snd_pipe_setup(&e, -5.0f, NAN, 1.0f, 0, 0);
  EXPECT_EQ(e.pipe_delays[0], SND_RING - 1);
  // A character file without a pipe line turns every tap off.
  BikeRecord* plain = bike("crf250(2008)", 6000);
  home.write("plain.braap", PLAIN_FOUR);
  EngineSound* p = sound(plain, "@plain.png");
  for (int t = 0; t < SND_TAPS; t++) EXPECT_EQ(p->engine.pipe_gains[t], 0.0f);
}

TEST_F(SndTest, TheReflectionComesBackAfterThePipeDelay) {
  // One cycle per engine cycle that is a single click; one tap of gain 0.5.
  std::string click(2048, '\0');
  click[1] = 0x40;  // sample 0: 0x4000 / 32768 = 0.5
  home.write("click.raw", click);
  home.write("click.soundtable", "SOUNDTABLE 1 1\n0\n0\n-1 1 @click.raw\n");
  home.write("click.braap", "soundtable @click.soundtable\npipe 2 2 0.5 0 0\nminrpm 600\n");
  BikeRecord* b = bike("crf250(2008)", 0);
  EngineSound* s = sound(b, "@click.png");
  ASSERT_NE(s->engine.table, snd_builtin_table(0));
  run(b, s, 30, 0, nullptr);
  int32_t d = SND_RING - s->engine.pipe_delays[0];
  ASSERT_EQ(d, 154);
  // Find a click in the ring and its echo d samples later, halved.
  int32_t at = -1;
  for (int32_t i = 0; i < SND_RING && at < 0; i++)
    if (s->ring[i] == 0.5f && i + 2 * d < SND_RING) at = i;
  ASSERT_GE(at, 0);
  EXPECT_FLOAT_EQ(s->ring[at + d], 0.25f);
  EXPECT_FLOAT_EQ(s->ring[at + 2 * d], 0.125f);
  EXPECT_EQ(s->ring[at + d - 1], 0.0f);
}

TEST_F(SndTest, RowsAndColumnsBlendAroundTheRpmAndLoad) {
  std::string one(200, '\0'), two(200, '\0');
  home.write("a.raw", one);
  home.write("b.raw", two);
  home.write("rows.soundtable", "SOUNDTABLE 2 1\n3000 6000\n0\n-1 1 @a.raw\n-1 1 @b.raw\n");
  home.write("rows.braap", "soundtable @rows.soundtable\nminrpm 100\n");
  struct Case {
    double rpm;
    float gain_a, gain_b;  // players 2 (row A) and 3 (row B), one column
    bool b_is_second_row;
  };
  const Case cases[] = {
      {2000, 0.0f, 1.0f, false},  // below the first key: the first row only
      {9000, 0.0f, 1.0f, true},   // above the last: the last row only
      {4500, 0.5f, 0.5f, true},
      {3750, 0.75f, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    drop();
    BikeRecord* b = bike("crf250(2008)", c.rpm);
    EngineSound* s = sound(b, "@rows.png");
    const SoundTable* t = s->engine.table;
    ASSERT_EQ(t->rows, 2);
    s->previous_rpm = (float)c.rpm;
    run(b, s, 10, 0, nullptr);
    EXPECT_FLOAT_EQ(s->players[2].gain, c.gain_a);
    EXPECT_FLOAT_EQ(s->players[3].gain, c.gain_b);
    EXPECT_FLOAT_EQ(s->players[0].gain + s->players[1].gain, 0.0f);
    EXPECT_EQ(s->players[3].samples, t->cells[c.b_is_second_row ? 1 : 0].samples);
  }
  // An empty torque span is a step at the high torque, not a division by zero.
  home.write("step.braap", "soundtable default_four_stroke\nlowtorque 1\nhightorque 1\n");
  for (float throttle : {0.0f, 1.0f}) {
    drop();
    BikeRecord* b = bike("crf250(2008)", 6000);
    b->throttle = throttle;
    EngineSound* s = sound(b, "@step.png");
    run(b, s, 10, 0, nullptr);
    for (const SoundPlayer& p : s->players) EXPECT_TRUE(std::isfinite(p.gain));
    EXPECT_FLOAT_EQ(s->players[throttle > 0 ? 3 : 1].gain, 1.0f) << throttle;
  }
}

TEST_F(SndTest, ExtremeCyclesStayInsideTheirBuffers) {
  // A cycle of exactly one engine cycle at 5 Hz; the rounded phase step
  // makes some engine cycles a sample longer, and the player reaching past
  // its samples then reads silence.
  std::string cycle;
  for (int i = 0; i < 8820; i++) cycle += std::string("\x00\x40", 2);
  home.write("one.raw", cycle);
  home.write("one.soundtable", "SOUNDTABLE 1 1\n0\n0\n-1 1 @one.raw\n");
  home.write("one.braap", "soundtable @one.soundtable\nminrpm 600\n");
  BikeRecord* b = bike("crf250(2008)", 0);
  EngineSound* s = sound(b, "@one.png");
  ASSERT_EQ(s->engine.table->cells[0].count, 8820);
  run(b, s, 60, 0, nullptr);
  for (float v : s->ring) ASSERT_TRUE(v == 0.0f || v == 0.5f) << v;
  // An absurd rpm factor starts at most one cycle per sample, and a counter
  // that wraps still picks entries inside the lists.
  home.write("fast.braap", "soundtable default_two_stroke\nscale 1000 999\nbias 0 1 2\n");
  BikeRecord* fast = bike("kx125", 10000);
  EngineSound* f = sound(fast, "@fast.png");
  f->cycle_counter = INT32_MAX - 100;
  run(fast, f, 10, 0, nullptr);
  EXPECT_LE(f->cycle_frequency, (float)SND_RATE / 2.0f);
  EXPECT_GT(f->cycle_frequency, 20000.0f);
  for (float v : f->ring) ASSERT_TRUE(v >= -16.0f && v <= 16.0f);
}

// The built engines of every class, heard from the bike at the default
// volume (gain 15 of 31 a side): from idle to the limiter, throttle closed
// and open, the synthesis stays inside what the 8-bit conversion keeps, so
// the voice never clamps into a square wave; open throttle from 6000 rpm to
// the limiter is loud (an RMS of at least 28 of 127, peaks well under the
// 59 a clamped voice reaches) and a closed one still clearly heard.
TEST_F(SndTest, BuiltEnginesAreLoudAndNeverClampTheirVoice) {
  const char* const models[] = {"rs50cr", "cr125", "250sx(2012)", "crf250(2013)", "crf450(2013)"};
  for (const char* model : models) {
    for (double rpm = 1000; rpm <= 13500; rpm += 500) {
      for (float throttle : {0.0f, 1.0f}) {
        SCOPED_TRACE(std::string(model) + " at " + std::to_string((int)rpm) + " rpm, throttle " +
                     std::to_string((int)throttle));
        drop();
        BikeRecord* b = bike(model, rpm);
        b->throttle = throttle;
        EngineSound* s = sound(b, nullptr);
        std::vector<uint8_t> left;
        float widest = 0.0f;
        for (int f = 0; f < 40; f++) {
          run(b, s, 1, 1, f >= 20 ? &left : nullptr);
          for (float v : s->ring) widest = std::max(widest, std::fabs(v));
        }
        double sum = 0.0;
        for (uint8_t v : left) sum += ((double)v - 128.0) * ((double)v - 128.0);
        const double rms = std::sqrt(sum / (double)left.size());
        // v x 127 + 127 rounds into 0..255 for |v| up to 1.
        EXPECT_LE(widest, 1.0f);
        EXPECT_LE(peak(left), 50);
        if (throttle == 0.0f) {
          EXPECT_GE(rms, 6.0);
        } else if (rpm >= 6000 && rpm < bike_get_max_rpm(b) - 200) {
          EXPECT_GE(rms, 28.0);
        }
      }
    }
  }
}

TEST_F(SndTest, CharacterFilesAreFoundByNameThenClass) {
  BikeRecord* b = bike("crf250(2008)", 6000);
  // The built data: the class default names the four-stroke table.
  EngineSound* fallback = sound(b, "@nothing-alt1.png");
  ASSERT_NE(fallback->engine.table, nullptr);
  EXPECT_STREQ(fallback->engine.table->name, "@fourstroke.soundtable");
  EXPECT_EQ(fallback->engine.table->rows, 9);
  EXPECT_FLOAT_EQ(fallback->engine.minimum_rpm, 1200.0f);
  EXPECT_EQ(fallback->engine.bias_count, 3);
  EXPECT_EQ(fallback->engine.scale_count, 4);

  home.write("mine.braap", "minrpm 2345\n");
  EXPECT_FLOAT_EQ(sound(b, "@mine-alt1-x.png")->engine.minimum_rpm, 2345.0f);
  home.write("mine-alt1.braap", "minrpm 3456\n");
  EXPECT_FLOAT_EQ(sound(b, "@mine-alt1-x.png")->engine.minimum_rpm, 3456.0f);
  // Only the last path component loses its "-" parts.
  home.write("dir-x/y.braap", "minrpm 4567\n");
  EXPECT_FLOAT_EQ(sound(b, "@dir-x/y-z.png")->engine.minimum_rpm, 4567.0f);

  // A class without a default keeps the built-in block; so does no bike.
  EngineSound* none = sound(nullptr, nullptr);
  EXPECT_EQ(none->engine.table, snd_builtin_table(0));
  EXPECT_FLOAT_EQ(none->engine.pipe_gains[0], -0.85f / 16);
  BikeRecord* fifty = bike("rs50cr", 6000);
  EngineSound* f = sound(fifty, "@nothing.png");
  EXPECT_STREQ(f->engine.table->name, "@twostroke.soundtable");
}

TEST_F(SndTest, MalformedCharacterFilesKeepTheDefaults) {
  std::string lines =
      "minrpm\n"                        // no number: unchanged
      "minrpmx 5\n"                     // not the word
      "hightorque 7 # comment 9\n"
      "  lowtorque -1\n"
      "pipe\n"                          // every value defaulted
      "bias\n"                          // none read: [0]
      "scale 1 2 x 3\n"                // read up to the first that is no number
      "soundtable    \n"                // no name
      "soundtable @missing.soundtable\n"
      "garbage \x01\xff\n" + std::string(3000, 'x') + " minrpm 9\n";
  home.write("bad.braap", lines);
  BikeRecord* b = bike("crf250(2008)", 6000);
  int32_t from = message_ring.next;
  EngineSound* s = sound(b, "@bad.png");
  EXPECT_FLOAT_EQ(s->engine.minimum_rpm, 1000.0f);
  EXPECT_FLOAT_EQ(s->engine.high_torque, 7.0f);
  EXPECT_FLOAT_EQ(s->engine.low_torque, -1.0f);
  EXPECT_EQ(s->engine.pipe_delays[0], snd_builtin_block(SND_BLOCK_FOUR_STROKE)->pipe_delays[0]);
  EXPECT_EQ(s->engine.bias_count, 1);
  EXPECT_EQ(s->engine.bias[0], 0.0f);
  EXPECT_EQ(s->engine.scale_count, 2);
  EXPECT_EQ(s->engine.table, snd_builtin_table(0));
  EXPECT_NE(messages_since(from).find("Error reading '@missing.soundtable'"), std::string::npos);
  run(b, s, 5, 0, nullptr);

  std::string many = "scale";
  for (int i = 0; i < 150; i++) many += " 1";
  home.write("many.braap", many + "\n");
  EXPECT_EQ(sound(b, "@many.png")->engine.scale_count, SND_LIST_MAX);
}

TEST_F(SndTest, BrokenTablesAreDroppedWithTheirMessages) {
  std::string sample(64, '\x10');
  home.write("s.raw", sample);
  home.write("empty.raw", "");
  home.write("odd.raw", "\x01");
  struct Case {
    const char* text;
    const char* message;  // besides the table's own
  };
  const Case cases[] = {
      {"SOUNDTABEL 1 1\n0\n0\n-1 1 @s.raw\n", nullptr},
      {"SOUNDTABLE 0 1\n0\n-1 1 @s.raw\n", nullptr},
      {"SOUNDTABLE 100000 100000\n", nullptr},
      {"SOUNDTABLE 1 1\n0\n", nullptr},
      {"SOUNDTABLE 1 2\n0\n0 1\n-1 1 @s.raw\n3 x -1 1 @s.raw\n", "(0, 1) Bad remap entry"},
      {"SOUNDTABLE 1 1\n0\n0\n-5 -1 1 @s.raw\n", "(0, 0) Bad remap entry"},
      {"SOUNDTABLE 1 1\n0\n0\n2 1\n", "(0, 0) Bad remap entry"},
      {"SOUNDTABLE 1 1\n0\n0\n-1 1 @nope.raw\n", "(0, 0) Error reading '@nope.raw'"},
      {"SOUNDTABLE 1 1\n0\n0\n-1 1 @empty.raw\n", "(0, 0) Error reading '@empty.raw'"},
      {"SOUNDTABLE 1 1\n0\n0\n-1 1 @odd.raw\n", "(0, 0) Error reading '@odd.raw'"},
      {"SOUNDTABLE 2 1\n0 1\n0\n-1 1 @s.raw\n-1 0 @s.raw\n", "(1, 0) Error reading '@s.raw'"},
      {"SOUNDTABLE 1 1\n0\n0\n-1 1\n", "(0, 0) Error reading ''"},
  };
  BikeRecord* b = bike("crf250(2008)", 6000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = "t" + std::to_string(n++) + ".soundtable";
    home.write(name, c.text);
    home.write("t.braap", "soundtable @" + name + "\n");
    int32_t from = message_ring.next;
    EngineSound* s = sound(b, "@t.png");
    EXPECT_EQ(s->engine.table, snd_builtin_table(0));
    std::string got = messages_since(from);
    if (c.message) {
      EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
    EXPECT_NE(got.find("Error reading '@" + name + "'"), std::string::npos) << got;
  }
  // A good one with a remap list, reduced by the cycles, loaded once.
  home.write("good.soundtable", "SOUNDTABLE 1 1\n0\n0\n5 2 7 -1 4 @s.raw\n");
  home.write("t.braap", "soundtable @good.soundtable\n");
  EngineSound* s = sound(b, "@t.png");
  const SoundTable* t = s->engine.table;
  ASSERT_NE(t, snd_builtin_table(0));
  ASSERT_EQ(t->cells[0].remap_count, 3);
  EXPECT_EQ(t->cells[0].remap[0], 1);
  EXPECT_EQ(t->cells[0].remap[1], 2);
  EXPECT_EQ(t->cells[0].remap[2], 3);
  EXPECT_EQ(t->cells[0].count, 32);
  EXPECT_FLOAT_EQ(t->cells[0].samples[0], (float)0x1010 / 32768.0f);
  EXPECT_EQ(sound(b, "@t.png")->engine.table, t);
  run(b, s, 5, 0, nullptr);
}

TEST_F(SndTest, NoAudioMeansNoVoiceAndNothingFed) {
  tova_audio_close(main_audio);
  main_audio = nullptr;
  BikeRecord* b = bike("crf250(2008)", 6000);
  EngineSound* s = sound(b, nullptr);
  EXPECT_EQ(s->voice, nullptr);
  rider_slots.bike[0] = b;
  rider_slots.sound[0] = s;
  snd_engine_feed(1.0f);
  snd_engine_synthesize(b, s, 1.0f);
  EXPECT_EQ(s->write_index, 11025);
  rider_slots.bike[0] = nullptr;
  rider_slots.sound[0] = nullptr;
}

TEST_F(SndTest, VoicesGoWithTheirBikes) {
  for (int m = 0; m < 3; m++) {
    BikeRecord* b = bike_create("kx125", m, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    rider_slots.bike[m] = b;
    rider_slots.sound[m] = snd_engine_new(b, nullptr);
    ASSERT_NE(rider_slots.sound[m]->voice, nullptr);
  }
  snd_engine_feed(snd_frame_gain(0, 0, 0, 1, 10.0));
  tova_audio_update(main_audio);
  // Setting a sound up again replaces its voice rather than leaking it.
  snd_engine_setup(rider_slots.sound[1], rider_slots.bike[1], nullptr);
  session_free_bikes();
  for (int m = 0; m < RIDER_SLOTS; m++) EXPECT_EQ(rider_slots.sound[m], nullptr);
  // The mixer no longer reaches the freed voices.
  tova_audio_update(main_audio);
}

TEST_F(SndTest, OnlineSomeBikesGoUnheard) {
  struct Case {
    int32_t kind, viewed, race, client, last_state;  // last_state: ticks before now
    bool heard;
  };
  const Case cases[] = {
      {RIDER_OWN, 1, NO_SLOT, 0, 0, false},  // a spectator's own bike, not viewed
      {RIDER_OWN, 0, NO_SLOT, 0, 0, true},
      {RIDER_OWN, 1, 3, 0, 0, true},          // racing
      {RIDER_REMOTE, 0, 3, 1, 128, false},    // a second without news
      {RIDER_REMOTE, 0, 3, 1, 127, true},
      {RIDER_REMOTE, 0, 3, 0, 500, true},     // the client's own slot
      {RIDER_REMOTE, 0, 3, NO_SLOT, 500, true},
  };
  home.write("plain.braap", PLAIN_FOUR);
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    drop();
    BikeRecord* a = bike("crf250(2008)", 6000);
    BikeRecord* b = bike("crf250(2008)", 6000);
    rider_slots.bike[0] = a;
    rider_slots.bike[1] = b;
    rider_slots.kind[0] = c.kind;
    rider_slots.kind[1] = RIDER_REMOTE;
    EngineSound* s = sound(a, "@plain.png");
    rider_slots.sound[0] = s;
    race_mode.connected = 1;
    viewed_slot = c.viewed;
    race_mode.race_slot = c.race;
    race_mode.client_slot = c.client;
    track.layout.tick_counter = 10000;
    race_mode.last_state_tick[0] = 10000 - c.last_state;
    snd_engine_feed(1.0f);
    EXPECT_EQ(s->voice->volume, c.heard ? 32767 : 0);
    race_mode.connected = 0;
    race_mode.race_slot = race_mode.client_slot = NO_SLOT;
    track.layout.tick_counter = 0;
    viewed_slot = 0;
    for (int m = 0; m < 2; m++) {
      rider_slots.bike[m] = nullptr;
      rider_slots.sound[m] = nullptr;
      rider_slots.kind[m] = RIDER_REMOTE;
    }
  }
}

TEST(SndGain, FrameGainFollowsPauseEditorAndMenu) {
  EXPECT_FLOAT_EQ(snd_frame_gain(0, 0, 0, 1, 10.0), 1.0f);
  EXPECT_FLOAT_EQ(snd_frame_gain(0, 0, 0, 0, 5.0), 0.5f);
  EXPECT_FLOAT_EQ(snd_frame_gain(1, 0, 0, 0, 10.0), 0.0f);
  EXPECT_FLOAT_EQ(snd_frame_gain(0, 1, 0, 0, 10.0), 0.0f);
  EXPECT_FLOAT_EQ(snd_frame_gain(0, 0, 1, 1, 10.0), 0.0f);
  EXPECT_FLOAT_EQ(snd_frame_gain(0, 0, 1, 0, 10.0), 0.25f);
}

}  // namespace
