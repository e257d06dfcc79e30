// The GLSL texts of the seven programs. Every lighting program treats light 0
// as a directional light in eye space.
#include "core/shader.h"

namespace {

// Holds the shader sources as string literals and hands them out by slot number. The compiler
// joins adjacent literals, so the macros act as include files: HEAD comes first, then shared
// declarations and functions, then a main. Varyings are the contract between the two stages of a
// slot, so one renamed or retyped in a vertex text must change in its fragment text too. In the
// model programs texture coordinate set 1 carries the tangent, and sets 2 and 3 the bone weights
// and indices. MAX_BONE must equal SHADER_MAX_BONE, which limits what the upload sends.
#define HEAD "#define MAX_BONE 10\n"

// Skinning and the shared outputs of the model programs; TANGENT and LIT
// select what each program passes on.
#define MODEL_VERTEX_COMMON                                                               \
  "uniform int nbones;\n"                                                                 \
  "uniform vec3 bone_c[MAX_BONE];\n"                                                      \
  "uniform vec3 bone_t[MAX_BONE];\n"                                                      \
  "uniform mat3 bone_r[MAX_BONE];\n"                                                      \
  "varying vec3 normal;\n"                                                                \
  "varying vec3 viewer;\n"                                                                \
  "int bone_index(float f) { return int(clamp(f, 0.0, float(MAX_BONE - 1)) + 0.5); }\n"  \
  "void skin(float w, float f, inout vec3 p, inout vec3 n, inout vec3 t) {\n"             \
  "  int b = bone_index(f);\n"                                                            \
  "  p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);\n"                   \
  "  n += w * (bone_r[b] * gl_Normal);\n"                                                 \
  "  t += w * (bone_r[b] * gl_MultiTexCoord1.xyz);\n"                                     \
  "}\n"                                                                                   \
  "void model_vertex(out vec3 n, out vec3 t) {\n"                                         \
  "  if (nbones > 0) {\n"                                                                 \
  "    vec3 p = vec3(0.0);\n"                                                             \
  "    n = vec3(0.0);\n"                                                                  \
  "    t = vec3(0.0);\n"                                                                  \
  "    vec4 w = gl_MultiTexCoord2;\n"                                                     \
  "    vec4 b = gl_MultiTexCoord3;\n"                                                     \
  "    skin(w.x, b.x, p, n, t);\n"                                                        \
  "    skin(w.y, b.y, p, n, t);\n"                                                        \
  "    skin(w.z, b.z, p, n, t);\n"                                                        \
  "    skin(w.w, b.w, p, n, t);\n"                                                        \
  "    vec4 eye = gl_ModelViewMatrix * vec4(p, 1.0);\n"                                   \
  "    viewer = eye.xyz / eye.w;\n"                                                       \
  "    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"                      \
  "  } else {\n"                                                                          \
  "    n = gl_Normal;\n"                                                                  \
  "    t = gl_MultiTexCoord1.xyz;\n"                                                      \
  "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"                                      \
  "    viewer = eye.xyz / eye.w;\n"                                                       \
  "    gl_Position = ftransform();\n"                                                     \
  "  }\n"                                                                                 \
  "  normal = normalize(gl_NormalMatrix * n);\n"                                          \
  "}\n"

// One macro serves both stages, which keeps the declarations equal; a type mismatch would fail the
// link.
#define LIT_VARYINGS       \
  "varying vec4 diffuse;\n" \
  "varying vec4 ambient;\n" \
  "varying vec3 light;\n"

#define LIT_OUTPUTS                                                                                      \
  "  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"                                 \
  "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"                                  \
  "          + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"                                     \
  "  ambient.a = min(ambient.a, 1.0);\n"                                                                \
  "  light = normalize(gl_LightSource[0].position.xyz);\n"                                              \
  "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"

// model_vertex blends four bones: each adds w * (R * (v - centre) + t), so the weights must sum to
// 1 for the vertex to keep its place, and unused entries need weight 0. bone_index clamps and
// rounds: 2.9996 becomes 3 and 12.0 becomes 9, which keeps the index inside the arrays. With
// nbones 0 the vertex goes through ftransform, which matches the fixed-function position exactly.
const char lit_vertex[] = HEAD MODEL_VERTEX_COMMON LIT_VARYINGS
    "void main() {\n"
    "  vec3 n, t;\n"
    "  model_vertex(n, t);\n" LIT_OUTPUTS "}\n";

// Serves slots 3 and 5. The tangent goes through the normal matrix like the normal, so the
// fragment stage can combine both in eye space.
const char norm_lit_vertex[] = HEAD MODEL_VERTEX_COMMON LIT_VARYINGS
    "varying vec3 tangent;\n"
    "void main() {\n"
    "  vec3 n, t;\n"
    "  model_vertex(n, t);\n"
    "  tangent = normalize(gl_NormalMatrix * t);\n" LIT_OUTPUTS "}\n";

// No texture coordinate is written: the fragment stage derives its own from the reflected view
// ray. gl_FrontColor reaches it as gl_Color, the tint.
const char env_vertex[] = HEAD MODEL_VERTEX_COMMON
    "void main() {\n"
    "  vec3 n, t;\n"
    "  model_vertex(n, t);\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";

// Set 0 is needed here for the normal map; the environment texture itself is still addressed by
// reflection.
const char norm_env_vertex[] = HEAD MODEL_VERTEX_COMMON
    "varying vec3 tangent;\n"
    "void main() {\n"
    "  vec3 n, t;\n"
    "  model_vertex(n, t);\n"
    "  tangent = normalize(gl_NormalMatrix * t);\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// Lighting, texture, specular and exponential fog of the lit fragment stages.
#define LIT_FRAGMENT_COMMON                                                                           \
  "uniform sampler2D tex;\n"                                                                          \
  "varying vec3 normal;\n"                                                                            \
  "varying vec3 viewer;\n" LIT_VARYINGS                                                               \
  "vec4 shade(vec3 n, float scale, out float rdl, out vec4 texel) {\n"                                \
  "  float ndl = dot(n, light);\n"                                                                    \
  "  rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"                                    \
  "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"                                                      \
  "  texel = texture2D(tex, gl_TexCoord[0].st);\n"                                                    \
  "  vec4 colour = ambient;\n"                                                                        \
  "  colour.rgb += diffuse.rgb * ndl * scale;\n"                                                      \
  "  return colour * texel;\n"                                                                        \
  "}\n"                                                                                               \
  "vec4 fog_out(vec4 colour, float alpha) {\n"                                                        \
  "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                                    \
  "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"                   \
  "  return vec4(mix(gl_Fog.color.rgb, colour.rgb, f), alpha);\n"                                     \
  "}\n"

