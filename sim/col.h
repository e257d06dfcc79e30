// Contacts of bikes with the ground and with sphere sets: the exact-shape
// tests, the soft contact joints and the per-bike terrain pass. All contact
// joints go into phys_contacts and act in the next world step only.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "sim/bike.h"
#include "track/shape.h"

struct Terrain;

enum { CONTACT_MODE_SOFT = 0x3018 };  // first-order friction, soft ERP and CFM

// ---------------------------------------------------------------------------
// Exact-shape tests (single precision; depth > 0 means overlap, the normal
// points from the triangle towards the shape)

// The point of the ring (centre c, axis a, radius R) nearest to p.
void geom_closest_on_ring(const float c[3], const float a[3], float R, const float p[3], float out[3]);
// Unsigned distance of p from the plane through o with normal d.
float geom_plane_distance(const float o[3], const float d[3], const float p[3]);
// Where the line P + t D meets the plane through Q with normal M; 0 and P
// when D . M is exactly 0.
int geom_line_plane(const float P[3], const float D[3], const float Q[3], const float M[3], float out[3]);
// Torus (ring c, a, R, section r) against triangle tri: depth, point, normal.
float geom_torus_triangle(const float c[3], const float a[3], float R, float r,
                          const float tri[3][3], float point[3], float normal[3]);
// The same wherever that depth is above 0; a triangle that the general case
// would test and that lies beyond the tyre's reach from the centre (R + r)
// gives 0 (nothing written) without the edge search.
float geom_torus_triangle_near(const float c[3], const float a[3], float R, float r,
                               const float tri[3][3], float point[3], float normal[3]);
// The face, crossing and buried cases only; 0 (nothing written) otherwise.
float geom_torus_triangle_faces(const float c[3], const float a[3], float R, float r,
                                const float tri[3][3], float point[3], float normal[3]);
// The general case: the distance of the nearest edge or vertex to the ring,
// with its point and normal (an edge's normal has that distance as length).
float geom_torus_triangle_edges(const float c[3], const float a[3], float R, float r,
                                const float tri[3][3], const float N[3], float point[3],
                                float normal[3]);
float geom_sphere_triangle(const float p[3], float r, const float tri[3][3], float point[3],
                           float normal[3]);

// ---------------------------------------------------------------------------
// Ground surfaces and contact joints

// The tile under (x, z); positions outside (or not a number) take a border tile.
int32_t col_tile_at(const Terrain* terrain, float x, float z);
// Friction at a squared sliding speed (ft/s squared), from the tile's points.
float col_tile_friction(const Terrain* terrain, int32_t tile, float speed_squared);
// Rolling resistance (a just touching, b pressed in) at a speed in ft/s.
void col_tile_roll_resist(const Terrain* terrain, int32_t tile, float speed, float* a, float* b);
// ERP and CFM of a soft contact of stiffness k and damping c at one tick.
void col_soft_params(float k, float c, float* erp, float* cfm);
// Creates and attaches a contact joint in phys_world / phys_contacts with
// feedback (when not null), or queues it while the race tick runs bikes side
// by side; 0 (no joint) when the contact holds a value that is not finite.
int col_contact_joint(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback);
// Rolling resistance on a wheel touching the ground with unit normal n.
void col_roll_resist_force(const Terrain* terrain, dBodyID wheel, const float n[3],
                           const float point[3], float m);
// Penalty forces of a sphere pair: X n on B, -X n on A, |X| at most 1000.
void col_penalty_forces(dBodyID a, dBodyID b, const float point[3], const float n[3],
                        float depth, float k, float c);

// ---------------------------------------------------------------------------
// Terrain and sphere contacts

// Deepest contact of a sphere with the terrain; creates nothing.
int col_sphere_terrain_find(const Terrain* terrain, const float centre[3], float radius,
                            float point[3], float normal[3], float* depth);
// Places set at the pose (rotation row-major) and makes one joint per touching
// sphere on body (none without a body); 1 when any sphere touched.
int col_sphereset_terrain(SphereSet* set, dBodyID body, const float position[3],
                          const float rotation[9], const Terrain* terrain);
// One sphere against the ground with friction mu along normal x direction and mu2.
int col_sphere_terrain_contact(const Terrain* terrain, const float centre[3], float radius,
                               float mu, float mu2, const float direction[3], dBodyID body);
// Mode -1 tests only, 0 makes a joint, other values apply penalty forces.
int col_sphere_pair(const Sphere* a, dBodyID body_a, const Sphere* b, dBodyID body_b,
                    int32_t mode, ContactReport* report);
