// Drawing the world: terrain level of detail, lighting and mesh, ground
// textures, the world render pass, the cameras, bikes and riders.
#pragma once

#include <cstdint>

#include "core/mdl.h"
#include "core/ui.h"
#include "track/track.h"

// ---------------------------------------------------------------------------
// Globals of the world render pass

extern float bike_draw_alpha;               // opacity of the bike being drawn
extern int gfx_ground_mipmaps;              // 0: ground textures without mip levels

// ---------------------------------------------------------------------------
// Chase and trackside camera state, steered by the shell's camera control

extern int32_t tv_camera;         // selected trackside camera, -1 for the free camera
extern int32_t tv_auto;           // 1: the director aims and picks the cameras
extern TrackCamera free_camera;   // fov 90 at start
extern float free_camera_speed;   // ft/s along its view, -100 .. 100
extern float chase_offset[3];     // chassis frame, feet; "--chase-center" changes it
extern float chase_distance;      // "3rd Person Distance", feet
extern float chase_height;        // "3rd Person Height", feet
extern int32_t chase_rigid;       // "Rigid 3rd person camera"
extern float orbit_yaw, orbit_distance, orbit_height;  // radians, feet, feet

// Installs the GL half of tracks into trk_asset_hooks (textures and models
// through the caches, the terrain's GL objects, the fog, the drawing data).
void trk_assets_install(void);
// A texture_size checker texture of square-texel squares; 0 on failure.
int32_t terrain_make_checker_texture(Terrain* terrain, int32_t square, int32_t brightness);

// ---------------------------------------------------------------------------
// Level of detail, lighting, decal index, ground textures and mesh

// Ground detail level D (0 .. 10): ring levels D to 5 carry detail textures;
// set by the shell at start-up (default 1).
extern int32_t ground_detail_level;
// 1: ground textures get mip levels (the shell copies its setting here).
extern int32_t ground_mipmaps;
// 1: the software ground method uses the SIMD span routines; set by
// mmx_detect, cleared by "--nommx".
extern int32_t mmx_enabled;
// 1: terrain fans are drawn with glBegin/glEnd ("--novertexarrays").
extern int32_t terrain_immediate_fans;

// Sets mmx_enabled when the processor has the vector instructions.
void mmx_detect(void);

// Advances the node-error computation by about budget samples; 1 when the
// published errors belong to the current heights, 0 when it ran out of budget.
int terrain_lod_error_step(Terrain* terrain, int32_t budget);
// The per-frame step: errors under budget 8000, then one light-map chunk.
void terrain_lod_step(Terrain* terrain);
// Brings errors and light-map chunks up to date at once and forgets the camera cell.
void terrain_lod_complete(Terrain* terrain);
// Rebuilds split_bits for camera_position (the first half of terrain_draw).
void terrain_lod_mark(Terrain* terrain);

