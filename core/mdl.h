// ".pq" models: the text mesh format, the loader with its level-of-detail
// files, the model cache with generations, and drawing with skinning.
#pragma once

#include <cstdint>

struct VfsFile;

// One mesh block; a model is a chain of blocks, and its first block also
// heads the chain of coarser levels of detail.
struct PqModel {
  const char* name;  // the file name, stored in the same allocation
  PqModel* next;
  int32_t generation;  // of last use (first block)
  int32_t reflective;  // f0 == -1; in the first block: any block of the model is
  uint32_t display_list;
  int32_t vertex_count, triangle_count, bone_count;
  float colour[4];  // specular, reflective tint or self-lit ambient; alpha f1 when f0 < 0
  float f0;         // >= 0 shininess; -1 reflective; -2 self-lit
  // Skinned blocks hold 2V entries: V .. 2V-1 the rest pose, 0 .. V-1 drawn.
  float* positions;
  float* normals;
  float* tangents;
  float* texcoords;  // v stored as 1 - v
  float* weights;    // 4 per vertex, or null without bones
  int32_t* bones;    // 4 per vertex, or null
  int32_t* triangles;
  float lod_distance;  // 0 for the full-detail model
  PqModel* lod_next;   // next coarser level (first block of each level)
  float radius;        // farthest rest-pose vertex from the model origin (this block)
};
typedef PqModel PqBlock;

// Models above this are refused as damaged (vertices, triangles, bones).
enum { MDL_MAX_VERTICES = 1 << 20, MDL_MAX_TRIANGLES = 1 << 21, MDL_MAX_BONES = 1024 };

extern int32_t mdl_generation;

// The cached model of a name with its levels of detail; null (silently) when
// it does not load.
PqModel* mdl_get(const char* name);
// Reads a model file, uncached; null when it is not a model.
PqModel* mdl_load_file(const char* name);
// One block from an open file; bone_count <= 0 means no weights; null when
// the block is incomplete.
PqBlock* mdl_read_block(VfsFile* file, const char* name, int32_t bone_count);
// The model variant for a skin (see str_variant_name), else the model itself.
PqModel* mdl_load_for_skin(const char* model_name, const char* skin_name, int warn);
// model name up to its last '.', the skin file's part from its first '-' to
// its second, then suffix; null when there is no variant.
char* str_variant_name(const char* model_name, const char* skin_name, const char* suffix);
const char* mdl_get_name(const PqModel* model);
// Writes the first block as a POV-Ray mesh2.
void mdl_write_pov_mesh2(const PqModel* model, VfsFile* file);
// Frees every model stamped with an older generation other than 0.
void mdl_delete_unused(void);
void mdl_free_blocks(PqBlock* chain);
void mdl_free_lods(PqModel* model);

// Drawing. Bone arrays: centres and translations 3 floats, rotations 9
// floats (column order) per bone, as shader_set_bones takes them.
void mdl_draw_lit(PqModel* model, const float* eye, const float* position, const float* rotation,
                  const float* bone_centres, const float* bone_translations, const float* bone_rotations,
                  int32_t bone_count);
void mdl_draw_reflective(PqModel* model, const float* eye, const float* position, const float* rotation,
                         const float* bone_centres, const float* bone_translations, const float* bone_rotations,
                         int32_t bone_count);
void mdl_draw_lit_plain(PqModel* model, const float* eye, const float* position, const float* rotation);
void mdl_draw_reflective_plain(PqModel* model, const float* eye, const float* position, const float* rotation);
int mdl_has_reflection(const PqModel* model);
void mdl_draw_wireframe(const PqModel* model);
// Opens (1) or closes (0) a batch of model draws between which nothing else
// sets the material: inside it a block sets its specular colour and
// shininess only when they differ from the last block's.
void mdl_material_batch(int open);
void mdl_draw_arrays(const PqBlock* block);
void mdl_draw_immediate(const PqBlock* block);
// Skins the drawn half from the rest pose; nothing with shaders on (unless the
// block has more bones than the programs hold), a count that differs from the
// block's, or no vertices.
void mdl_skin_cpu(PqBlock* block, const float* centres, const float* translations, const float* rotations,
                  int32_t bone_count);
void mdl_compute_tangents(PqBlock* block);
// Farthest rest-pose vertex of any block of any level from the model origin;
// 0 for none.
float mdl_radius(const PqModel* model);
// The level drawn for a camera distance under the LOD settings.
const PqModel* mdl_pick_lod(const PqModel* model, float distance);
// The angular sky-map coordinate of a unit world direction (finite everywhere).
void mdl_env_coord(const float* w, float* u, float* v);

// Drawing settings and statistics of the model pass.
extern int setting_no_vertex_arrays;   // 1: blocks without a display list drawn immediate
extern float setting_model_lod_scale;  // scales the camera distance of model LOD
extern float setting_model_lod_bias;   // lowers the model LOD switch distances
extern int setting_reflections;        // 0: no reflective pass
extern int render_stat_vertices, render_stat_triangles;
extern float camera_position[3];       // feet, the camera of the frame being drawn
// The scene's ambient light and global ambient (rgb each) that a self-lit
// block puts back after itself; set with the track's lighting by the view,
// black while null.
extern const float* mdl_scene_ambient;
extern const float* mdl_scene_global_ambient;
