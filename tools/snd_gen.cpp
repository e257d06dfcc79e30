// Makes the engine sound data: a four-stroke and a two-stroke SOUNDTABLE of
// synthesised single-cylinder engine cycles by rpm and load (raw 16-bit
// samples), and the class default character files that name them.
//
//   brakkan_snd_gen OUT_DIR
//
// Every cycle is a firing pulse ringing at a few exhaust resonances, the
// cycle's own harmonics and some filtered noise, from fixed seeds, so that
// every run writes the same bytes. Each cell is levelled as the game will
// play it: through the pipe of every character file that names its table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;
constexpr int CYCLES_PER_SAMPLE = 4;
const double ROW_RPM[] = {1500, 3000, 4500, 6000, 7500, 9000, 10500, 12000, 13500};
const double COLUMN_LOAD[] = {0.0, 0.5, 1.0};
constexpr int ROWS = sizeof ROW_RPM / sizeof ROW_RPM[0];
constexpr int COLUMNS = sizeof COLUMN_LOAD / sizeof COLUMN_LOAD[0];

struct Random {
  uint64_t state;
  // xorshift64*, uniform in -1..1.
  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    uint64_t v = state * 2685821657736338717ull;
    return (double)(v >> 11) / (double)(1ull << 52) - 1.0;
  }
};

struct Engine {
  const char* name;         // table and sample file stem
  double cycles_per_rev;    // 0.5 four-stroke, 1.0 two-stroke
  double resonance[3];      // Hz, exhaust and body
  double decay;             // s, of the firing pulse
  double harmonic_weight;   // of the cycle's own harmonics
  double noise;             // of the filtered noise
};

const Engine ENGINES[2] = {
    {"fourstroke", 0.5, {180.0, 420.0, 950.0}, 0.0045, 0.30, 0.05},
    {"twostroke", 1.0, {260.0, 610.0, 1500.0}, 0.0028, 0.18, 0.10},
};

bool write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "brakkan_snd_gen: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = fwrite(data, 1, size, f) == size;
  ok = fclose(f) == 0 && ok;
  if (!ok) fprintf(stderr, "brakkan_snd_gen: error writing %s\n", path.c_str());
  return ok;
}

bool write_text(const std::string& path, const std::string& text) { return write_file(path, text.data(), text.size()); }

struct Character {
  const char* file;
  const char* table;
  double pipe_length, pipe_spread, pipe_gain;  // feet, feet, total
  float minrpm, lowtorque, hightorque;
  const char* bias;
  const char* scale;
};

// The pipes ring softly: a strong reflection (a total gain near -0.85)
// makes resonances that lift some rpm bands several times over the rest, and
// an engine loud enough elsewhere then clips its own 8-bit voice there. Load
// 0 is no torque (a closed throttle, the limiter); the high torque is what
// the class still makes at open throttle near its top rpm, so that the whole
// band at open throttle plays the full-load cells.
const Character CHARACTERS[] = {
    {"default50.braap", "@twostroke.soundtable", 1.2, 0.25, -0.14, 1800, 0.0f, 4.2f, "0 40 -30 10", "1 1.01 0.99"},
    {"default125.braap", "@twostroke.soundtable", 1.75, 0.3, -0.15, 1500, 0.0f, 10.0f, "0 60 -40 20 -20",
     "1 1.01 0.995 1.005"},
    {"default250.braap", "@twostroke.soundtable", 2.25, 0.4, -0.15, 1300, 0.0f, 19.0f, "0 50 -50 30",
     "1 1.008 0.992"},
    {"default250f.braap", "@fourstroke.soundtable", 5.0, 0.9182072, -0.17, 1200, 0.0f, 11.0f, "0 25 -15",
     "1 1.004 0.997 1.002"},
    {"default450f.braap", "@fourstroke.soundtable", 5.5, 1.05, -0.17, 1000, 0.0f, 20.0f, "0 30 -20 10",
     "1 1.005 0.996"},
};

