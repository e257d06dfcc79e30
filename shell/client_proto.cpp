// The race server's datagrams, built and parsed by their kinds' field lists
// through one bounded cursor.

#include "shell/client_proto.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/rmd160.h"

// ---------------------------------------------------------------------------
// Bounded cursor

ClientCursor client_reader(const void* data, int32_t length) {
  ClientCursor c = {};
  c.in = (const uint8_t*)data;
  // A null buffer or a negative length gives size 0, so the first read overflows instead of
  // touching memory.
  c.size = data && length > 0 ? length : 0;
  return c;
}

ClientCursor client_writer(void* buffer, int32_t capacity) {
  ClientCursor c = {};
  c.data = (uint8_t*)buffer;
  // Reader and writer share one cursor type. A reader leaves data null, and the put functions take
  // that as the sign not to write.
  c.in = c.data;
  // With a null buffer the puts return early without setting overflow. pos then stays 0, so the
  // builders below still return 0.
  c.size = buffer && capacity > 0 ? capacity : 0;
  return c;
}

// True when n more bytes are there; otherwise the cursor overflows for good.
static bool room(ClientCursor* c, int32_t n) {
  // pos never exceeds size, so the subtraction cannot go negative. Adding n to pos instead could
  // overflow for a huge n.
  if (c->overflow || n < 0 || n > c->size - c->pos) {
    c->overflow = 1;
    return false;
  }
  return true;
}

uint8_t client_get_u8(ClientCursor* c) {
  if (!room(c, 1)) return 0;
  return c->in[c->pos++];
}

int32_t client_get_u16(ClientCursor* c) {
  if (!room(c, 2)) return 0;
  const uint8_t* p = c->in + c->pos;
  c->pos += 2;
  // Bytes 0x34 0x12 give 0x1234, and the result is never negative.
  return (int32_t)(p[0] | (p[1] << 8));
}

int32_t client_get_i32(ClientCursor* c) {
  if (!room(c, 4)) return 0;
  const uint8_t* p = c->in + c->pos;
  c->pos += 4;
  // Each byte is widened to unsigned first, because a top byte of 128 or more shifted by 24 would
  // overflow a signed int. Four 0xFF bytes give -1.
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

void client_get_bytes(ClientCursor* c, void* out, int32_t n) {
  if (!room(c, n)) {
    // The output is cleared on failure so the caller never sees uninitialised bytes. A negative n
    // leaves it untouched.
    if (n > 0) memset(out, 0, (size_t)n);
    return;
  }
  memcpy(out, c->in + c->pos, (size_t)n);
  c->pos += n;
}

// After an overflow the count is 0, though the pointer may still be non-null, so callers must go
// by the count. Nothing is copied: the pointer is good only as long as the caller's buffer.
const uint8_t* client_get_rest(ClientCursor* c, int32_t* n) {
  *n = c->overflow ? 0 : c->size - c->pos;
  const uint8_t* p = c->in ? c->in + c->pos : nullptr;
  c->pos += *n;
  return p;
}

void client_put_u8(ClientCursor* c, int32_t v) {
  if (!c->data || !room(c, 1)) return;
  c->data[c->pos++] = (uint8_t)v;
}

void client_put_i32(ClientCursor* c, int32_t v) {
  if (!c->data || !room(c, 4)) return;
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++) c->data[c->pos++] = (uint8_t)(u >> (8 * i));
}

void client_put_bytes(ClientCursor* c, const void* bytes, int32_t n) {
  if (!c->data || !room(c, n)) return;
  // Skipping the copy for n == 0 lets a datagram with null text and zero text_length be written.
  if (n > 0) memcpy(c->data + c->pos, bytes, (size_t)n);
  c->pos += n;
}

// If only the first byte fits it is still stored, but the sticky overflow makes the builder return
// 0.
static void put_u16(ClientCursor* c, int32_t v) {
  client_put_u8(c, v & 255);
  client_put_u8(c, (v >> 8) & 255);
}

static void put_zeros(ClientCursor* c, int32_t n) {
  for (int32_t i = 0; i < n; i++) client_put_u8(c, 0);
}

// ---------------------------------------------------------------------------
// Datagrams