// Must follow a macro that declares normal, which it reads. Interpolation can skew the tangent, so
// its part along n is removed before the frame is built. Texels map from 0..1 to -1..1: (0.5, 0.5,
// 1.0) becomes (0, 0, 1), which leaves the surface normal unchanged.
#define NORMAL_MAP                                                                     \
  "uniform sampler2D nmap;\n"                                                          \
  "varying vec3 tangent;\n"                                                            \
  "vec3 mapped_normal() {\n"                                                           \
  "  vec3 n = normalize(normal);\n"                                                    \
  "  vec3 t = normalize(tangent - n * dot(n, tangent));\n"                             \
  "  vec3 b = cross(n, t);\n"                                                          \
  "  vec3 texel = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;\n"               \
  "  return normalize(mat3(t, b, n) * texel);\n"                                       \
  "}\n"

const char lit_fragment[] = HEAD LIT_FRAGMENT_COMMON
    "void main() {\n"
    "  float rdl;\n"
    "  vec4 texel;\n"
    "  vec4 colour = shade(normalize(normal), 1.0, rdl, texel);\n"
    "  colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n"
    "              * pow(rdl, gl_FrontMaterial.shininess);\n"
    "  gl_FragColor = fog_out(colour, ambient.a * texel.a);\n"
    "}\n";