// The peak and RMS of a cell's cycles played in their table order at their
// own rate through the character's pipe (the game's 16 taps, each a sixteenth
// of the gain, delays from the full length down by the spread), once the
// reflections have built up.
void through_pipe(const std::vector<double>& wave, int cycle_length, bool remapped, const Character& c, double* peak,
                  double* rms) {
  int delays[16];
  const float spread = (float)std::min(c.pipe_length, c.pipe_spread);
  for (int i = 0; i < 16; i++) {
    float t = (float)i;
    float length = (float)c.pipe_length - spread * (t + t * t / 225.0f) / 16.0f;
    delays[i] = (int)(2.0f * (float)RATE * length / 1140.63f);
  }
  const float gain = (float)c.pipe_gain / 16.0f;
  const int plain[] = {0, 1, 2, 3}, shuffled[] = {0, 2, 1, 3, 1};
  const int* order = remapped ? shuffled : plain;
  const int turns = remapped ? 5 : 4;
  const int total = (int)RATE * 2;
  std::vector<float> y((size_t)total, 0.0f);
  double top = 0.0, power = 0.0;
  int counted = 0;
  // The game starts with the counter's first step, so cycle 1 comes first.
  for (int n = 0, k = 1; n < total; k++) {
    const double* cycle = &wave[(size_t)order[k % turns] * (size_t)cycle_length];
    for (int i = 0; i < cycle_length && n < total; i++, n++) {
      float out = (float)cycle[i];
      for (int d : delays)
        if (n >= d) out += gain * y[(size_t)(n - d)];
      y[(size_t)n] = out;
      if (n < total / 2) continue;
      top = std::max(top, (double)std::fabs(out));
      power += (double)out * out;
      counted++;
    }
  }
  *peak = top;
  *rms = std::sqrt(power / (double)counted);
}

// CYCLES_PER_SAMPLE cycles of the engine at rpm and load, each a little
// different, as 16-bit little-endian samples.
std::vector<uint8_t> make_cell(const Engine& e, int engine_index, int row, int column) {
  double rpm = ROW_RPM[row], load = COLUMN_LOAD[column];
  int cycle_length = (int)std::lround(RATE * 60.0 / (rpm * e.cycles_per_rev));
  Random rng{0x9E3779B97F4A7C15ull ^ ((uint64_t)(engine_index * 64 + row * 8 + column + 1) * 0x100000001B3ull)};
  for (int i = 0; i < 8; i++) rng.next();
  std::vector<double> wave((size_t)cycle_length * CYCLES_PER_SAMPLE);
  double amplitude = 0.30 + 0.55 * load;
  double lowpass = 0.0;
  // The cycle's harmonics keep one phase per engine in every cell and cycle,
  // so that cycles joined end to end, from any cells, do not click; the
  // firing pulse of each of the cycles too, so that two rows blended at an
  // rpm between them add up instead of partly cancelling.
  Random engine_rng{0xC2B2AE3D27D4EB4Full + (uint64_t)engine_index};
  double harmonic_phase[6];
  for (double& p : harmonic_phase) p = engine_rng.next() * PI;
  for (int c = 0; c < CYCLES_PER_SAMPLE; c++) {
    Random cycle_rng{0xD6E8FEB86659FD93ull ^ ((uint64_t)(engine_index * 16 + c + 1) * 0x100000001B3ull)};
    for (int i = 0; i < 8; i++) cycle_rng.next();
    double strength = amplitude * (1.0 + 0.08 * cycle_rng.next());
    double phase[3] = {cycle_rng.next() * PI, cycle_rng.next() * PI, cycle_rng.next() * PI};
    for (int i = 0; i < cycle_length; i++) {
      double t = (double)i / RATE;
      double x = (double)i / (double)cycle_length;
      double pulse = 0.0;
      for (int k = 0; k < 3; k++)
        pulse += std::sin(2.0 * PI * e.resonance[k] * t + phase[k]) / (double)(k + 1);
      // The pulse dies away before the next firing; the tail tapers to 0.
      double envelope = std::exp(-t / e.decay) * (1.0 - std::exp(-t / 0.0004));
      double taper = x > 0.9 ? 0.5 + 0.5 * std::cos((x - 0.9) / 0.1 * PI) : 1.0;
      double harmonics = 0.0;
      for (int h = 1; h <= 6; h++) harmonics += std::sin(2.0 * PI * h * x + harmonic_phase[h - 1]) / (double)h;
      lowpass += 0.2 * (rng.next() - lowpass);
      double noise = lowpass * (0.4 + 0.6 * envelope);
      double v = strength * pulse * envelope * taper +
                 amplitude * e.harmonic_weight * harmonics * (0.5 + 0.5 * load) + e.noise * (0.5 + load) * noise;
      wave[(size_t)c * cycle_length + (size_t)i] = v;
    }
  }
  // Shape: brought to unit RMS and saturated, so that the firing pulses are
  // dense rather than peaky (a low crest factor: loud for its peak).
  double power = 0.0;
  for (double v : wave) power += v * v;
  const double rms = std::sqrt(power / (double)wave.size());
  for (double& v : wave) v = std::tanh(2.5 * (rms > 0.0 ? v / rms : 0.0));
  // Level, as heard through the pipe of every character that plays the
  // table: full load at an RMS of 0.58 of full scale (an engine clearly
  // heard at the default volume, where the mixer gives a centred voice 15/32
  // a side), no load 12 dB under it, half load only a little over that (the
  // mixer adds the 16 loudest sides, so every engine's part-throttle noise
  // takes headroom from the pack), and the peaks at most 0.87 (-1.2 dBFS).
  // And the cell's own peak at most 1 - |pipe gain|: the pipe's reflections
  // then cannot carry the sum past full scale, so the voice's 8-bit
  // conversion never clamps, at any rpm, load or blend of cells (the four
  // players' gains add up to 1).
  const double target = 0.15 + 0.43 * load * load * load;
  double loudest = 0.0, highest = 0.0, strongest_pipe = 0.0;
  for (const Character& ch : CHARACTERS) {
    if (std::string(ch.table) != std::string("@") + e.name + ".soundtable") continue;
    double p = 0.0, r = 0.0;
    through_pipe(wave, cycle_length, engine_index == 1, ch, &p, &r);
    highest = std::max(highest, p);
    loudest = std::max(loudest, r);
    strongest_pipe = std::max(strongest_pipe, std::fabs(ch.pipe_gain));
  }
  double own_peak = 0.0;
  for (double v : wave) own_peak = std::max(own_peak, std::fabs(v));
  double scale = loudest > 0.0 ? target / loudest : 0.0;
  if (highest > 0.0) scale = std::min(scale, 0.87 / highest);
  if (own_peak > 0.0) scale = std::min(scale, (1.0 - strongest_pipe) * 0.995 / own_peak);
  for (double& v : wave) v *= scale;
  std::vector<uint8_t> bytes(wave.size() * 2);
  for (size_t i = 0; i < wave.size(); i++) {
    long s = std::lround(wave[i] * 32767.0);
    s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
    uint16_t u = (uint16_t)(int16_t)s;
    bytes[2 * i] = (uint8_t)(u & 0xFF);
    bytes[2 * i + 1] = (uint8_t)(u >> 8);
  }
  return bytes;
}