static int32_t* member(ClientDatagram* d, const ClientField& f) { return (int32_t*)((uint8_t*)d + f.offset); }
// The cast is valid only when the row's offset names an int32_t member, which I32 and U8 fields
// must both do.
static const int32_t* member(const ClientDatagram* d, const ClientField& f) {
  return (const int32_t*)((const uint8_t*)d + f.offset);
}

static void write_states(ClientCursor* c, const ClientDatagram* d) {
  // A count outside the array marks overflow before anything is written, so the loop never indexes
  // past entries. The maximum is (1023 - 17) / 47 = 21.
  if (d->entry_count < 0 || d->entry_count > CLIENT_STATE_ENTRIES_MAX) c->overflow = 1;
  client_put_i32(c, d->entry_count);
  for (int32_t i = 0; i < d->entry_count && !c->overflow; i++) {
    put_u16(c, d->entries[i].slot);
    put_u16(c, d->entries[i].ping);
    client_put_i32(c, d->entries[i].tick);
    client_put_bytes(c, d->entries[i].frame, CLIENT_FRAME_SIZE);
  }
}

// Entries are taken while they fit; a count promising more is noted.
static void read_states(ClientCursor* c, ClientDatagram* d) {
  int32_t n = client_get_i32(c);
  if (c->overflow) return;
  // An entry takes 2 + 2 + 4 + 39 = 47 bytes. With 100 bytes left and a count of 3, fit is 2,
  // entries_short is set and two entries are read.
  int32_t fit = (c->size - c->pos) / CLIENT_STATE_ENTRY_SIZE;
  if (n < 0 || n > fit) d->entries_short = 1;
  int32_t take = n < 0 ? 0 : n < fit ? n : fit;
  // The array limit is checked apart from fit, since a caller may pass a buffer longer than
  // CLIENT_RECEIVE_SIZE.
  if (take > CLIENT_STATE_ENTRIES_MAX) take = CLIENT_STATE_ENTRIES_MAX;
  for (int32_t i = 0; i < take; i++) {
    ClientStateEntry& e = d->entries[i];
    e.slot = client_get_u16(c);
    e.ping = client_get_u16(c);
    e.tick = client_get_i32(c);
    client_get_bytes(c, e.frame, CLIENT_FRAME_SIZE);
  }
  d->entry_count = c->overflow ? 0 : take;
}

const ClientKind* client_kind_find(int direction, int32_t kind) {
  for (int32_t i = 0; i < client_kind_count; i++)
    if (client_kinds[i].direction == direction && client_kinds[i].kind == kind) return &client_kinds[i];
  return nullptr;
}

// Fields are written without checking each one. A failure sticks in the cursor and is tested once
// at the end, so on 0 the buffer may hold a partial datagram.
int32_t client_datagram_write(int direction, const ClientDatagram* d, void* buffer, int32_t capacity) {
  ClientCursor c = client_writer(buffer, capacity);
  const ClientKind* row = client_kind_find(direction, d->kind);
  if (!row) return 0;
  client_put_u8(&c, d->kind);
  // The loop also stops after CLIENT_FIELDS_MAX fields, so a full row needs no END entry.
  for (const ClientField* f = row->fields; f < row->fields + CLIENT_FIELDS_MAX && f->type != CLIENT_FIELD_END; f++) {
    switch (f->type) {
      case CLIENT_FIELD_I32: client_put_i32(&c, *member(d, *f)); break;
      case CLIENT_FIELD_U8: client_put_u8(&c, *member(d, *f)); break;
      case CLIENT_FIELD_ZEROS: put_zeros(&c, f->size); break;
      case CLIENT_FIELD_BYTES: client_put_bytes(&c, (const uint8_t*)d + f->offset, f->size); break;
      case CLIENT_FIELD_REST: client_put_bytes(&c, d->text, d->text_length); break;
      case CLIENT_FIELD_STATES: write_states(&c, d); break;
      default: c.overflow = 1; break;
    }
  }
  return c.overflow ? 0 : c.pos;
}

