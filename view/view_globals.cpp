// The render pass's globals.
#include "view/view.h"

// Gives the shared drawing and camera settings their start values; tv_camera starts at -1, which
// selects the free camera.
float bike_draw_alpha = 1.0f;
int gfx_ground_mipmaps = 1;

int32_t tv_camera = -1;
int32_t tv_auto = 0;
TrackCamera free_camera = {{0, 0, 0}, 0, 0, 0, 0, 90, 0};
float free_camera_speed = 0;
float chase_offset[3] = {0.0f, 2.52f, 0.52f};
float chase_distance = 10.0f;
float chase_height = 4.0f;
int32_t chase_rigid = 0;
float orbit_yaw = 0, orbit_distance = 10, orbit_height = 5;