// Unit normal of sample (column, row) from its eight neighbours.
void terrain_sample_normal(const Terrain* terrain, int32_t column, int32_t row, float out_normal[3]);
// Recomputes light (and packed normal) bytes of the samples in the region
// (inclusive, clamped to the grid) and declares the ground over it out of date.
void terrain_relight_region(Terrain* terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
// Declares the ground textures (software) or light-map chunks (GL methods)
// over the sample region out of date.
void ground_mark_region_dirty(Terrain* terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
// Declares the ground textures under decal index out of date.
void ground_mark_decal_dirty(Terrain* terrain, int32_t index);
// Uploads up to budget dirty light-map chunks (0: all), resuming at the cursor.
void terrain_upload_lightmap_step(Terrain* terrain, int32_t budget);

// Decal index over the 8 x 8 cells: insert after adding, moving or resizing
// decal i; remove before moving, resizing or deleting it; shift indices >= from.
void decal_index_insert(Terrain* terrain, int32_t index);
void decal_index_remove(Terrain* terrain, int32_t index);
void decal_index_shift(Terrain* terrain, int32_t from, int32_t by);
// Empties every cell and inserts every decal in index order.
void decal_index_rebuild(Terrain* terrain);
// The decals (int32 indices, ascending) whose cells the world rectangle
// covers; valid until the next query or change, not to be kept or changed.
const GrowArray* decal_index_query(Terrain* terrain, float x0, float z0, float x1, float z1);

// Brings the ground textures up to date for camera_position: forced base
// tiles, then at most one ring slot or dirty item. Leaves the viewport and
// both matrices changed; the caller sets its own view afterwards.
void ground_update_textures(Terrain* terrain);
// Composes the region of size x size tile-map cells at (x, z) in memory and
// uploads it with its mip levels into texture (software method).
void ground_render_tile_soft(Terrain* terrain, int32_t texture, int32_t x, int32_t z, int32_t size);

// Draws the terrain for camera_position and camera_direction with the
// current matrices; rebuilds split_bits and counts ground_polygons_drawn.
void terrain_draw(Terrain* terrain);

// ---------------------------------------------------------------------------
// World render pass and cameras

// The camera of the last world pass (read by model detail and the listener).
struct ViewPoint {
  float position[3];  // feet
  float matrix[9];    // rows; columns are the camera's right, up and backward axes
};
extern ViewPoint view_point;
extern float listener_velocity[3];  // ft/s, set by the cameras

// One keyframe of the console's camera path, kept in ascending tick order.
struct CameraKeyframe {
  float position[3];
  float rotation[4];  // quaternion x, y, z, w
  float fov;          // degrees
  int32_t tick;
};
extern GrowArray camera_keyframes;   // of CameraKeyframe; data null while empty
extern int32_t camera_path_enabled;  // "togglekeycam"

// Settings of the world pass and the cameras, set by the shell.
extern int32_t view_lens_flares;          // "lens_flare", 1 by default
extern int32_t view_no_sky;               // "--fugly": clear instead of the sky box
extern int32_t view_billboard_lookahead;  // "billboard_optimize_lookahead", 8
extern float view_ghost_fade_distance;    // "ghost_fade_distance", feet
extern float camera_fov;                  // "fov", degrees
extern float camera_first_person_height;  // "first_person_height", 0 .. 1
extern float camera_first_person_angle;   // "first_person_angle", degrees
extern int32_t camera_print_orientation;  // "--print-orientation"
// Render statistics of the last world pass.
extern int32_t view_billboards_drawn, view_texture_changes;

// Viewport and projection for a w x h window and a horizontal fov (degrees,
// of a 4:3 window); keeps the half extents in view_extent_x and _y.
void view_set_projection(int32_t width, int32_t height, float fov);
// Draws the world for the camera (position, matrix as above, fov degrees).
void view_render_world(const float position[3], const float matrix[9], float fov, int32_t viewed);
// Statues of the track: lit pass, then reflections; one statue (turned
// toward the camera when it has a facing distance).
void view_draw_statues(const float camera[3]);
void view_draw_statue(Statue* statue, const float camera[3], int reflective);
extern int32_t view_model_detail;  // "model_detail", 50
// Sets view_model_detail ("Model Geometric Detail", 0 to 100) and the model
// level-of-detail scale and bias it gives. Start-up calls it before the
// command line's "--lod-scale" and "--lod-bias"; afterwards the world pass
// calls it again whenever view_model_detail has been changed.
void view_set_model_detail(int32_t detail);
extern int32_t view_hide_rider;    // "hide_rider": the viewed rider's own body is not drawn
// Soft shadows on the terrain under every slot's bike (and its rider while he
// is off), as see-through as opacity[slot] and fading out with the height
// above the ground; drawn after the terrain, before the bikes.
void view_draw_bike_shadows(const float* opacity, const float eye[3]);  // opacity: one a rider slot
// Lens flares of the track's lighting over the drawn frame.
void view_draw_lens_flares(const float position[3], const float matrix[9]);
// Opacity of a replayed bike at distance d (feet) from the own bike for a
// fade distance g: 0 inside g / 2, 1 beyond g; a step at g / 2 when g is 0.
float view_ghost_fade(float distance, float fade_distance);
// The world pass's fade of slot s's bike (1 drawn at once, 0 hidden), viewed
// the viewed slot and own the first slot holding a bike of kind 0 (-1 none):
// offline replayed bikes fade near the own bike; online a spectator sees no
// other player's bike, and a remote bike whose state is a second old, or
// that is out while the client's own bike is not, is hidden beside that bike.
float view_bike_fade(int32_t s, int32_t viewed, int32_t own);
// Opacity of a racing-line point drawn with "--super-debug": 1 - 0.001 d^2
// for its distance d (feet) from the camera, within 0.0625 .. 1.
float view_line_point_alpha(const float point[3], const float camera[3]);

// Camera matrices: from pitch and yaw (radians; yaw 0 looks along +z,
// positive pitch up), and from a unit quaternion.
void view_matrix_from_yaw_pitch(float out[9], float pitch, float yaw);
void view_matrix_from_quat(float out[9], float w, float x, float y, float z);
// The camera-path pose at race tick now; 0 when the path has no keyframe.
int view_camera_path_pose(int32_t now, float position[3], float matrix[9], float* fov);
// The rider view from the rider body (an ODE body) of the viewed bike.
struct dxBody;
void view_render_rider(dxBody* body, int32_t viewed);
// The camera path, or else trackside camera tv_camera (or free_camera); which
// of the three it drew from, for the shell's overlay over it.
enum { SPECTATOR_PATH, SPECTATOR_FREE, SPECTATOR_TRACKSIDE };
int view_render_spectator(void);
// The track camera tv_camera, or free_camera when it names none.
const TrackCamera& view_spectator_camera(void);
