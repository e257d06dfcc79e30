// The track: its records (terrain, tiles, objects, timing layout, lighting,
// cameras) that the simulation, the drawing, the shell and the editor read,
// and the calls that load, save and change them.
#pragma once

#include <cstdint>

#include "core/mem.h"

struct PqModel;
struct SphereSet;
struct AutoPilotLineSlot;

// ---------------------------------------------------------------------------
// Terrain and tiles

// One dirt-spray particle type of a tile.
struct RoostType {
  int32_t kind;  // 0 off (ends the tile's list), 1 in use, 2 in use as a splash
  int32_t texture;
  float count;
  float dig;
  float slip_threshold;  // ft/s
  float slow_angle;      // radians
  float fast_angle;      // radians
  float slow_speed;      // ft/s
  float fast_speed;      // ft/s
  float size;            // feet
  float grow;
  float drag;
  float vscale;
  float randomize;
  uint8_t r, g, b, a;                 // start colour
  int8_t fade_r, fade_g, fade_b, fade_a;  // colour change per tick
};

enum { TILE_MAX = 256, TILE_POINTS = 8 };

// Indices into Terrain.erosion[tile].
enum {
  ERODE_DEPTH, ERODE_LOWER, ERODE_UPPER, ERODE_DISPLACEMENT,
  ERODE_RADIUS, ERODE_MAX_SLOPE, ERODE_OFF_SPEED, ERODE_ON_SPEED,
};

// One ground decal.
struct Decal {
  void* pixels;  // RGBA image (software method), owned by the image cache
  int32_t width, height;
  int32_t texture;  // colour GL texture (methods 2 and 3), owned by the texture cache
  int32_t normal_texture, specular_texture;
  float x, z;    // centre on the ground, feet
  float angle;   // radians about the vertical
  float size;    // length along its own z, feet
  float aspect;  // width / length
  float sin_angle, cos_angle;
};

// One cell of the decal index: a growable list of decal indices.
struct DecalIndexCell {
  GrowArray decals;
};

// The one ground record. N = 2^exponent, side = 2N + 1; heights and all
// per-sample maps are row after row, sample (x, z) at index z * side + x,
// world position (x * spacing, z * spacing). Distances in feet.
struct Terrain {
  float* heights;          // side^2
  float* node_error;       // per quadtree node, the current LOD split values
  float* node_error_next;  // the values being computed by the resumable LOD pass
  int32_t* lightmap_chunk_textures;  // V x V
  uint8_t* lightmap;       // side^2 x 3, RGB at half scale
  uint8_t* normalmap;      // side^2 x 3, packed normal and sun visibility (shaders only)
  uint8_t* shadows;        // side^2, 0 none .. 255 full
  uint8_t* tilemap;        // N x N tile indices, row (z) then column (x)
  uint8_t* split_bits;     // Q bits
  uint8_t* chunk_dirty_bits;  // V x V bits
  int32_t* ground_tile_stamps;  // T
  GrowArray decals;             // of Decal
  DecalIndexCell decal_cells[8][8];
  GrowArray decal_query_a, decal_query_b;
  int32_t ring_textures[6][4][4];
  int32_t ring_normal_textures[6][4][4];
  int32_t ring_specular_textures[6][4][4];
  int32_t* ground_textures;  // T, followed in the same allocation by the normal and specular ones
  int32_t* ground_normal_textures;
  int32_t* ground_specular_textures;
  int32_t ring_valid[6][4][4];
  int32_t ring_stamps[6][4][4];
  int32_t texture_size;   // texels per ground-texture tile edge
  int32_t render_method;  // 0 none, 1 software, 2 back-buffer copy, 3 framebuffer object
  uint32_t framebuffer;
  int32_t use_shaders;
  float world_size;      // 2 N spacing
  float spacing;         // feet between neighbouring samples
  float double_spacing;  // 2 spacing, the edge of one tile-map entry
  float camera_position[3];
  float camera_direction[3];
  float detail;  // LOD tolerance
  float max_height, min_height;

