// The rider's drawable pose, built from the physics bodies: hands on the
// grips, feet on the pegs or on the ground, elbows and knees by two-bone
// inverse kinematics, a head that looks ahead; and the drawing of bikes and
// riders. Points in world feet; rotations row-major with the axes as columns.
#pragma once

#include <cstdint>

#include "sim/bike.h"

enum RiderBone {
  BONE_LEFT_FOREARM, BONE_RIGHT_FOREARM, BONE_LEFT_UPPER_ARM, BONE_RIGHT_UPPER_ARM,
  BONE_LEFT_SHIN, BONE_RIGHT_SHIN, BONE_LEFT_THIGH, BONE_RIGHT_THIGH, BONE_TORSO,
  RIDER_BONES
};

// Per bone the world position of its joint and the world images of the
// model's x, y and z axes (axes[0], axes[1], axes[2]).
struct RiderPose {
  float position[RIDER_BONES][3];
  float axes[RIDER_BONES][3][3];
};

// The middle joint of a limb from root toward target with bone lengths a
// and b, bent toward pole. A target beyond 95 % reach is not reached;
// degenerate input (target at the root, pole on the line) still gives a
// finite joint.
void ik_two_bone(float joint[3], const float root[3], float a, const float target[3], float b,
                 const float pole[3]);
// Bones 0 to 3: shoulders to grips.
void rider_arm_pose(const BikeRecord* bike, RiderPose* pose);
// Bones 4 to 7: hips to the feet of rider_foot_points on track.terrain.
void rider_leg_pose(const BikeRecord* bike, RiderPose* pose);
// Bone 8, from the rider body alone.
void rider_torso_bone(const BikeRecord* bike, RiderPose* pose);
// All nine bones for a rider body at (position, rotation) in place of its
// physics transform (the drawing's corrected torso); null for the body's own.
void rider_pose_at(const BikeRecord* bike, const float position[3], const float rotation[9],
                   RiderPose* pose);
// The head at the neck point looking ahead along the motion.
void rider_head_pose(const BikeRecord* bike, float position[3], float rotation[9]);
// The same for a rider body at (position, rotation), null for its own.
void rider_head_pose_at(const BikeRecord* bike, const float body_position[3],
                        const float body_rotation[9], float position[3], float rotation[9]);

// ---------------------------------------------------------------------------
// Drawing (GL context current, inside the world render pass)

// Draws the bike and rider: mode 0 normal, 1 first person with the rider
// hidden, 2 first person with the rider shown; eye is the camera position.
// Leaves lighting off and additive blending on; writes no physics body.
void bike_draw(BikeRecord* bike, int mode, const float eye[3]);
// Pushes the modelview matrix and multiplies in the body's transform; gives
// the transform as floats (rotation row-major, columns the body axes).
void bike_push_body_transform(dBodyID body, float position[3], float rotation[9]);
// Binds a skin's colour texture with its normal and specular maps (0 for none).
void bike_bind_skin(int32_t colour, int32_t normal_map, int32_t specular_map);
// The reflective layer's program and normal map (shaders only).
void bike_bind_reflection(int32_t normal_map);
// One racing-line marker inside an open quad batch.
void bike_draw_line_point(const float point[3], const float colour[3], float size);
// The rider body's transform as drawn: the physics one, or leaned back about
// the left hip when the shoulders come within 1.25 ft of the bars.
void bike_draw_torso(const BikeRecord* bike, float position[3], float rotation[9]);