const char norm_lit_fragment[] = HEAD LIT_FRAGMENT_COMMON NORMAL_MAP
    "void main() {\n"
    "  float rdl;\n"
    "  vec4 texel;\n"
    "  vec4 colour = shade(mapped_normal(), 1.0, rdl, texel);\n"
    "  colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n"
    "              * pow(rdl, gl_FrontMaterial.shininess);\n"
    "  gl_FragColor = fog_out(colour, ambient.a * texel.a);\n"
    "}\n";

// The specular map gives colour in rgb and the exponent in alpha. The 0.125 keeps the exponent
// above 0, since pow(0, 0) is undefined in GLSL. Alpha 1.0 gives 128.125 and selects the
// material's shininess instead, while the next 8-bit step, 254/255, gives about 127.62 and is used
// as it stands.
const char norm_spec_lit_fragment[] = HEAD LIT_FRAGMENT_COMMON NORMAL_MAP
    "uniform sampler2D smap;\n"
    "void main() {\n"
    "  float rdl;\n"
    "  vec4 texel;\n"
    "  vec4 colour = shade(mapped_normal(), 1.0, rdl, texel);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  float e = s.a * 128.0 + 0.125;\n"
    "  if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"
    "  colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n"
    "  gl_FragColor = fog_out(colour, ambient.a * texel.a);\n"
    "}\n";

// The angular sky map: straight up at the centre, the horizon at radius 0.25,
// straight down on the rim; a vertical ray keeps a finite coordinate.
#define ENV_LOOKUP                                                                      \
  "uniform sampler2D tex;\n"                                                            \
  "uniform mat3 envmat;\n"                                                              \
  "varying vec3 normal;\n"                                                              \
  "varying vec3 viewer;\n"                                                              \
  "vec4 env_colour(vec3 n) {\n"                                                         \
  "  vec3 v = normalize(envmat * reflect(viewer, n));\n"                                \
  "  float h = length(v.xz);\n"                                                         \
  "  vec2 dir = h > 1e-6 ? v.xz / h : vec2(1.0, 0.0);\n"                                \
  "  vec2 tc = dir * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;\n"        \
  "  return texture2D(tex, tc) * gl_Color;\n"                                           \
  "}\n"

// envmat turns the eye-space reflection into the map's axes, y up. The radius is acos(v.y) / (2
// pi): a ray along +x has v.y 0, so the radius is 0.25 and the lookup lands at (0.75, 0.5). viewer
// needs no normalising first, because reflect scales with it and the result is normalised.
const char env_fragment[] = HEAD ENV_LOOKUP
    "void main() {\n"
    "  gl_FragColor = env_colour(normalize(normal));\n"
    "}\n";

const char norm_env_fragment[] = HEAD ENV_LOOKUP NORMAL_MAP
    "void main() {\n"
    "  gl_FragColor = env_colour(mapped_normal());\n"
    "}\n";

// Texture matrix 1 takes the vertex position to coordinates in the base map, while set 0 addresses
// the detail map. Dividing by w per vertex is exact across a triangle when w is constant over it,
// as with an affine matrix.
const char terrain_normals_vertex[] = HEAD
    "varying vec2 tc;\n"
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  vec4 p = gl_TextureMatrix[1] * gl_Vertex;\n"
    "  tc = p.xy / p.w;\n"
    "  gl_Position = ftransform();\n"
    "}\n";