int col_sphereset_pair(SphereSet* a, dBodyID body_a, const float position_a[3],
                       const float rotation_a[9], SphereSet* b, dBodyID body_b,
                       const float position_b[3], const float rotation_b[9], int32_t mode);
int col_sphereset_wheel(SphereSet* set, dBodyID body, const float position[3],
                        const float rotation[9], WheelContact* wheel, int32_t mode);
// Writes the set's world centres for the pose.
void col_place_sphereset(SphereSet* set, const float position[3], const float rotation[9]);

// ---------------------------------------------------------------------------
// Wheels and the bike terrain pass

// The wheel's deepest contact; reads its pose, changes nothing.
int col_wheel_terrain_find(const Terrain* terrain, const WheelContact* wheel, float point[3],
                           float normal[3], float* depth);
// The first face contact in centre-out order (roost points of remote bikes).
int col_wheel_terrain_first(const Terrain* terrain, const WheelContact* wheel, float point[3],
                            float normal[3], float* depth);
// Stiffness k and damping c of a wheel contact at depth; returns the depth
// factor m = min(1, depth / section radius).
float col_wheel_stiffness(float depth, float section_radius, float* k, float* c);
// Grip in arcade mode at a chassis lean (radians): 1 upright, 0.625 from 45 degrees.
float bike_arcade_grip(float lean);
// Makes the wheel's contact joint and rolling resistance; 0 with depth 0 when clear.
int col_wheel_terrain_contact(const Terrain* terrain, WheelContact* wheel, float grip);
// Wheels and sphere sets of the bike against the terrain of track.terrain;
// non-zero when anything touched.
int bike_collide_terrain(BikeRecord* bike);
int bike_collide_terrain_on(BikeRecord* bike, const Terrain* terrain);


// ---------------------------------------------------------------------------
// Bike parts against statues and other bikes

// Bits of a bike's seven collision parts.
enum {
  PART_FRAME = 1,
  PART_FRONT_WHEEL = 2,
  PART_REAR_WHEEL = 4,
  PART_FORK_UPPER = 8,
  PART_FORK_LOWER = 16,
  PART_SWINGARM = 32,
  PART_RIDER = 64,
};

// The bits of the bike's parts that touched shape (body may be null for a
// fixed shape; rotation row-major). Mode as for col_sphere_pair; with
// front_detect_only the front wheel and both fork parts only detect.
int32_t bike_collide_parts(BikeRecord* bike, SphereSet* shape, dBodyID body, const float position[3],
                           const float rotation[9], int32_t mode, int front_detect_only);
// How far from the chassis any part of the bike can touch something: no
// shape beyond it (plus the shape's bound radius) can meet any part.
float bike_collide_reach(const BikeRecord* bike);
// Contact joints against an obstacle; a rider hitting it faster than 20 ft/s
// is thrown. The bits of the parts that touched.
int32_t bike_collide_obstacle(BikeRecord* bike, SphereSet* shape, dBodyID body, const float position[3],
                              const float rotation[9]);
// Every part of a against every part of b; the bits of b's parts that touched.
// Stamps both bikes and adjusts their settle counters when anything touched.
// With front_detect_only b's front parts only detect a's rear parts.
int32_t bike_collide_pair(BikeRecord* a, BikeRecord* b, int front_detect_only);
// The same with both bikes' reaches (bike_collide_reach) known: the race's
// pair pass takes them once per bike rather than once per pair.
int32_t bike_collide_pair_reach(BikeRecord* a, float reach_a, BikeRecord* b, float reach_b, int front_detect_only);
// True when a and b (with those reaches) are near enough for
// bike_collide_pair_reach to test their parts; a pair that is not does
// nothing at all.
int bike_collide_pair_near(const BikeRecord* a, float reach_a, const BikeRecord* b, float reach_b);
// False when bike_collide_pair_reach of a and b would find no part touching
// and so do nothing; the same tests with a small margin, on copies of the
// placed spheres: it writes nothing and runs for many pairs at once.
int bike_collide_pair_may_touch(const BikeRecord* a, float reach_a, const BikeRecord* b, float reach_b);

// This tick's terrain contacts of the bike, then the statues within 6 ft
// of its chassis in the statue grid of the current track.
void bike_collide_world(BikeRecord* bike);
// Scratch lists of the statue pass (int32 statue indices); made on first use.
extern GrowArray statue_merge_lists[2];