  // Tile table, first part: per tile, points in ascending key order, a key
  // of 0 ending the list (the first point counts whatever its key).
  float friction[TILE_MAX][TILE_POINTS];
  float friction_key[TILE_MAX][TILE_POINTS];       // sliding speed, ft/s
  float roll_resist[TILE_MAX][TILE_POINTS][2];     // lbf: just touching, pressed in by the section radius
  float roll_resist_key[TILE_MAX][TILE_POINTS];    // speed, ft/s
  RoostType roost[TILE_MAX][4];
  float erosion[TILE_MAX][8];  // ERODE_* order

  float last_chunk_scale;
  int32_t exponent;  // n
  int32_t side;      // 2N + 1
  int32_t camera_cell[2];

  // Tile table, second part.
  int32_t tile_textures[TILE_MAX];
  void* tile_pixels[TILE_MAX];
  int32_t tile_widths[TILE_MAX];
  int32_t tile_heights[TILE_MAX];
  int32_t tile_codes[TILE_MAX];  // first type << 16 | second type << 8 | corner bits
  int32_t tile_count;

  int32_t ground_polygons_drawn;
  int32_t decals_drawn;
  int32_t view_octant;
  int32_t lightmap_chunks;  // V
  int32_t revision;         // height revision, 1 after load
  int32_t lod_revision;     // the revision being worked on, negated while running
  int32_t lod_resume[8];    // resume position of the LOD computation
  uint8_t* scratch;         // 4 MiB work area for composing images
  int32_t upload_cursor;
  int32_t frame_counter;
  int32_t modified;
  int32_t heights_locked;
};

// Ground height at (x, z) on the triangles the contact code collides with.
float terrain_height_at(const Terrain* terrain, float x, float z);
// The terrain triangles of cell (i, k), both with their normal up: the same
// split as terrain_height_at. Samples outside the grid are clamped.
void terrain_cell_triangles(const Terrain* terrain, int32_t i, int32_t k, float first[3][3],
                            float second[3][3]);
// Cell range covering [lo, hi] along one axis at the terrain spacing, for
// cell loops "from first while below end"; an empty range when not finite.
void terrain_cell_range(float lo, float hi, float spacing, int32_t* first, int32_t* end);
// Adds amount * (1 - 3d^2 + 2d^3) to the heights within radius of (x, z);
// nothing when amount is 0. Marks the terrain modified and bumps its revision.
void terrain_deform(Terrain* terrain, float x, float z, float radius, float amount);
// The unnormalised normal of the triangle under (x, z), y made positive.
void terrain_triangle_normal(const Terrain* terrain, float x, float z, float out_normal[3]);

// ---------------------------------------------------------------------------
// Track objects

struct Billboard {
  float x, y, z;  // foot point; y = ground + height_above_ground
  float size;     // height of the quad, feet
  float height_above_ground;
  float width_factor;
  int32_t sort_key;
  int32_t texture;  // 0: not drawn
  uint8_t colour[4];
};

enum { PARTICLE_BILLBOARDS = 2000 };

struct Statue {
  PqModel* model;
  SphereSet* shape;  // the statue's own copy, freed with the track
  int32_t texture, normal_texture, specular_texture;
  float x, y, z;  // y = ground + height_above_ground
  float height_above_ground;
  float angle;        // radians; 3.25 or more: faces the camera
  float rotation[9];  // row-major 3 x 3 with the statue's axes as columns
  float facing_distance;  // 2^angle when angle >= 3.25, else 0
  int32_t contact_tick;   // race tick of the last bike contact
};

struct Flagger {
  int32_t billboard;
  int32_t calm_texture;
  int32_t waving_texture;
  int32_t gates[4];  // timing-gate indices, -1 none
};

struct StarterBoard {
  int32_t billboard;  // -1 none
  int32_t textures[5];
  float start_point[3];  // y above the ground
  float end_point[3];
  float walk_time;  // seconds
};

struct LapBoard {
  int32_t billboard;  // -1 none
  int32_t textures[4];
};

