// The console's camera path: keyframes made from the free camera, kept in
// ascending tick order.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "shell/cfg.h"
#include "shell/console.h"
#include "view/view.h"

namespace {

CameraKeyframe* frames(void) { return (CameraKeyframe*)camera_keyframes.data; }

// Room for one more keyframe; 0 when the doubled array cannot be had.
bool reserve_one(void) {
  GrowArray& a = camera_keyframes;
  if (!a.data) {
    grow_init(&a, sizeof(CameraKeyframe));
    return true;
  }
  if (a.count < a.capacity) return true;
  if (a.capacity > (1 << 24)) return false;
  void* bigger = realloc(a.data, (size_t)a.capacity * 2 * sizeof(CameraKeyframe));
  if (!bigger) return false;
  a.data = bigger;
  a.capacity *= 2;
  return true;
}

}  // namespace

void console_add_keyframe(void) {
  CameraKeyframe k;
  const TrackCamera& c = free_camera;
  memcpy(k.position, c.position, sizeof k.position);
  // The yaw turn about y follows the pitch turn about x.
  float cy = cosf(c.yaw / 2), sy = sinf(c.yaw / 2);
  float cp = cosf(c.pitch / 2), sp = sinf(c.pitch / 2);
  k.rotation[0] = cy * sp;
  k.rotation[1] = sy * cp;
  k.rotation[2] = -sy * sp;
  k.rotation[3] = cy * cp;
  k.fov = camera_fov;
  k.tick = track.layout.tick_counter;
  if (!reserve_one()) return;
  CameraKeyframe* f = frames();
  int32_t n = camera_keyframes.count;
  int32_t i = 0;
  while (i < n && f[i].tick <= k.tick) i++;
  memmove(f + i + 1, f + i, (size_t)(n - i) * sizeof *f);
  f[i] = k;
  camera_keyframes.count = n + 1;
}

void console_delete_keyframe(int32_t now) {
  CameraKeyframe* f = frames();
  int32_t n = f ? camera_keyframes.count : 0;
  if (n <= 1) {
    camera_keyframes.count = 0;
    return;
  }
  int32_t i = 0;
  while (i < n && f[i].tick <= now) i++;
  int32_t gone;
  if (i == 0) gone = 0;
  else if (i == n) gone = n - 1;
  else gone = (int64_t)now - f[i - 1].tick <= (int64_t)f[i].tick - now ? i - 1 : i;
  memmove(f + gone, f + gone + 1, (size_t)(n - gone - 1) * sizeof *f);
  camera_keyframes.count = n - 1;
}
