// GL declarations shared by the image, texture, font, shader and model files:
// the fixed-function API and the ARB extension entry points they call.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

// GL facts these files read: version major, extension presence, texture units.
int shader_gl_version_major(void);
int shader_gl_has_vertex_shader(void);
int shader_gl_has_fragment_shader(void);
