// GL declarations shared by the texture, font, shader and model files: the
// fixed-function API, and the extension entry points called by their plain
// names through the table that start-up fetched.
#pragma once

#include "core/gl_ext.h"

#define glClientActiveTextureARB gl_procs.glClientActiveTextureARB
#define glMultiTexCoord3fvARB gl_procs.glMultiTexCoord3fvARB
#define glMultiTexCoord4fvARB gl_procs.glMultiTexCoord4fvARB
#define glMultiTexCoord4ivARB gl_procs.glMultiTexCoord4ivARB
#define glCreateShaderObjectARB gl_procs.glCreateShaderObjectARB
#define glShaderSourceARB gl_procs.glShaderSourceARB
#define glCompileShaderARB gl_procs.glCompileShaderARB
#define glGetObjectParameterivARB gl_procs.glGetObjectParameterivARB
#define glGetInfoLogARB gl_procs.glGetInfoLogARB
#define glCreateProgramObjectARB gl_procs.glCreateProgramObjectARB
#define glAttachObjectARB gl_procs.glAttachObjectARB
#define glLinkProgramARB gl_procs.glLinkProgramARB
#define glDeleteObjectARB gl_procs.glDeleteObjectARB
#define glDetachObjectARB gl_procs.glDetachObjectARB
#define glUseProgramObjectARB gl_procs.glUseProgramObjectARB
#define glGetUniformLocationARB gl_procs.glGetUniformLocationARB
#define glUniform1iARB gl_procs.glUniform1iARB
#define glUniform3fvARB gl_procs.glUniform3fvARB
#define glUniformMatrix3fvARB gl_procs.glUniformMatrix3fvARB
#define glGetUniformivARB gl_procs.glGetUniformivARB
