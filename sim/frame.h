// Rider frames: the packed state of one bike and rider at one tick, as
// demos and the network carry it, and the per-slot ring of received frames
// with its interpolation.
#pragma once

#include <cstdint>

#include "sim/sim.h"

struct BikeRecord;

enum {
  FRAME_BYTES = 39,      // version 5, written by this program
  FRAME_BYTES_V4 = 26,   // version 4, read from older demos
  SNAP_RING = 128,
};

// Bytes of a frame of version 4 or 5; 0 for any other version.
int32_t frame_size(int32_t version);
// Packs the live bike into a version-5 frame. Positions outside the
// terrain's cube and values beyond their ranges are packed at the nearest
// edge; a value that is not a number packs as the low end of its range.
void frame_pack(const BikeRecord* bike, uint8_t frame[FRAME_BYTES]);
// Places all seven bodies from a frame of the given version (4 or 5; other
// versions do nothing), sets the inputs drawing and sound read and follows
// the crash state. ticks > 0 also sets the velocities from the movement
// since the last applied frame, ticks apart.
void frame_apply(BikeRecord* bike, const uint8_t* frame, int32_t version, int32_t ticks);
// The rotation vector (axis times angle) turning orientation a into b, both
// ODE rotation matrices (3 x 4, axes as columns); zero when they are equal.
void frame_rotation_vector(const double* a, const double* b, float out[3]);

// The newest received (or sent) frames of one rider slot. Entries are
// written in increasing tick order at consecutive indices; a negative stamp
// marks an empty entry.
struct SnapshotRing {
  uint8_t frames[SNAP_RING][FRAME_BYTES];
  int32_t ticks[SNAP_RING];
  int32_t last;  // index written last
};

extern SnapshotRing snap_rings[RIDER_SLOTS];

// Every entry of every slot empty.
void snap_clear_all(void);
// Stores a frame for tick at the next index of the slot's ring.
void snap_store(int32_t slot, const uint8_t frame[FRAME_BYTES], int32_t tick);
// The slot's frame at tick, blended between the stored frames around it; the
// live bike's packed frame (zeros without a bike) when the ring cannot say.
void snap_frame_at_tick(int32_t slot, uint8_t out[FRAME_BYTES], int32_t tick);
// Blends frame a (t = 0) towards b (t = 1) field by field.
void snap_lerp_frames(uint8_t out[FRAME_BYTES], const uint8_t a[FRAME_BYTES], const uint8_t b[FRAME_BYTES],
                      float t);
