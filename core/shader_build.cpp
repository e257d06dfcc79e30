// Building, switching and feeding the shader programs.
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/shader.h"
#include "core/shader_local.h"
#include "platform/tova.h"

// Compiles and links the GLSL texts into a table of eight slots, then switches between them and
// feeds their uniforms. The build fills slots 1 to 7 and ties samplers to texture units; one
// failure deletes the whole set. Slot 0 keeps handle 0, which in GL means fixed function. Uniform
// calls act on the bound program, so the setters rely on shader_current_slot matching what GL has
// bound; binding a program without shader_use_program would break that.
int32_t shader_current_slot;
int32_t shader_switch_count;

namespace {

// Process lifetime: the eight slots and their cached uniform locations.
struct ShaderSlots {
  GLhandleARB program[SHADER_SLOTS];
  GLhandleARB vertex[SHADER_SLOTS];
  GLhandleARB fragment[SHADER_SLOTS];
  // -1 stands for not looked up yet. It is also what GL returns for a uniform the program lacks,
  // and GL ignores uploads to it.
  GLint nbones[SHADER_SLOTS], bone_c[SHADER_SLOTS], bone_t[SHADER_SLOTS], bone_r[SHADER_SLOTS];
  GLint envmat2, envmat4;
};

ShaderSlots slots = {{}, {}, {}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
                     {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, -1, -1};

// Logs a non-empty info log of a shader or program.
void log_info(GLhandleARB object, const char* what, const char* name) {
  GLint length = 0;
  glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length < 1) return;
  char text[4096];
  GLsizei got = 0;
  glGetInfoLogARB(object, sizeof text, &got, text);
  // The log may be longer than the buffer, so the terminator goes at index 4095 at the most.
  text[got < (GLsizei)sizeof text ? got : (GLsizei)sizeof text - 1] = 0;
  if (got > 0) tova_log_printf("%s for %s:\n%s\n", what, name, text);
}

// Indexed by slot; the names must match the uniforms in the GLSL texts. "tex" is absent because
// samplers start at unit 0 after linking. The unit beside a null name is not used.
const GLcharARB* sampler_names[SHADER_SLOTS][2] = {{}, {}, {}, {"nmap", nullptr}, {"nmap", nullptr},
                                                   {"nmap", "smap"}, {"base", nullptr}, {"nmap", "smap"}};
const GLint sampler_units[SHADER_SLOTS][2] = {{}, {}, {}, {1, 0}, {1, 0}, {1, 2}, {1, 0}, {1, 2}};

}  // namespace

// Detaching comes first because GL only marks an attached shader for deletion. The handles stay in
// the table, so shader_build_programs zeroes it after a failure.
void shader_delete_programs(void) {
  for (int32_t s = 0; s < SHADER_SLOTS; s++) {
    if (slots.program[s] && slots.vertex[s] && slots.fragment[s]) {
      glDetachObjectARB(slots.program[s], slots.vertex[s]);
      glDetachObjectARB(slots.program[s], slots.fragment[s]);
    }
    if (slots.vertex[s]) glDeleteObjectARB(slots.vertex[s]);
    if (slots.fragment[s]) glDeleteObjectARB(slots.fragment[s]);
    if (slots.program[s]) glDeleteObjectARB(slots.program[s]);
  }
}