int client_datagram_read(int direction, const void* data, int32_t length, ClientDatagram* d) {
  // Members the row doesn't list stay 0, and the early returns below leave no text and no entries.
  memset(d, 0, sizeof *d);
  ClientCursor c = client_reader(data, length);
  d->kind = client_get_u8(&c);
  // This must come before the lookup: an empty datagram reads as kind 0, which is also
  // NET_CONNECT.
  if (c.overflow) return 0;
  const ClientKind* row = client_kind_find(direction, d->kind);
  if (!row) return 0;
  for (const ClientField* f = row->fields; f < row->fields + CLIENT_FIELDS_MAX && f->type != CLIENT_FIELD_END; f++) {
    switch (f->type) {
      case CLIENT_FIELD_I32: *member(d, *f) = client_get_i32(&c); break;
      case CLIENT_FIELD_U8: *member(d, *f) = client_get_u8(&c); break;
      case CLIENT_FIELD_ZEROS: {
        uint8_t skipped[64];
        // Skipping goes through a scratch buffer in steps of at most 64 bytes, so a size of 150 is
        // read as 64, 64 and 22.
        for (int32_t left = f->size; left > 0; left -= (int32_t)sizeof skipped)
          client_get_bytes(&c, skipped, left < (int32_t)sizeof skipped ? left : (int32_t)sizeof skipped);
        break;
      }
      case CLIENT_FIELD_BYTES: client_get_bytes(&c, (uint8_t*)d + f->offset, f->size); break;
      // This uses up the cursor, so a fixed field listed after it would fail the whole datagram.
      case CLIENT_FIELD_REST: d->text = client_get_rest(&c, &d->text_length); break;
      case CLIENT_FIELD_STATES: read_states(&c, d); break;
      default: c.overflow = 1; break;
    }
  }
  // Only text and entries are cleared here. Other members keep whatever was read before the
  // failure, so d must not be used after a 0.
  if (c.overflow) {
    d->text = nullptr;
    d->text_length = 0;
    d->entry_count = 0;
    return 0;
  }
  // Bytes left over after the last field are not an error.
  return 1;
}

// ---------------------------------------------------------------------------
// Inner messages

int client_timing_read(const void* payload, int32_t length, ClientTimingEvents* out) {
  ClientCursor c = client_reader(payload, length);
  out->race_number = client_get_i32(&c);
  int32_t n = client_get_i32(&c);
  out->count = 0;
  // Dividing the remaining bytes avoids the overflow that n * 12 could have. With 30 bytes left a
  // count of 3 is refused, and unlike rider states no partial list is taken.
  if (c.overflow || n < 0 || n > (c.size - c.pos) / 12 || n > CLIENT_TIMING_ENTRIES_MAX) return 0;
  for (int32_t i = 0; i < n; i++) {
    out->entries[i].slot = client_get_i32(&c);
    out->entries[i].gate = client_get_i32(&c);
    out->entries[i].tick = client_get_i32(&c);
  }
  if (c.overflow) return 0;
  out->count = n;
  return 1;
}

int32_t client_timing_write(const ClientTimingEvents* e, void* buffer, int32_t capacity) {
  ClientCursor c = client_writer(buffer, capacity);
  client_put_i32(&c, e->race_number);
  client_put_i32(&c, e->count);
  // Checked before the loop, so a bad count never indexes entries. A valid message takes 8 + 12 *
  // count bytes, so two entries need 32.
  if (e->count < 0 || e->count > CLIENT_TIMING_ENTRIES_MAX) c.overflow = 1;
  for (int32_t i = 0; i < e->count && !c.overflow; i++) {
    client_put_i32(&c, e->entries[i].slot);
    client_put_i32(&c, e->entries[i].gate);
    client_put_i32(&c, e->entries[i].tick);
  }
  return c.overflow ? 0 : c.pos;
}

int32_t client_lap_event_write(int32_t race_number, int32_t gate, int32_t tick, void* buffer, int32_t capacity) {
  ClientCursor c = client_writer(buffer, capacity);
  client_put_i32(&c, race_number);
  client_put_i32(&c, gate);
  client_put_i32(&c, tick);
  return c.overflow ? 0 : c.pos;
}

// ---------------------------------------------------------------------------
// Rider-info text and password proof

static const char* or_empty(const char* s) { return s ? s : ""; }