bool make_table(const std::string& out, int engine_index) {
  const Engine& e = ENGINES[engine_index];
  std::string table = "SOUNDTABLE " + std::to_string(ROWS) + " " + std::to_string(COLUMNS) + "\n";
  char number[64];
  for (double r : ROW_RPM) {
    snprintf(number, sizeof number, "%.1f ", r);
    table += number;
  }
  table += "\n";
  for (double l : COLUMN_LOAD) {
    snprintf(number, sizeof number, "%.2f ", l);
    table += number;
  }
  table += "\n";
  for (int r = 0; r < ROWS; r++) {
    for (int c = 0; c < COLUMNS; c++) {
      std::string sample = std::string("sound/") + e.name + "_r" + std::to_string(r) + "_c" + std::to_string(c) + ".raw";
      std::vector<uint8_t> bytes = make_cell(e, engine_index, r, c);
      if (!write_file(out + "/" + sample, bytes.data(), bytes.size())) return false;
      // The two-stroke plays its cycles out of order, the less regular beat.
      table += engine_index == 1 ? "0 2 1 3 1 -1 " : "-1 ";
      table += std::to_string(CYCLES_PER_SAMPLE) + " @" + sample + "\n";
    }
  }
  return write_text(out + "/" + e.name + ".soundtable", table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: brakkan_snd_gen OUT_DIR\n");
    return 2;
  }
  std::string out = argv[1];
  for (int e = 0; e < 2; e++)
    if (!make_table(out, e)) return 1;
  for (const Character& c : CHARACTERS) {
    char text[1024];
    snprintf(text, sizeof text,
             "# engine character\n"
             "soundtable %s\n"
             "pipe %.7g %.7g %.7g 0 15\n"
             "minrpm %.1f\n"
             "lowtorque %.2f\n"
             "hightorque %.2f\n"
             "bias %s\n"
             "scale %s\n",
             c.table, c.pipe_length, c.pipe_spread, c.pipe_gain, (double)c.minrpm, (double)c.lowtorque, (double)c.hightorque, c.bias, c.scale);
    if (!write_text(out + "/" + c.file, text)) return 1;
  }
  return 0;
}