// 8 x 8 statue index lists over the inner three quarters of the terrain,
// cell (cx, cz) at cz * 8 + cx.
struct StatueGrid {
  GrowArray cells[64];
};

// ---------------------------------------------------------------------------
// Timing gates and the race layout

struct TimingGate {
  float position[3];   // start point, feet
  float direction[3];  // not normalised
  float length;        // feet
  int32_t caution;
};

// A layout entry is a gate index g that ends a racing-line section, or
// g + 100000 for a gate that ends none.
enum { LAYOUT_NO_SECTION = 100000 };

struct RaceLayout {
  TimingGate* checkpoints;  // null when the track has no layout
  int32_t checkpoint_count;
  int32_t* entries;  // first-lap entries, then the entries every further lap repeats
  AutoPilotLineSlot* line_store;  // (first_lap_sections + normal_lap_sections) x 45 slots
  int32_t* line_plans;            // three plans of one line id per section
  int32_t next_line_id;
  int32_t first_lap_count;
  int32_t normal_lap_count;
  int32_t first_lap_sections;
  int32_t normal_lap_sections;
  float start_positions[160][3];  // x, z on the ground plane, y above the terrain
  float start_angles[160];        // radians, -pi .. pi
  float start_pieces[160];        // 1.0 standing .. 0 down
  int32_t start_statues[160];
  int32_t start_count;
  // The race's clock, written by the race set-up, the demo reader and the race tick.
  int32_t tick_counter;      // race ticks since the set-up
  int32_t five_second_span;  // 640 ticks: computer riders hold their bikes before it
  int32_t gate_drop_tick;
  int32_t race_length;  // ticks, 0 for a race counted in laps
  int32_t laps;
  int32_t half_time_lap;
  int32_t final_lap;
};

// ---------------------------------------------------------------------------
// Lighting and cameras

struct LensFlare {
  float source[3];  // a world point (kind 0) or a direction (kind 1)
  float screen_position[2];
  float placement[8][2];
  float element_colors[8][3];
  float element_sizes[8];
  int32_t element_textures[8];
  int32_t element_count;
  int32_t kind;
  float visibility;
};

struct Lighting {
  float sun_vector[3];  // toward the sun
  float sun_color[3];
  float ambient[3];
  float global_ambient[3];
  float near_plane;  // feet
  float far_plane;   // feet
  int32_t dynamic_lighting;
  int32_t sky_textures[5];  // north, east, south, west, up
  int32_t sky_env;          // environment texture of reflective models, 0 none
  float fog_color[3];
  float fog_density;  // 0: no fog
  GrowArray flares;   // of LensFlare
};

struct TrackCamera {
  float position[3];
  float yaw, pitch;            // radians
  float yaw_rate, pitch_rate;  // radians per second
  float fov;                   // degrees
  float autofovsize;           // feet, 0 off
};

// ---------------------------------------------------------------------------
// The current track

struct Track {
  const char* folder;        // e.g. "rabbithill", null when no track is loaded
  const char* display_name;
  Terrain* terrain;          // the one ground record, set once at start-up
  GrowArray billboards;      // of Billboard; the first 2000 are particle billboards
  GrowArray billboard_order; // two int32 per billboard
  GrowArray statues;         // of Statue
  int32_t first_editable_statue;
  int32_t first_editable_billboard;
  GrowArray flaggers;  // of Flagger
  StarterBoard starter_board;
  LapBoard lap_board;
  StatueGrid statue_grid;
  RaceLayout layout;
  Lighting lighting;
  GrowArray cameras;  // of TrackCamera
  int32_t gate_cameras[256];
  int32_t map_texture;
  uint8_t digest[20];
};

extern Track track;

// ---------------------------------------------------------------------------
// Track files, loading and unloading, terrain files, tiles

struct VfsFile;
struct Rmd160Ctx;

// Height-field exponents a terrain may have: below 6 there is no full ground
// texture tile or light-map chunk, above 10 the records outgrow memory.
enum { TERRAIN_EXPONENT_MIN = 6, TERRAIN_EXPONENT_MAX = 10 };