int shader_compile_link(uint32_t* program, uint32_t* vertex, uint32_t* fragment, const char* vertex_text,
                        const char* fragment_text, const char* name) {
  GLhandleARB vs = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  GLhandleARB fs = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  *vertex = vs;
  *fragment = fs;
  *program = 0;
  glShaderSourceARB(vs, 1, &vertex_text, nullptr);
  glShaderSourceARB(fs, 1, &fragment_text, nullptr);
  // ok carries through the stages: a failed vertex compile skips the fragment compile and the
  // link, and the cleanup at the end serves every case.
  GLint ok = 0;
  glCompileShaderARB(vs);
  log_info(vs, "vertex shader status", name);
  glGetObjectParameterivARB(vs, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
  if (ok) {
    glCompileShaderARB(fs);
    log_info(fs, "fragment shader status", name);
    glGetObjectParameterivARB(fs, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
  }
  if (ok) {
    GLhandleARB prog = glCreateProgramObjectARB();
    *program = prog;
    glAttachObjectARB(prog, vs);
    glAttachObjectARB(prog, fs);
    glLinkProgramARB(prog);
    log_info(prog, "link status", name);
    glGetObjectParameterivARB(prog, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (!ok) glDeleteObjectARB(prog);
  }
  if (!ok) {
    // This program's objects are in no slot yet: delete them here.
    glDeleteObjectARB(vs);
    glDeleteObjectARB(fs);
    *program = *vertex = *fragment = 0;
    shader_delete_programs();
    return 0;
  }
  return 1;
}

int shader_enable(int use_shader) {
  shaders_enabled = 0;
  if (use_shader && gl_facts.fragment_shader && gl_facts.texture_units >= 4) shaders_enabled = shader_build_programs();
  return shaders_enabled;
}

int shader_build_programs(void) {
  if (!gl_facts.fragment_shader || !gl_facts.vertex_shader) return 0;
  // Cleared first, so that a failure part way through deletes only handles made by this build.
  memset(slots.program, 0, sizeof slots.program);
  memset(slots.vertex, 0, sizeof slots.vertex);
  memset(slots.fragment, 0, sizeof slots.fragment);
  for (int32_t s = 0; s < SHADER_SLOTS; s++) slots.nbones[s] = slots.bone_c[s] = slots.bone_t[s] = slots.bone_r[s] = -1;
  slots.envmat2 = slots.envmat4 = -1;
  for (int32_t s = 1; s < SHADER_SLOTS; s++) {
    uint32_t program, vertex, fragment;
    if (!shader_compile_link(&program, &vertex, &fragment, shader_vertex_text(s), shader_fragment_text(s),
                             shader_program_name(s))) {
      memset(slots.program, 0, sizeof slots.program);
      memset(slots.vertex, 0, sizeof slots.vertex);
      memset(slots.fragment, 0, sizeof slots.fragment);
      return 0;
    }
    slots.program[s] = program;
    slots.vertex[s] = vertex;
    slots.fragment[s] = fragment;
  }
  // Slots 1 and 2 sample only "tex", hence the start at 3.
  for (int32_t s = 3; s < SHADER_SLOTS; s++) {
    if (!slots.program[s]) continue;
    shader_use_program(s);
    for (int k = 0; k < 2; k++) {
      if (!sampler_names[s][k]) continue;
      GLint loc = glGetUniformLocationARB(slots.program[s], sampler_names[s][k]);
      if (loc >= 0) glUniform1iARB(loc, sampler_units[s][k]);
    }
  }
  shader_use_program(0);
  return 1;
}

void shader_use_program(int32_t slot) {
  if (slot < 0 || slot >= SHADER_SLOTS || slot == shader_current_slot) return;
  glUseProgramObjectARB(slots.program[slot]);
  shader_current_slot = slot;
  shader_switch_count++;
}

uint32_t shader_get_program(int32_t slot) {
  return slot >= 1 && slot < SHADER_SLOTS ? (uint32_t)slots.program[slot] : 0;
}

// The upload takes columns first, so the transpose is done here: m[1], row 0 column 1, lands at
// index 3. Each location is looked up on first use after a build.
void shader_set_envmat(const float* m) {
  // Row order in, column order up.
  const float columns[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
  shader_use_program(SHADER_ENV);
  if (slots.envmat2 == -1) slots.envmat2 = glGetUniformLocationARB(slots.program[SHADER_ENV], "envmat");
  glUniformMatrix3fvARB(slots.envmat2, 1, GL_FALSE, columns);
  shader_use_program(SHADER_NORM_ENV);
  if (slots.envmat4 == -1) slots.envmat4 = glGetUniformLocationARB(slots.program[SHADER_NORM_ENV], "envmat");
  glUniformMatrix3fvARB(slots.envmat4, 1, GL_FALSE, columns);
  shader_use_program(SHADER_FIXED);
}

// Reads count * 3 floats from centres and from translations, and count * 9 from rotations. The
// terrain texts declare no bones, so in slots 6 and 7 the locations stay -1 and the uploads do
// nothing.
void shader_set_bones(int32_t count, const float* centres, const float* translations, const float* rotations) {
  int32_t s = shader_current_slot;
  if (s < 1 || s >= SHADER_SLOTS) return;
  if (slots.nbones[s] == -1) {
    GLhandleARB p = slots.program[s];
    slots.nbones[s] = glGetUniformLocationARB(p, "nbones");
    slots.bone_c[s] = glGetUniformLocationARB(p, "bone_c");
    slots.bone_t[s] = glGetUniformLocationARB(p, "bone_t");
    slots.bone_r[s] = glGetUniformLocationARB(p, "bone_r");
  }
  // The programs hold MAX_BONE bones; more would write past the uniform arrays.
  if (count > SHADER_MAX_BONE) count = 0;
  // A count of 0 sends the model vertex texts down their unskinned branch, so bones left from an
  // earlier draw have no effect. A count of 11 arrives here as 0 too.
  glUniform1iARB(slots.nbones[s], count);
  if (count > 0) {
    glUniform3fvARB(slots.bone_c[s], count, centres);
    glUniform3fvARB(slots.bone_t[s], count, translations);
    glUniformMatrix3fvARB(slots.bone_r[s], count, GL_FALSE, rotations);
  }
}
