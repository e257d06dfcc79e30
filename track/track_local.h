// What only the track folder's own files share: whole-file reading and safe
// writing of track files, a text builder for the savers, line splitting, and
// the parsers behind the track and terrain loaders.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/tova.h"
#include "track/track.h"
#include "track/track_edit.h"

struct Rmd160Ctx;

// Largest track text file read (objects, gates, lighting, cameras, tiles).
enum { TRK_TEXT_MAX = 4 << 20 };

// The whole file of a data name as a new zero-terminated block (free()), its
// length in *length; null without a message when it does not open. A file
// longer than max_bytes prints "'%.900s' is too large" and gives null.
char* trk_file_read(const char* name, int32_t max_bytes, int32_t* length);
// Adds the plain contents of the data name to the digest in reads of up to
// 1024 bytes; 0 (and nothing added) when it does not open.
int trk_file_digest(Rmd160Ctx* ctx, const char* name);

// A growing text in memory for the savers.
struct TextOut {
  char* data;
  int32_t length;
  int32_t capacity;
};
void text_append(TextOut* out, const void* bytes, int32_t length);
void text_printf(TextOut* out, const char* format, ...) TOVA_PRINTF(2, 3);
void text_free(TextOut* out);

// Copies the next line of text (from *pos) into line like fgets: at most
// size - 1 bytes, stopping after a newline that stays in the line. 0 at the end.
int text_next_line(const char* text, int32_t length, int32_t* pos, char* line, int32_t size);

// A bounded copy of text from pos for one record's scanf: glibc's sscanf
// measures its whole input on every call, and no record is longer than this.
struct TextWindow {
  char data[4609];
};
const char* text_window(TextWindow* window, const char* text, int32_t length, int32_t pos);

// 1 when every value is finite (a NaN or infinity in a file counts as a value
// that does not convert).
int finite_all(const float* values, int32_t count);

// The drawing side's textures and models through trk_asset_hooks: 0 or null
// without it.
int32_t trk_texture(const char* name);
const char* trk_texture_name(int32_t texture);
PqModel* trk_model(const char* name);
const char* trk_model_name(const PqModel* model);
unsigned long trk_texture_memory(void);

// ---------------------------------------------------------------------------
// Parsers over a file's text, used by the readers and the tests.

// Reads "cameras" text into track.cameras and track.gate_cameras.
void trk_parse_cameras(const char* text, int32_t length);
// Reads "timing_gates" text into track.layout, adding the starting-gate statues.
void trk_parse_timing_gates(const char* text, int32_t length);
// The "timing_gates" text of the current layout.
void trk_format_timing_gates(TextOut* out);
// Readers of the object files' text.
void trk_parse_billboards(const char* text, int32_t length);
void trk_parse_statues(const char* text, int32_t length);
void trk_parse_flaggers(const char* text, int32_t length);
// The starter and lap boards as before a "flaggers" file (none, walk time 1 s).
void trk_reset_boards(void);

// Reads "tileinfo" text into the terrain's tile table (render method chosen).
void tile_parse_tileinfo(Terrain* terrain, const char* text, int32_t length);
// Reads "texturelist" text into the terrain's tile table.
void tile_parse_texturelist(Terrain* terrain, const char* text, int32_t length);

// Height-field header: exponent, spacing, height range, and the offset of the
// byte after it (the ':' of raw samples or whatever else follows). 0 when the
// header does not convert; the values are checked by terrain_check_header.
int terrain_parse_header(const char* text, int32_t length, int32_t* exponent, float* spacing,
                         float* min_height, float* max_height, int32_t* body);
// 1 when the header values make a terrain this program can hold.
int terrain_check_header(int32_t exponent, float spacing, float min_height, float max_height);

// Shape file reading through the virtual file system: the whole file, from
// malloc (free() it), null when it cannot be read.
char* shape_read_file(const char* name, int32_t* length, int32_t copy = 0);