// One stored racing line of a track section; empty: no points, point_count 0,
// the four time fields 1000000, the rest 0.
struct AutoPilotLineSlot {
  float* points;  // point_count x (x, y, z, speed, lean)
  int32_t point_count;
  int32_t section_ticks;
  int32_t pair_ticks;
  int32_t tests;
  int32_t best_section_ticks;
  int32_t best_pair_ticks;
  int32_t sum_section_ticks;
  int32_t sum_pair_ticks;
  int32_t failures;
  int32_t last_picked_tick;
  int32_t id;
};
enum { LINE_SLOTS_PER_SECTION = 45 };

// The installed tracks, sorted by display name.
struct TrackListEntry {
  const char* folder;        // pooled text
  const char* display_name;  // pooled text
};
// Builds the list from every data name ending in "/terrain.hf" (or its ".gz",
// ".scram", ".gz.scram" forms), display names from each folder's "desc".
void trk_list_build(void);
int32_t trk_list_count(void);
const TrackListEntry* trk_list_entry(int32_t index);
// The pooled folder text of the listed track of that folder, null when no
// listed track has it. A folder named by a demo or a peer goes through here
// before it becomes a path.
const char* trk_list_find(const char* folder);

// The seam to the drawing side of a track, installed by the view once a GL
// context may exist: textures and models by name, the terrain's GL objects,
// the fog, and the terrain data that only drawing reads (level-of-detail
// errors, the normal map, relighting after a change, the decal index). Null
// members (the default): the track's data alone, for a race without drawing.
struct TrackAssetHooks {
  int32_t (*texture)(const char* name);  // a texture id, 0 when it does not load
  const char* (*texture_name)(int32_t texture);
  // The RGBA mip chain of an image (owned by the image cache); 0 when it does not load.
  int (*image)(const char* name, uint8_t** pixels, int32_t* width, int32_t* height);
  const char* (*image_name)(const uint8_t* pixels);
  PqModel* (*model)(const char* name);
  const char* (*model_name)(const PqModel* model);
  unsigned long (*texture_memory)(void);  // bytes of texture memory in use
  void (*fog)(const Lighting* lighting);
  // The terrain's GL objects for its render method: a framebuffer when one is
  // asked for (0 when none), the light-map chunk, ring and ground textures
  // (ids 0 without GL), and their release.
  uint32_t (*framebuffer)(void);
  int32_t (*upload_rgb)(const uint8_t* chain, int32_t width, int32_t height);
  int32_t (*checker)(Terrain* terrain, int32_t square, int32_t brightness);
  void (*release)(Terrain* terrain);
  void (*lod_errors)(Terrain* terrain);  // a whole set of node errors for the current heights
  void (*normal_map)(Terrain* terrain);  // builds terrain->normalmap from heights and shadows
  void (*relight)(Terrain* terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
  void (*decal_inserted)(Terrain* terrain, int32_t index);
  // An animated board picture started again from its first frame at tick,
  // and one paused while it is not shown.
  void (*restart_animation)(int32_t texture, int32_t tick);
  void (*pause_animation)(int32_t texture);
};
extern TrackAssetHooks trk_asset_hooks;

// The animation calls above for the race's boards; nothing without assets.
void trk_restart_animation(int32_t texture, int32_t tick);
void trk_pause_animation(int32_t texture);

// Calls out of the track loader into the folders above: the shell's loading
// screen, and the editor, told of each track loaded and of its unloading.
// Each installer sets its own members at start-up; a null member does nothing.
struct TrackHooks {
  void (*loading_screen)(const char* text);  // one frame of the loading screen with text
  void (*loaded)(Terrain* terrain);          // the track's terrain is loaded
  void (*unloading)(void);                   // before the track's data is released
};
extern TrackHooks trk_hooks;

// Ground settings computed at start-up from the Graphics widgets and the
// command line; the terrain loader reads them.
extern float gfx_ground_tolerance;  // terrain LOD error tolerance, 0.125 / ground detail
extern int gfx_ground_texture_size; // pixels, 32 .. 1024
extern int gfx_terrain_shaders;     // terrain drawn with the shader methods

// Loads track.folder; 1 on success, 0 when the terrain cannot be loaded or the
// folder is not a listed track (track.folder and display_name then null and
// nothing stays allocated).
int trk_load(void);
// Releases the loaded track's data; the caller then changes or clears folder.
void trk_unload(void);
// Adds each distinct collision-shape file of the statues, in statue order.
void trk_hash_files(Rmd160Ctx* ctx);
// The ground-texture method trk_load asks the terrain for, set by the shell
// from the "Terrain Rendering Method" choice: Software 1, Hardware/Copy and
// Shaders/Copy 2, Hardware/Direct and Shaders/Direct 3.
extern int32_t trk_requested_method;

// Appends a billboard (texture name may be null or carry "#rrggbb#"); its index.
int32_t trk_add_billboard(float x, float height_above_ground, float z, float size, float width_factor,
                          const char* texture_name);
// Appends a statue seated on the terrain (names may be null); its index.
int32_t trk_add_statue(float x, float height_above_ground, float z, float angle, const char* model_name,
                       const char* texture_name, const char* shape_name);
// Seats the statue again on the terrain at its (x, z) and angle.
void trk_reseat_statue(Statue* statue);
// When name ends with tail: tex_load of name without tail + replacement; else 0.
int32_t trk_load_texture_variant(const char* name, const char* tail, const char* replacement);
// Write the track's own billboards / statues; 1, or 0 after a message.
int trk_save_billboards(void);
int trk_save_statues(void);

// Reads the timing-gate file at path into track.layout (none when missing).
void trk_read_timing_gates(const char* path);
// The first gate record a lap uses that no rider can pass (a radius that is
// not above 0, a value that is not a number, a circle wholly off the
// terrain), or -1 when every gate can be passed or there is no layout.
int32_t trk_unpassable_gate(const Terrain* terrain);
// Writes track.layout to the track's "timing_gates"; 1, or 0 after a message.
int trk_save_timing_gates(void);
// Resets track.lighting and reads the file at path; sets up the GL fog.
void trk_read_lighting(const char* path);
// Empties the cameras and gate table and reads the file at path.
void trk_read_cameras(const char* path);
// Start-up values of the lighting (built-in block, fog colour white).
void trk_init_lighting(void);

// Fills the terrain from the folder's files (folder as "@name"); 1, or 0 after
// a message with the terrain released.
int terrain_load(Terrain* terrain, const char* folder, int32_t requested_method);
// Writes the editable terrain files of track.folder; 1, or 0 after a message.
int terrain_save(Terrain* terrain);
// Releases everything the terrain owns; the record is empty afterwards.
void terrain_free(Terrain* terrain);
// folder + "/" + name opened with mode; with required, a failure prints
// "Can't open '%.950s'". Null on failure.
VfsFile* terrain_open_file(const char* folder, const char* name, const char* mode, int required);

// Reads an open "tileinfo" file into the terrain's tile table; always 1.
int tile_read_tileinfo(Terrain* terrain, VfsFile* file);
// The code of a tile name against the file's names; -1 without a first type.
int32_t tile_decode_name(const char* name, char* const* names, int32_t count);

// ---------------------------------------------------------------------------
// Statue grid and seating

// Cell (0 .. 7) of a world coordinate: the eight cells span the inner three
// quarters of the terrain, everything outside falls into the edge cells.
int32_t statue_grid_cell(float c, float world_size);
// Appends an index to a grid list without the fatal path: a list that cannot
// grow (or has no storage) goes without.
void statue_list_append(GrowArray* list, int32_t index);

// Adds the statue to every grid cell its bounding circle covers (none without a shape).
void statue_grid_insert(int32_t statue_index);
// Empties the grid, keeping its storage, and inserts every statue again.
void statue_grid_rebuild(void);
// Orientation (row-major, axes as columns) of a statue at (x, z) turned by
// angle about the ground's up axis; the identity for angles of 3.25 or more.
void statue_ground_orientation(float rotation[9], float x, float z, float angle);
