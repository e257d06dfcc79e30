// Whole-file reads and safe writes (with backups) of track files, the savers'
// text builder and the line splitter that the track readers share.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/con.h"
#include "core/mem.h"
#include "core/rmd160.h"
#include "core/vfs.h"
#include "track/track_local.h"


// Reads whole track files into zero-terminated heap buffers, writes them back through the virtual
// file system and gathers the text that the savers produce. Paths take the form @folder/file.
// Readers then step through the text line by line or copy a bounded piece of it into a window for
// sscanf. A buffer from the reader belongs to the caller, while a text builder starts zeroed and
// is released with text_free.
int trk_file_name(char* out, int32_t size, const char* folder, const char* file) {
  int n = snprintf(out, (size_t)size, "@%s/%s", folder, file);
  return n > 0 && n < size;
}

// Gives null both for a file that can't be opened and for one above max_bytes; an empty file gives
// a valid buffer with length 0.
char* trk_file_read(const char* name, int32_t max_bytes, int32_t* length) {
  *length = 0;
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return nullptr;
  int32_t capacity = 65536, used = 0;
  char* data = (char*)mem_xmalloc((size_t)capacity + 1);
  for (;;) {
    if (used == capacity) {
      // The buffer may grow to max_bytes + 1, so that one byte too many proves the file too large.
      // With a limit of 100000 it goes from 65536 to 100001.
      if (capacity > max_bytes) break;
      int64_t grown = (int64_t)capacity * 2;
      if (grown > (int64_t)max_bytes + 1) grown = (int64_t)max_bytes + 1;
      char* bigger = (char*)realloc(data, (size_t)grown + 1);
      if (!bigger) mem_out_of_memory();
      data = bigger;
      capacity = (int32_t)grown;
    }
    int32_t got = vfs_read(f, data + used, capacity - used);
    if (got <= 0) break;
    used += got;
  }
  vfs_close(f);
  if (used > max_bytes) {
    con_printf("'%.900s' is too large", name);
    free(data);
    return nullptr;
  }
  data[used] = 0;
  *length = used;
  return data;
}

int trk_file_write(const char* name, const void* bytes, int32_t length) {
  return vfs_save_bytes(name, bytes, length, TRK_BACKUPS);
}

int trk_file_digest(Rmd160Ctx* ctx, const char* name) {
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return 0;
  unsigned char buffer[1024];
  int32_t got;
  while ((got = vfs_read(f, buffer, sizeof buffer)) > 0) rmd160_update(ctx, buffer, got);
  vfs_close(f);
  return 1;
}

void text_append(TextOut* out, const void* bytes, int32_t length) {
  // The extra byte is for the terminator. Capacity doubles from 4096, so a first append of 5000
  // bytes allocates 8192.
  if (out->length + length + 1 > out->capacity) {
    int32_t capacity = out->capacity ? out->capacity : 4096;
    while (capacity < out->length + length + 1) capacity *= 2;
    char* grown = (char*)realloc(out->data, (size_t)capacity);
    if (!grown) mem_out_of_memory();
    out->data = grown;
    out->capacity = capacity;
  }
  memcpy(out->data + out->length, bytes, (size_t)length);
  out->length += length;
  out->data[out->length] = 0;
}

void text_printf(TextOut* out, const char* format, ...) {
  char line[2300];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not what it stored, so one call adds at most 2299
  // characters.
  if (n >= (int)sizeof line) n = (int)sizeof line - 1;
  text_append(out, line, n);
}

void text_free(TextOut* out) {
  free(out->data);
  out->data = nullptr;
  out->length = out->capacity = 0;
}

// The newline stays in the line. A line longer than size - 1 comes out in pieces over several
// calls.
int text_next_line(const char* text, int32_t length, int32_t* pos, char* line, int32_t size) {
  int32_t p = *pos;
  if (p >= length || size < 2) return 0;
  int32_t n = 0;
  while (p < length && n < size - 1) {
    char c = text[p++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = 0;
  *pos = p;
  return 1;
}

// sscanf accepts "inf" and "nan" for %f, so parsed numbers pass through here before use.
int finite_all(const float* values, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (!std::isfinite(values[i])) return 0;
  return 1;
}

const char* text_window(TextWindow* window, const char* text, int32_t length, int32_t pos) {
  int32_t n = length - pos;
  if (n < 0) n = 0;
  // The short copy keeps each sscanf from measuring the whole rest of a large file.
  if (n > (int32_t)sizeof window->data - 1) n = (int32_t)sizeof window->data - 1;
  memcpy(window->data, text + pos, (size_t)n);
  window->data[n] = 0;
  return window->data;
}
