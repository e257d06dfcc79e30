// File objects: byte, line and block reads with one pushed-back byte, plain
// writes, seek and close, and the gzip layer that inflates one gzip member.
//
// A file's bytes come from, in order of precedence: the gzip layer (taking its
// compressed bytes from the scrambled layer or the stream), the scrambled
// layer, or the stream while the position is below the length limit.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/scram.h"
#include "core/vfs_local.h"

// Compressed bytes from below the gzip layer, at most the file's share.
static int gzip_fill(VfsFile* file) {
  uint32_t want = file->zlimit - file->zcount;
  if (want > sizeof file->input) want = sizeof file->input;
  if (want == 0) return 0;
  int got;
  if (file->scrambled) got = scram_read(file->scram, file->input, (int)want);
  else got = (int)fread(file->input, 1, want, file->stream);
  if (got < 0) got = 0;
  file->zcount += (uint32_t)got;
  file->inflater.next_in = file->input;
  file->inflater.avail_in = (uInt)got;
  return got;
}

// Up to n inflated bytes. The window is always filled whole before delivery
// except at the end, so window boundaries fall at multiples of 1024 bytes. A
// corrupt or cut-off member ends the data with what was inflated so far.
static int gzip_read(VfsFile* file, uint8_t* out, int n) {
  int delivered = 0;
  for (;;) {
    uint8_t* filled = file->inflater.next_out;
    int ready = (int)(filled - file->window_read);
    if (ready >= n - delivered) {
      memcpy(out + delivered, file->window_read, (size_t)(n - delivered));
      file->window_read += n - delivered;
      return n;
    }
    memcpy(out + delivered, file->window_read, (size_t)ready);
    delivered += ready;
    file->window_read += ready;
    if (file->zend) return delivered;
    if (file->inflater.avail_out == 0) {
      file->inflater.next_out = file->window;
      file->inflater.avail_out = sizeof file->window;
      file->window_read = file->window;
    }
    while (file->inflater.avail_out > 0 && !file->zend) {
      if (file->inflater.avail_in == 0 && gzip_fill(file) == 0) {
        // No more compressed input before the deflate stream's end: cut off.
        file->zend = 1;
        break;
      }
      int rc = inflate(&file->inflater, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) file->zend = 1;
      else if (rc != Z_OK) file->zend = 1;  // corrupt data or no progress
    }
  }
}

int vfs_gzip_start(VfsFile* file) {
  file->zlimit = file->limit;
  file->zcount = 0;
  file->limit = VFS_NO_LIMIT;
  file->zend = 0;
  memset(&file->inflater, 0, sizeof file->inflater);
  file->inflater.next_out = file->window;
  file->inflater.avail_out = sizeof file->window;
  file->window_read = file->window;

  int n = gzip_fill(file);
  const uint8_t* p = file->input;
  if (n < 4 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || p[3] >= 32) return 0;
  int flags = p[3];
  int at = 4 + 6;  // modification time, extra flags, operating system
  if (at > n) at = n;
  if (flags & 4) {
    if (at + 2 > n) return 0;
    int extra = p[at] | (p[at + 1] << 8);
    at += 2;
    if (at + extra > n) return 0;
    at += extra;
  }
  for (int bit = 8; bit <= 16; bit <<= 1) {
    if (!(flags & bit)) continue;
    while (at < n && p[at] != 0) at++;
    if (at < n) at++;  // the zero byte
  }
  if (flags & 2) {
    if (at + 2 > n) return 0;
    at += 2;
  }
  file->inflater.next_in = file->input + at;
  file->inflater.avail_in = (uInt)(n - at);
  return inflateInit2(&file->inflater, -15) == Z_OK;
}

int vfs_take_byte(VfsFile* file) {
  uint8_t byte;
  if (file->gzip) {
    if (gzip_read(file, &byte, 1) != 1) return -1;
  } else if (file->scrambled) {
    if (scram_read(file->scram, &byte, 1) != 1) return -1;
  } else {
    if (file->position >= file->limit) return -1;
    int c = getc(file->stream);
    if (c == EOF) return -1;
    byte = (uint8_t)c;
  }
  file->position++;
  return byte;
}

int vfs_getc(VfsFile* file) {
  if (file->pushed >= 0) {
    int c = file->pushed;
    file->pushed = -1;
    return c;
  }
  return vfs_take_byte(file);
}

int vfs_peekc(VfsFile* file) {
  if (file->pushed < 0) file->pushed = vfs_take_byte(file);
  return file->pushed;
}

char* vfs_gets(VfsFile* file, char* buffer, int size) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = vfs_getc(file);
    if (c < 0) break;
    buffer[n++] = (char)c;
    if (c == '\n') break;
  }
  buffer[n] = 0;
  if (n == 0 && size > 1) return nullptr;
  return buffer;
}

int vfs_read(VfsFile* file, void* buffer, int count) {
  if (count <= 0) return 0;
  uint8_t* out = (uint8_t*)buffer;
  int stored = 0;
  if (file->pushed >= 0) {
    out[stored++] = (uint8_t)file->pushed;
    file->pushed = -1;
    count--;
  }
  uint32_t room = file->position < file->limit ? file->limit - file->position : 0;
  if ((uint32_t)count > room) count = (int)room;
  if (count <= 0) return stored;
  int got;
  if (file->gzip) got = gzip_read(file, out + stored, count);
  else if (file->scrambled) got = scram_read(file->scram, out + stored, count);
  else got = (int)fread(out + stored, 1, (size_t)count, file->stream);
  if (got < 0) got = 0;
  file->position += (uint32_t)got;
  return stored + got;
}

int vfs_putc(VfsFile* file, int byte) {
  return putc(byte, file->stream) != EOF ? 1 : 0;
}

int vfs_puts(VfsFile* file, const char* text) {
  int rc = fputs(text, file->stream);
  return rc >= 0 ? rc : -1;
}

int vfs_write(VfsFile* file, const void* data, int count) {
  if (count <= 0) return 0;
  return (int)fwrite(data, 1, (size_t)count, file->stream);
}

int vfs_printf(VfsFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(file->stream, format, args);
  va_end(args);
  return n;
}

int vfs_seek(VfsFile* file, int32_t offset) {
  if (file->gzip || file->scrambled) return 0;
  if ((uint32_t)offset >= file->limit) return 0;
  file->pushed = -1;
  if (fseek(file->stream, (long)file->start + offset, SEEK_SET) != 0) return 0;
  file->position = (uint32_t)offset;
  return 1;
}

int vfs_flush(VfsFile* file) {
  return fflush(file->stream);
}

int vfs_release(VfsFile* file) {
  if (file->gzip) inflateEnd(&file->inflater);
  if (file->scrambled && file->scram) scram_free(file->scram);
  file->gzip = 0;
  file->scrambled = 0;
  file->scram = nullptr;
  int rc = file->stream ? fclose(file->stream) : EOF;
  file->stream = nullptr;
  return rc;
}

void vfs_close(VfsFile* file) {
  if (!file) return;
  vfs_release(file);
  free(file);
}
