// GL facts and extension entry points. Availability is decided by the
// extension string alone: SDL_GL_GetProcAddress hands out a pointer for any
// name on GLX, known to the driver or not.
#include "core/gl_ext.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "platform/tova.h"

// Until gl_init_extensions has run, these values describe a driver without extensions and with one
// texture unit. They are listed by position, so they must follow the field order of GlFacts.
GlFacts gl_facts = {"NULL", "NULL", "NULL", "NULL", 0, 0, 0, 0, 0, 0, 0, 1, 1.0f};
GlProcs gl_procs;

// A hit counts only when blanks or the ends of the list surround it. Looking for "GL_EXT_texture"
// in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and rejected, and the
// search goes on to the second.
int gl_extension_present(const char* extensions, const char* name) {
  if (!extensions || !name || !*name || strchr(name, ' ')) return 0;
  size_t len = strlen(name);
  for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
    bool starts = p == extensions || p[-1] == ' ';
    bool ends = p[len] == 0 || p[len] == ' ';
    if (starts && ends) return 1;
  }
  return 0;
}

// "2.1.2 x" gives 2 and 1. The locals a and b keep the outputs untouched when only one number can
// be read.
int gl_parse_version(const char* version, int32_t* major, int32_t* minor) {
  int a, b;
  if (!version || sscanf(version, "%d.%d", &a, &b) != 2) return 0;
  *major = a;
  *minor = b;
  return 1;
}

static const char* gl_string(GLenum which) {
  const char* s = (const char*)glGetString(which);
  return s ? str_intern(s) : "NULL";
}

void gl_init_extensions(void) {
  gl_facts.vendor = gl_string(GL_VENDOR);
  gl_facts.renderer = gl_string(GL_RENDERER);
  gl_facts.version = gl_string(GL_VERSION);
  // The raw pointer is kept for the checks below: null makes each of them answer 0.
  const char* ext = (const char*)glGetString(GL_EXTENSIONS);
  gl_facts.extensions = ext ? str_intern(ext) : "NULL";
  gl_parse_version(gl_facts.version, &gl_facts.version_major, &gl_facts.version_minor);
  gl_facts.generate_mipmap = gl_extension_present(ext, "GL_SGIS_generate_mipmap");
  gl_facts.framebuffer_object = gl_extension_present(ext, "GL_EXT_framebuffer_object");
  gl_facts.multitexture = gl_extension_present(ext, "GL_ARB_multitexture");
  gl_facts.fragment_shader = gl_extension_present(ext, "GL_ARB_fragment_shader");
  gl_facts.vertex_shader = gl_extension_present(ext, "GL_ARB_vertex_shader");
  gl_facts.max_anisotropy = 1.0f;
  if (gl_extension_present(ext, "GL_EXT_texture_filter_anisotropic")) {
    // Starts at 1 so that a query which writes nothing leaves a usable limit.
    GLfloat most = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    if (most > 1.0f) gl_facts.max_anisotropy = most;
  }
  gl_facts.texture_units = 1;
  if (gl_facts.multitexture) {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    tova_log_printf("%d texture units\n", (int)units);
    gl_facts.texture_units = units;
  }
// #name turns each listed name into the string the driver is asked for, and the result is stored
// in the member of the same name.
#define GL_EXT_FETCH(name, type) gl_procs.name = (type)SDL_GL_GetProcAddress(#name);
  GL_EXT_ENTRY_POINTS(GL_EXT_FETCH)
#undef GL_EXT_FETCH
}
