// The seven GLSL programs (ARB shader objects) in eight slots, slot switching
// and the uniforms callers set (environment matrix, skinning bones).
#pragma once

#include <cstdint>

enum {
  SHADER_FIXED = 0,
  SHADER_LIT = 1,
  SHADER_ENV = 2,
  SHADER_NORM_LIT = 3,
  SHADER_NORM_ENV = 4,
  SHADER_NORM_SPEC_LIT = 5,
  SHADER_TERRAIN_NORMALS = 6,
  SHADER_TERRAIN = 7,
  SHADER_SLOTS = 8,
  SHADER_MAX_BONE = 10,  // bones per draw the programs hold
};

// The slot current now and the count of real switches (render statistics).
extern int32_t shader_current_slot;
extern int32_t shader_switch_count;

// Start-up's decision: with the "use_shader" setting on, the fragment-shader
// extension and at least 4 texture units, builds the programs; sets and
// returns shaders_enabled (1 when built, else 0).
int shader_enable(int use_shader);
// Builds all seven programs and binds their samplers: 1, or 0 when the GL
// lacks vertex or fragment shaders or any program fails (all then deleted).
int shader_build_programs(void);
// Compiles and links one program, logging the info logs; 0 after deleting
// every slot's programs.
int shader_compile_link(uint32_t* program, uint32_t* vertex, uint32_t* fragment, const char* vertex_text,
                        const char* fragment_text, const char* name);
// Makes slot current (0: fixed function); nothing for the current slot or above 7.
void shader_use_program(int32_t slot);
// The program handle of slots 1 to 7, else 0.
uint32_t shader_get_program(int32_t slot);
void shader_delete_programs(void);
// Uploads a row-order 3x3 matrix as "envmat" to slots 2 and 4; slot 0 is current after.
void shader_set_envmat(const float* m);
// Sets "nbones" and the bone arrays (rotations column order) on the current slot 1-7.
void shader_set_bones(int32_t count, const float* centres, const float* translations, const float* rotations);

// The GLSL texts of a slot (1 to 7) and its name; null for other slots.
const char* shader_vertex_text(int32_t slot);
const char* shader_fragment_text(int32_t slot);
const char* shader_program_name(int32_t slot);
