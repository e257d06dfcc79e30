// Sound tables: recorded engine cycles by rpm and load, read from SOUNDTABLE
// files with their raw sample files, and the two built-in tables and three
// engine blocks that bikes without a character file use. Everything loaded
// stays for the rest of the run, shared by every bike that names it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/vfs.h"
#include "shell/snd.h"

namespace {

// Hands out engine sound tables and blocks by name or kind, building or loading them on first
// demand. snd_table_get tries the built-in pair, then the loaded list, and only then has
// table_load parse a file, which fetches its recordings through sample_get. Cells borrow their
// sample pointers from the sample list or the static cycles, so table_free leaves samples alone
// and snd_free_tables frees them separately. All of this state sits in the one static struct snd,
// which starts zeroed, meaning nothing built or loaded.
constexpr int32_t TABLE_CELLS_MAX = 4096;
// Player positions are 22.10 fixed point, so a sample holds at most 2^22.
constexpr int32_t SAMPLE_COUNT_MAX = (1 << 22) - 1;
// Sample files are read through the same read_whole, so this limit holds for them too.
constexpr int32_t TABLE_FILE_MAX = 1 << 24;  // bytes of a SOUNDTABLE file
constexpr int32_t DEFAULT_CYCLE = 1024;
constexpr float PI = 3.14159265358979f;

struct SampleFile {
  char* name;
  float* samples;
  int32_t count;
  SampleFile* next;
};

struct {
  SoundTable* tables;
  SampleFile* samples;
  bool builtin_ready;
  // Column 0 is the same wave as column 1 at a quarter of its height.
  float cycles[2][2][DEFAULT_CYCLE];  // [two-stroke][load column]
  SoundTableCell cells[2][2];
  SoundTable builtin[2];
  EngineBlock blocks[3];
} snd;

char* copy_text(const char* text) {
  size_t n = strlen(text) + 1;
  char* p = (char*)malloc(n);
  if (p) memcpy(p, text, n);
  return p;
}

void build_builtin(void) {
  for (int32_t i = 0; i < DEFAULT_CYCLE; i++) {
    // Dividing by 1023 makes x run from 0 to exactly 1 over the cycle.
    float x = (float)i / (float)(DEFAULT_CYCLE - 1);
    // Rectified sine humps, shifted and halved to lie between -0.25 and 0.25 over the whole cycle.
    float four = 0.5f * (fabsf(sinf(3.0f * PI * x + 0.5246f)) - 0.5f);
    float two = 0.0f;
    // The burst lives in the first quarter of the cycle and fades linearly to zero at x = 0.25:
    // two sine periods for the four-stroke, one for the two-stroke, which is silent afterwards.
    if (x < 0.25f) {
      four += sinf(16.0f * PI * x) * (1.0f - 4.0f * x);
      two = sinf(8.0f * PI * x) * (1.0f - 4.0f * x);
    }
    snd.cycles[0][0][i] = four * 0.25f;
    snd.cycles[0][1][i] = four;
    snd.cycles[1][0][i] = two * 0.25f;
    snd.cycles[1][1][i] = two;
  }
  static const char* const names[2] = {"default_four_stroke", "default_two_stroke"};
  for (int t = 0; t < 2; t++) {
    for (int c = 0; c < 2; c++) {
      SoundTableCell& cell = snd.cells[t][c];
      cell.samples = snd.cycles[t][c];
      cell.count = DEFAULT_CYCLE;
      cell.cycles = 1;
      cell.remap = nullptr;
      cell.remap_count = 0;
      cell.row_key = 0.0f;
      cell.column_key = (float)c;
    }
    SoundTable& table = snd.builtin[t];
    // The name is a string literal, which is fine because built-in tables are never linked into
    // snd.tables and so never reach table_free.
    table.name = const_cast<char*>(names[t]);
    table.rows = 1;
    table.columns = 2;
    table.cells = snd.cells[t];
    table.next = nullptr;
  }

  EngineBlock& four = snd.blocks[SND_BLOCK_FOUR_STROKE];
  memset(&four, 0, sizeof four);
  four.table = &snd.builtin[0];
  // A four-stroke cycle takes two turns of the crank, a two-stroke cycle one.
  four.cycles_per_revolution = 0.5f;
  four.low_torque = -2.5f;
  four.high_torque = 2.5f;
  four.minimum_rpm = 1000.0f;
  snd_pipe_setup(&four, 5.0f, 0.9182072f, -0.85f, 0, 15);
  four.bias[0] = 0.0f;
  four.scale[0] = 1.0f;
  four.bias_count = four.scale_count = 1;

  EngineBlock& two = snd.blocks[SND_BLOCK_TWO_STROKE];
  // Copied only once the four-stroke block is complete, so minimum rpm, bias and scale carry over
  // and just the differing fields are set below.
  two = four;
  two.table = &snd.builtin[1];
  two.cycles_per_revolution = 1.0f;
  two.low_torque = -3.5f;
  two.high_torque = 3.5f;
  snd_pipe_setup(&two, 1.75f, 0.3f, -0.75f, 0, 15);

  snd.blocks[SND_BLOCK_50CC] = two;
  snd.blocks[SND_BLOCK_50CC].high_torque = 1.5f;
  snd.builtin_ready = true;
}

// Whitespace-separated words of a file read whole.
struct Words {
  char* text;
  char* at;
};

// On success the caller owns the buffer and must free it; on failure neither output is written.
bool read_whole(const char* name, char** text, int32_t* length) {
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return false;
  int32_t size = 0, capacity = 0;
  char* data = nullptr;
  bool ok = true;
  for (;;) {
    // At least 64 KiB is kept free for each read. The buffer starts at 128 KiB and doubles up to
    // TABLE_FILE_MAX; a file that leaves less than 64 KiB free at that size is refused.
    if (capacity - size < 65536) {
      if (capacity >= TABLE_FILE_MAX) {
        ok = false;
        break;
      }
      capacity = capacity ? capacity * 2 : 65536 * 2;
      // The extra byte is room for the zero that ends the text. If realloc fails, data still owns
      // the old block, which is freed after the loop.
      char* grown = (char*)realloc(data, (size_t)capacity + 1);
      if (!grown) {
        ok = false;
        break;
      }
      data = grown;
    }
    int got = vfs_read(f, data + size, capacity - size);
    if (got <= 0) break;
    size += got;
  }
  vfs_close(f);
  if (!ok) {
    free(data);
    return false;
  }
  if (!data) data = (char*)malloc(1);
  if (!data) return false;
  data[size] = 0;
  *text = data;
  *length = size;
  return true;
}

// The next word, null at the end of the text.
const char* next_word(Words* w) {
  char* p = w->at;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  if (!*p) {
    w->at = p;
    return nullptr;
  }
  char* start = p;
  while (*p && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) p++;
  // Overwrites the separator with a zero, so words are pieces of the buffer itself and last only
  // as long as it does. At the end of the text the cursor stays on the final zero, and later calls
  // return null again.
  if (*p) *p++ = 0;
  w->at = p;
  return start;
}

bool word_int(const char* word, int32_t* out) {
  // Accepting null lets callers nest next_word directly, so running out of text counts as a bad
  // number.
  if (!word) return false;
  char* end;
  errno = 0;
  long v = strtol(word, &end, 10);
  // The whole word must be a number, so "12x" fails. errno catches what overflows long, and the
  // comparisons what fits a 64-bit long but not 32 bits.
  if (end == word || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int32_t)v;
  return true;
}

bool word_float(const char* word, float* out) {
  if (!word) return false;
  char* end;
  float v = strtof(word, &end);
  // The finite test refuses "inf" and "nan", which strtof accepts, and overflow, which it returns
  // as infinity.
  if (end == word || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Raw 16-bit little-endian signed mono, loaded once per name.
const SampleFile* sample_get(const char* name) {
  for (SampleFile* s = snd.samples; s; s = s->next)
    if (strcmp(s->name, name) == 0) return s;
  char* bytes;
  int32_t length;
  if (!read_whole(name, &bytes, &length)) return nullptr;
  int32_t count = length / 2;  // an odd last byte is no sample
  if (count <= 0 || count > SAMPLE_COUNT_MAX) {
    free(bytes);
    return nullptr;
  }
  SampleFile* s = (SampleFile*)calloc(1, sizeof(SampleFile));
  float* samples = (float*)malloc(sizeof(float) * (size_t)count);
  char* copy = copy_text(name);
  if (!s || !samples || !copy) {
    free(s);
    free(samples);
    free(copy);
    free(bytes);
    return nullptr;
  }
  const uint8_t* b = (const uint8_t*)bytes;
  for (int32_t i = 0; i < count; i++) {
    // The low byte comes first: bytes 00 40 make 16384, which scales to 0.5, and 00 80 make
    // -32768, which scales to -1.
    int16_t v = (int16_t)(uint16_t)(b[2 * i] | (b[2 * i + 1] << 8));
    samples[i] = (float)v / 32768.0f;
  }
  free(bytes);
  s->name = copy;
  s->samples = samples;
  s->count = count;
  // Linked only when complete. The sample stays listed even if the table that asked for it later
  // fails to load.
  s->next = snd.samples;
  snd.samples = s;
  return s;
}

void table_free(SoundTable* t) {
  if (!t) return;
  // Also takes half-built tables: the cells come zeroed from calloc, so a remap list not yet read
  // is null and free ignores it.
  if (t->cells)
    for (int32_t i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
  free(t->cells);
  free(t->name);
  free(t);
}

// Reads the remap list of one cell, ended by -1; false on a bad entry.
bool read_remap(Words* w, SoundTableCell* cell) {
  int32_t capacity = 0;
  for (;;) {
    int32_t v;
    if (!word_int(next_word(w), &v) || v < -1) return false;
    if (v == -1) return true;
    if (cell->remap_count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      // Capacity doubles from 8, so the largest list allowed is 2^21 entries, and the byte count
      // stays far from overflow.
      if (capacity > SAMPLE_COUNT_MAX) return false;
      int32_t* grown = (int32_t*)realloc(cell->remap, sizeof(int32_t) * (size_t)capacity);
      // The entries read so far still belong to the cell and are released by table_free.
      if (!grown) return false;
      cell->remap = grown;
    }
    cell->remap[cell->remap_count++] = v;
  }
}

void table_error(const char* name) {
  con_printf("Error reading '%.512s'\n", name);
}

// The file holds the magic word, row and column counts, the row keys, the column keys, then the
// cells row by row, each as a remap list, a cycle count and a sample name. Once ok turns false the
// remaining steps are skipped and everything falls through to the shared cleanup.
SoundTable* table_load(const char* name) {
  char* text;
  int32_t length;
  if (!read_whole(name, &text, &length)) {
    table_error(name);
    return nullptr;
  }
  Words w = {text, text};
  SoundTable* t = (SoundTable*)calloc(1, sizeof(SoundTable));
  bool ok = t != nullptr;
  int32_t rows = 0, columns = 0;
  const char* magic = next_word(&w);
  ok = ok && magic && strcmp(magic, "SOUNDTABLE") == 0 && word_int(next_word(&w), &rows) &&
       word_int(next_word(&w), &columns);
  // A table needs a cell to play, and a count that fits what it allocates.
  ok = ok && rows >= 1 && columns >= 1 && rows <= TABLE_CELLS_MAX && columns <= TABLE_CELLS_MAX / rows;
  if (ok) {
    t->rows = rows;
    t->columns = columns;
    t->cells = (SoundTableCell*)calloc((size_t)rows * (size_t)columns, sizeof(SoundTableCell));
    ok = t->cells != nullptr;
  }
  // One array holds the row keys followed by the column keys: with 2 rows and 3 columns, the first
  // column key is at index 2.
  float* row_keys = ok ? (float*)malloc(sizeof(float) * (size_t)(rows + columns)) : nullptr;
  ok = ok && row_keys;
  for (int32_t i = 0; ok && i < rows + columns; i++) ok = word_float(next_word(&w), &row_keys[i]);
  for (int32_t r = 0; ok && r < rows; r++) {
    for (int32_t c = 0; ok && c < columns; c++) {
      SoundTableCell& cell = t->cells[r * columns + c];
      cell.row_key = row_keys[r];
      cell.column_key = row_keys[rows + c];
      if (!read_remap(&w, &cell)) {
        con_printf("(%d, %d) Bad remap entry\n", (int)r, (int)c);
        ok = false;
        break;
      }
      float cycles = 0.0f;
      const char* cycle_word = next_word(&w);
      const char* sample_name = next_word(&w);
      const SampleFile* s = nullptr;
      // A cell of no whole cycle has nothing to play per engine cycle.
      bool cycle_ok = word_float(cycle_word, &cycles) && cycles >= 1.0f && cycles <= (float)SAMPLE_COUNT_MAX &&
                      sample_name && strlen(sample_name) <= 1023;
      if (cycle_ok) s = sample_get(sample_name);
      if (!s) {
        con_printf("(%d, %d) Error reading '%.512s'\n", (int)r, (int)c, sample_name ? sample_name : "");
        ok = false;
        break;
      }
      // A fraction is dropped, so 2.7 becomes 2; the check above guarantees at least 1, which the
      // remainder below needs.
      cell.cycles = (int32_t)cycles;
      // Wraps entries into 0 to cycles - 1, as 6 becomes 2 with 4 cycles. It waits until here
      // because the cycle count follows the list in the file.
      for (int32_t k = 0; k < cell.remap_count; k++) cell.remap[k] %= cell.cycles;
      cell.samples = s->samples;
      cell.count = s->count;
    }
  }
  free(row_keys);
  // The words point into this text, so it can go only after the last cell is read.
  free(text);
  if (ok) ok = (t->name = copy_text(name)) != nullptr;
  if (!ok) {
    table_free(t);
    table_error(name);
    return nullptr;
  }
  return t;
}

}  // namespace

const SoundTable* snd_builtin_table(int two_stroke) {
  if (!snd.builtin_ready) build_builtin();
  return &snd.builtin[two_stroke ? 1 : 0];
}

const EngineBlock* snd_builtin_block(SndBlockKind kind) {
  if (!snd.builtin_ready) build_builtin();
  return &snd.blocks[kind];
}

const SoundTable* snd_table_get(const char* name) {
  if (!snd.builtin_ready) build_builtin();
  // Built-in names come first, so a file with one of those names is never opened.
  for (const SoundTable& b : snd.builtin)
    if (strcmp(b.name, name) == 0) return &b;
  for (SoundTable* t = snd.tables; t; t = t->next)
    if (strcmp(t->name, name) == 0) return t;
  SoundTable* t = table_load(name);
  // A failure is not remembered; the next request for the name reads the file again.
  if (!t) return nullptr;
  t->next = snd.tables;
  snd.tables = t;
  return t;
}

// Loaded tables handed out earlier dangle after this, so nothing may still be playing from them.
// Clearing the flag has the built-in data rebuilt in place on the next request.
void snd_free_tables(void) {
  while (SoundTable* t = snd.tables) {
    snd.tables = t->next;
    table_free(t);
  }
  while (SampleFile* s = snd.samples) {
    snd.samples = s->next;
    free(s->name);
    free(s->samples);
    free(s);
  }
  snd.builtin_ready = false;
}
