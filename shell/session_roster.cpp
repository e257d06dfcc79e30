// The computer riders' roster, its shuffle, the random gate drop and the
// rules that turn the 160 line-up codes into riders.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/rng.h"
#include "shell/demo.h"
#include "shell/session_local.h"

RosterRow roster[ROSTER_ROWS];
int32_t roster_order[ROSTER_ROWS];
const char* const line_file_names[LINE_FILES] = {"lines_novice", "lines_amateur", "lines_expert"};
int32_t line_file_index = -1;

namespace {

// Variant digits per row, riding gear, helmet, bike graphics, wheel graphics;
// '-' is the model's own skin.
const char* const roster_skin_digits[ROSTER_ROWS] = {
    "11--", "22--", "33--", "1-11", "1---", "21--", "32--", "1211", "13--", "21--",  // 20
    "3---", "1111", "12--", "23--", "31--", "1-11", "11--", "22--", "33--", "-1--",  // 30
    "11--", "22--", "33--", "----", "12--", "23--", "31--", "-1--", "13--", "21--",  // 40
    "32--", "----", "11--", "22--", "33--", "-1--", "12--", "23--", "31--", "----",  // 50
    "13--", "21--", "32--", "-1--", "11--", "22--", "33--", "----", "12--", "23--",  // 60
    "31--", "-1--", "13--", "21--", "32--", "----", "11--", "22--", "33--", "----",  // 70
    "1111", "2222", "1111", "2222", "1111", "1111", "2222", "1111", "2222", "1111",  // 80
    "1111", "2222", "1111", "2222", "1111", "1111", "2222", "1111", "2222", "1111",  // 90
};

struct ModelRun {
  const char* model;
  int count;
};

// Bike models of each block of twenty rows, in row order.
const ModelRun block_models[4][5] = {
    {{"kx125", 5}, {"yz125", 5}, {"cr125", 5}, {"rm125", 5}, {nullptr, 0}},
    {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 4}, {"yz250f", 5}, {"yz250f_se(2006)", 1}},
    {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 5}, {"yz250f", 4}, {"yz250f_se(2006)", 1}},
    {{"crf250", 5}, {"kx250f", 5}, {"yz250f", 5}, {"rmz250", 5}, {nullptr, 0}},
};
const char* const block_personalities[4] = {"bramble", "quill", "bramble", "sorrel"};

void build_roster(void) {
  if (roster[0].number) return;
  int row = 0;
  for (int b = 0; b < 4; b++) {
    for (const ModelRun& run : block_models[b]) {
      for (int k = 0; k < run.count; k++, row++) {
        RosterRow& r = roster[row];
        char text[64];
        snprintf(text, sizeof text, "%d", 20 + row);
        r.number = str_intern(text);
        r.personality = block_personalities[b];
        r.model = run.model;
        const char* stems[4] = {"rider_body", "rider_head", run.model, "wheels"};
        for (int s = 0; s < 4; s++) {
          char digit = roster_skin_digits[row][s];
          if (digit == '-') {
            r.skins[s] = nullptr;
            continue;
          }
          snprintf(text, sizeof text, "@%s-alt%c.png", stems[s], digit);
          r.skins[s] = str_intern(text);
        }
      }
    }
  }
}

// Searches the shuffled list from its last entry down to entry r + 1 for a
// row that matches, and swaps the first found into entry r.
void pull_forward(int32_t r, bool (*match)(const RosterRow& row, const void* ctx), const void* ctx) {
  for (int32_t i = ROSTER_ROWS - 1; i > r; i--) {
    if (!match(roster[roster_order[i]], ctx)) continue;
    int32_t t = roster_order[i];
    roster_order[i] = roster_order[r];
    roster_order[r] = t;
    return;
  }
}

bool model_has(const RosterRow& row, const void* ctx) { return strstr(row.model, (const char*)ctx) != nullptr; }
bool number_is(const RosterRow& row, const void* ctx) { return strcmp(row.number, (const char*)ctx) == 0; }

}  // namespace

void session_shuffle_roster(uint32_t seed) {
  build_roster();
  for (int32_t i = 0; i < ROSTER_ROWS; i++) roster_order[i] = i;
  rng_seed(seed);
  for (int32_t i = ROSTER_ROWS - 1; i >= 1; i--) {
    int32_t p = (int32_t)((rng_next() >> 16) % (uint32_t)i);
    int32_t t = roster_order[i];
    roster_order[i] = roster_order[p];
    roster_order[p] = t;
  }
}

int32_t session_random_gate_drop(void) {
  double u = (double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
  return (int32_t)((13.0 + 2.0 * u) * 128.0);  // 13 to 15 s in ticks of 1/128 s
}

void session_resolve_lineup(const int32_t codes_in[RIDER_SLOTS], LineupEntry out[RIDER_SLOTS], int32_t* viewed) {
  int32_t codes[RIDER_SLOTS];
  memcpy(codes, codes_in, sizeof codes);
  int32_t first = NO_SLOT;
  for (int32_t m = 0; m < RIDER_SLOTS && first == NO_SLOT; m++)
    if (codes[m] != 0) first = m;
  // No rider at all: the demo's riders, else a lone computer rider to watch.
  if (first == NO_SLOT) {
    if (demo_bike_count <= 0) codes[0] = 2;
    first = 0;
  }
  *viewed = first;
  bool player_seen = false;
  for (int32_t m = 0; m < RIDER_SLOTS; m++) {
    if (codes[m] != 1) continue;
    if (player_seen) {
      codes[m] = 0;
    } else {
      player_seen = true;
      *viewed = m;
    }
  }

  int32_t r = 0, n = 0;
  for (int32_t m = 0; m < RIDER_SLOTS; m++) {
    LineupEntry& e = out[m];
    e = LineupEntry{RIDER_REMOTE, -1, 0, -1};
    int32_t code = codes[m];
    char number[16];
    if (code == 1) {
      e.kind = RIDER_OWN;
      e.player = 1;
      continue;
    }
    if (code == 3) pull_forward(r, model_has, "125");
    else if (code == 4) pull_forward(r, model_has, "250");
    else if (code >= 1000) {
      snprintf(number, sizeof number, "%d", code - 1000);
      pull_forward(r, number_is, number);
    } else if (code != 2) {
      // 5 and unknown codes: no network rider offline.
      if (code == 0 && n < demo_bike_count) e.demo = n++;
      continue;
    }
    // More computer riders than the roster holds: the slot stays empty.
    if (r >= ROSTER_ROWS) continue;
    e.kind = RIDER_COMPUTER;
    e.roster = roster_order[r++];
  }
}
