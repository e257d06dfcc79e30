// The frame of a rider slot at any tick: picked from its ring of received
// frames and blended between the two around that tick.
#include <cmath>
#include <cstring>

#include "sim/frame.h"
#include "sim/sim_local.h"

// Keeps a ring of packed frames with their ticks for each rider slot and answers what the frame
// was at a given tick. Storing advances the ring; a lookup walks back from the newest frame to the
// pair around the tick and blends them field by field in packed form. Where the ring cannot
// answer, the slot's live bike is packed instead. The rings must be cleared before use, since a
// zeroed tick would pass for a real frame at tick 0.
SnapshotRing snap_rings[RIDER_SLOTS];

namespace {

// Least significant byte first, whatever the machine's own byte order; put mirrors it.
uint32_t get(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
void put(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t largest(int bytes) { return bytes == 3 ? 16777215u : bytes == 2 ? 65535u : 255u; }

void lerp_fraction(uint8_t* out, const uint8_t* a, const uint8_t* b, int bytes, float t) {
  double m = largest(bytes);
  double fa = get(a, bytes) / m, fb = get(b, bytes) / m;
  // Rounds down when packed: bytes 10 and 20 at t 0.25 give 12.5, stored as 12.
  double f = fa + t * (fb - fa);
  f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  put(out, (uint32_t)std::floor(f * m), bytes);
}

void lerp_quaternion(uint8_t* out, const uint8_t* a, const uint8_t* b, float t) {
  double qa[4], qb[4], d = 0.0;
  for (int i = 0; i < 4; i++) {
    qa[i] = 2.0 * get(a + 2 * i, 2) / 65535.0 - 1.0;
    qb[i] = 2.0 * get(b + 2 * i, 2) / 65535.0 - 1.0;
    d += qa[i] * qb[i];
  }
  // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
  if (d < 0.0)
    for (double& q : qa) q = -q;
  double q[4], len = 0.0;
  for (int i = 0; i < 4; i++) {
    q[i] = qa[i] + t * (qb[i] - qa[i]);
    len += q[i] * q[i];
  }
  len = std::sqrt(len);
  for (int i = 0; i < 4; i++) {
    // Opposed inputs can cancel to zero length; the result is then (1, 0, 0, 0) rather than a
    // division by zero.
    double c = len > 0.0 ? q[i] / len : (i == 0 ? 1.0 : 0.0);
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    put(out + 2 * i, (uint32_t)std::floor((c + 1.0) / 2.0 * 65535.0), 2);
  }
}

// Wheels are taken to turn forward unless they moved back by less than an
// eighth of a turn.
uint8_t lerp_wheel(uint8_t a_byte, uint8_t b_byte, float t) {
  double a = a_byte / 255.0, b = b_byte / 255.0;
  // Example: 240 to 10 crosses the full turn, so a becomes -15/255; halfway gives -2.5/255,
  // wrapped to 252.5 and stored as 252.
  if (b < a - 0.125) a -= 1.0;
  else if (b > a + 0.875) b -= 1.0;
  double f = a + t * (b - a);
  if (f < 0.0) f += 1.0;
  f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  return (uint8_t)std::floor(255.0 * f);
}

void pack_live(int32_t slot, uint8_t out[FRAME_BYTES]) {
  BikeRecord* bike = slot >= 0 && slot < RIDER_SLOTS ? rider_slots.bike[slot] : nullptr;
  if (bike) frame_pack(bike, out);
  else std::memset(out, 0, FRAME_BYTES);
}

}  // namespace

void snap_clear_all(void) {
  std::memset(snap_rings, 0, sizeof snap_rings);
  // A negative tick marks an empty entry.
  for (SnapshotRing& r : snap_rings)
    for (int32_t& t : r.ticks) t = -1;
}

void snap_store(int32_t slot, const uint8_t frame[FRAME_BYTES], int32_t tick) {
  if (slot < 0 || slot >= RIDER_SLOTS) return;
  SnapshotRing* r = &snap_rings[slot];
  // The mask wraps the index only if SNAP_RING is a power of two; a full ring loses its oldest
  // frame.
  r->last = (r->last + 1) & (SNAP_RING - 1);
  std::memcpy(r->frames[r->last], frame, FRAME_BYTES);
  r->ticks[r->last] = tick;
}

void snap_lerp_frames(uint8_t out[FRAME_BYTES], const uint8_t a[FRAME_BYTES], const uint8_t b[FRAME_BYTES],
                      float t) {
  // Copies exactly, without the rounding down of a repack.
  if (t == 0.0f) {
    std::memmove(out, a, FRAME_BYTES);
    return;
  }
  // Built aside so that out may be the same buffer as a or b.
  uint8_t r[FRAME_BYTES];
  for (int i = 0; i < 9; i += 3) lerp_fraction(r + i, a + i, b + i, 3, t);
  lerp_quaternion(r + 9, a + 9, b + 9, t);
  for (int i = 17; i < 20; i++) lerp_fraction(r + i, a + i, b + i, 1, t);
  for (int i = 20; i < 26; i += 2) lerp_fraction(r + i, a + i, b + i, 2, t);
  lerp_quaternion(r + 26, a + 26, b + 26, t);
  r[34] = lerp_wheel(a[34], b[34], t);
  r[35] = lerp_wheel(a[35], b[35], t);
  // Only the low four bits are blended, cut to a whole number (2 to 5 at t 0.5 gives 3); the high
  // four come from a.
  int32_t la = a[36] & 15, lb = b[36] & 15;
  int32_t low = (int32_t)std::trunc((float)la + t * (float)(lb - la));
  low = low < 0 ? 0 : (low > 15 ? 15 : low);
  r[36] = (uint8_t)((a[36] & 0xF0) | low);
  lerp_fraction(r + 37, a + 37, b + 37, 2, t);
  std::memcpy(out, r, FRAME_BYTES);
}

void snap_frame_at_tick(int32_t slot, uint8_t out[FRAME_BYTES], int32_t tick) {
  if (slot < 0 || slot >= RIDER_SLOTS) {
    std::memset(out, 0, FRAME_BYTES);
    return;
  }
  const SnapshotRing* ring = &snap_rings[slot];
  int32_t i = ring->last & (SNAP_RING - 1), steps = 0;
  // Relies on frames being stored in rising tick order. It stops at the newest frame older than
  // tick, so n, the entry after it, is at or past tick.
  while (steps < SNAP_RING && ring->ticks[i] >= tick) {
    i = (i + SNAP_RING - 1) & (SNAP_RING - 1);
    steps++;
  }
  int32_t n = (i + 1) & (SNAP_RING - 1);
  // The newest frame is already older than tick: it is held, not extrapolated.
  if (steps == 0) {
    if (ring->ticks[i] < 0) pack_live(slot, out);
    else std::memcpy(out, ring->frames[i], FRAME_BYTES);
    return;
  }
  bool i_empty = ring->ticks[i] < 0, n_empty = ring->ticks[n] < 0;
  if (steps >= SNAP_RING || (i_empty && n_empty)) {
    pack_live(slot, out);
    return;
  }
  // Either nothing older is stored, so the oldest frame stands in, or n is exactly at tick.
  if (i_empty || ring->ticks[n] <= tick) {
    std::memcpy(out, ring->frames[n], FRAME_BYTES);
    return;
  }
  if (ring->ticks[n] <= ring->ticks[i]) {
    std::memcpy(out, ring->frames[i], FRAME_BYTES);
    return;
  }
  // Here tick lies strictly between the two: frames at 100 and 104 with tick 101 give t 0.25.
  float t = (float)(tick - ring->ticks[i]) / (float)(ring->ticks[n] - ring->ticks[i]);
  snap_lerp_frames(out, ring->frames[i], ring->frames[n], t);
}