void client_rider_text_write(char* buffer, int32_t size, const ClientRiderText* t) {
  if (size <= 0) return;
  const char* model = or_empty(t->model);
  const char* number = or_empty(t->number);
  const char* name = or_empty(t->name);
  // The 6 counts the long form's separators, four bars and two line feeds. Model "A", number "7",
  // name "B" and no skins total 9, so size must be at least 10 to hold the terminator too.
  size_t total = strlen(model) + strlen(number) + strlen(name) + 6;
  for (int i = 0; i < 4; i++) total += strlen(or_empty(t->skins[i]));
  if (total < (size_t)size) {
    snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", model, or_empty(t->skins[0]),
             or_empty(t->skins[1]), or_empty(t->skins[2]), or_empty(t->skins[3]), number, name);
  } else {
    // The skins are dropped together rather than cut midway. If even this form is too long,
    // snprintf cuts it from the end, so the name suffers first.
    snprintf(buffer, (size_t)size, "%s\n%s\n%s", model, number, name);
  }
}

static bool colour_escape(const char* p) {
  if (p[0] != 27 || p[1] != '[') return false;
  // The scan stops at the terminator, which is neither a digit nor ';'. ESC "[1;31m" passes, while
  // ESC "[2J" does not.
  for (p += 2; (*p >= '0' && *p <= '9') || *p == ';'; p++) {
  }
  return *p == 'm';
}

void client_clean_text(char* text) {
  for (char* p = text; *p; p++) {
    // Read as unsigned, bytes of 128 and up pass unchanged. A signed char would make them negative
    // and turn them into '?'.
    unsigned char c = (unsigned char)*p;
    if (c >= 32 || c == '\n' || c == '\t' || (c == 27 && colour_escape(p))) continue;
    *p = '?';
  }
}

// A pooled copy of bytes [begin, end), safe to show.
static const char* pooled(const uint8_t* begin, const uint8_t* end) {
  char text[1024];
  size_t n = (size_t)(end - begin);
  // Longer fields are cut to 1023 bytes, leaving room for the terminator.
  if (n >= sizeof text) n = sizeof text - 1;
  memcpy(text, begin, n);
  text[n] = 0;
  client_clean_text(text);
  return str_intern(text);
}

void client_rider_text_read(const uint8_t* text, int32_t n, ClientRiderText* out) {
  memset(out, 0, sizeof *out);
  if (!text || n <= 0) return;
  const uint8_t* end = text + n;
  const uint8_t* line_end = (const uint8_t*)memchr(text, '\n', (size_t)n);
  // Without a line feed the whole text is the first line, and number and name stay null.
  if (!line_end) line_end = end;
  // The first line: model and up to four skins, split at "|".
  const uint8_t* p = text;
  const char** fields[5] = {&out->model, &out->skins[0], &out->skins[1], &out->skins[2], &out->skins[3]};
  for (int f = 0; f < 5; f++) {
    const uint8_t* bar = (const uint8_t*)memchr(p, '|', (size_t)(line_end - p));
    // The fifth field runs to the end of the line, further bars included. "A|b" gives model "A"
    // and the first skin "b", and the other skins stay null, whereas an empty field between bars
    // becomes an empty string.
    const uint8_t* field_end = bar && f < 4 ? bar : line_end;
    *fields[f] = pooled(p, field_end);
    if (field_end == line_end) break;
    p = field_end + 1;
  }
  if (line_end == end) return;
  p = line_end + 1;
  const uint8_t* number_end = (const uint8_t*)memchr(p, '\n', (size_t)(end - p));
  if (!number_end) number_end = end;
  // "12345" is kept as "123". The full line still decides where the name begins.
  out->number = pooled(p, number_end - p > 3 ? p + 3 : number_end);
  if (number_end == end) return;
  // The name takes everything left, including further line feeds.
  out->name = pooled(number_end + 1, end);
}

int32_t client_password_proof(const char* password, int32_t nonce) {
  if (!password) return 0;
  Rmd160Ctx ctx;
  rmd160_init(&ctx);
  rmd160_update(&ctx, password, (uint32_t)strlen(password));
  uint8_t n[4];
  // The nonce is hashed as four little-endian bytes whatever the host's byte order, so 1 goes in
  // as 01 00 00 00.
  for (int i = 0; i < 4; i++) n[i] = (uint8_t)((uint32_t)nonce >> (8 * i));
  rmd160_update(&ctx, n, 4);
  rmd160_final(&ctx);
  // Digest bytes 01 02 03 04 give 0x01020304. The result is negative when the first byte is 128 or
  // more.
  return (int32_t)(((uint32_t)ctx.digest[0] << 24) | ((uint32_t)ctx.digest[1] << 16) |
                   ((uint32_t)ctx.digest[2] << 8) | ctx.digest[3]);
}