// Tilts a detail normal by the base map's normal. The screen derivatives of s give the direction
// the detail runs in, and m turns its x and z by that; where s is constant the direction falls
// back to (1, 0), as a zero vector cannot be normalised. The up axis is y, so rbg moves blue into
// it. Green holds len in the base map, so y is rebuilt from x and z. A base normal of (0, 1, 0)
// makes r0, r1, r2 the identity; one along x would leave r2 undefined.
const char terrain_normals_fragment[] = HEAD
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "varying vec2 tc;\n"
    "void main() {\n"
    "  vec2 ds = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));\n"
    "  vec2 c0 = length(ds) > 0.0 ? normalize(ds) : vec2(1.0, 0.0);\n"
    "  mat2 m = mat2(c0, vec2(-c0.y, c0.x));\n"
    "  vec4 detail = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec3 n = detail.rbg * 2.0 - 1.0;\n"
    "  n.x = -n.x;\n"
    "  n.xz = m * n.xz;\n"
    "  vec4 bt = texture2D(base, tc);\n"
    "  float len = bt.g;\n"
    "  vec3 r1 = bt.rgb * 2.0 - 1.0;\n"
    "  r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));\n"
    "  vec3 r0 = vec3(1.0, 0.0, 0.0);\n"
    "  vec3 r2 = normalize(cross(r0, r1));\n"
    "  r0 = normalize(cross(r1, r2));\n"
    "  n = normalize(mat3(r0, r1, r2) * n);\n"
    "  float h = length(n.xz);\n"
    "  if (h > 126.0 / 128.0) n = vec3(n.x, 0.0, n.z) * (126.0 / 128.0) / h;\n"
    "  gl_FragColor = vec4((n.x + 1.0) * 0.5, len, (n.z + 1.0) * 0.5, detail.a);\n"
    "}\n";

// No normal is passed on, since the fragment stage takes it from a map. Unlike LIT_OUTPUTS,
// ambient leaves out the light model's term, so that setting has no effect on terrain.
const char terrain_vertex[] = HEAD
    "varying vec3 viewer;\n" LIT_VARYINGS
    "void main() {\n"
    "  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;\n"
    "  ambient.a = min(ambient.a, 1.0);\n"
    "  light = normalize(gl_LightSource[0].position.xyz);\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "  viewer = eye.xyz / eye.w;\n"
    "  gl_Position = ftransform();\n"
    "}\n";

// nmap has the layout terrain_normals_fragment writes: x in red, len in green, z in blue. That
// stage caps the length of x and z at 126/128, so the y rebuilt here stays near 0.18 or above. The
// normal is in object space, hence the normal matrix. len scales diffuse and specular but not
// ambient. In smap red is the strength and green the exponent: 0.5 gives 64.125. The fog formula
// repeats fog_out, so the two must change together.
const char terrain_fragment[] = HEAD
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 viewer;\n" LIT_VARYINGS
    "void main() {\n"
    "  vec4 t = texture2D(nmap, gl_TexCoord[0].st);\n"
    "  float len = t.g;\n"
    "  vec3 n = t.rgb * 2.0 - 1.0;\n"
    "  n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));\n"
    "  n = normalize(gl_NormalMatrix * n);\n"
    "  float ndl = dot(n, light);\n"
    "  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"
    "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"
    "  vec4 texel = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec4 colour = ambient;\n"
    "  colour.rgb += diffuse.rgb * ndl * len;\n"
    "  colour *= texel;\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  colour.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * len;\n"
    "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"
    "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"
    "  gl_FragColor = vec4(mix(gl_Fog.color.rgb, colour.rgb, f), ambient.a * texel.a);\n"
    "}\n";

struct ProgramText {
  const char* name;
  const char* vertex;
  const char* fragment;
};

// The index is the slot number, so the order must follow the SHADER_ values. Slot 5 shares the
// vertex text of slot 3, as the specular map matters to the fragment stage alone.
const ProgramText programs[SHADER_SLOTS] = {
    {nullptr, nullptr, nullptr},
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
    {"terrain_normals", terrain_normals_vertex, terrain_normals_fragment},
    {"terrain", terrain_vertex, terrain_fragment},
};

}  // namespace

// The lower bound also rejects negative slots, which would index before the table. The build asks
// for slots 1 to 7 only, so it gets no null text to hand to GL.
const char* shader_vertex_text(int32_t slot) { return slot > 0 && slot < SHADER_SLOTS ? programs[slot].vertex : nullptr; }
const char* shader_fragment_text(int32_t slot) {
  return slot > 0 && slot < SHADER_SLOTS ? programs[slot].fragment : nullptr;
}
const char* shader_program_name(int32_t slot) { return slot > 0 && slot < SHADER_SLOTS ? programs[slot].name : nullptr; }
