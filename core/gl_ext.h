// OpenGL facts and extension entry points: what the driver is and which of
// the extensions the drawing relies on it has. Filled once by
// gl_init_extensions with the GL context current; read everywhere after.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// The five extension fields hold 1 or 0. gl_ext.cpp initialises the struct by position, so a field
// that is added or moved needs the same change there.
struct GlFacts {
  const char* vendor;  // the driver's GL_VENDOR, "NULL" when it gives none
  // Like vendor, this becomes the text "NULL" rather than a null pointer when the driver gives
  // nothing, so it can be printed without a check. To detect a missing value, compare the text.
  const char* renderer;
  // The whole version text, of which only the two leading numbers are parsed into the fields
  // below.
  const char* version;
  // The blank-separated list of names. Search it with gl_extension_present rather than strstr,
  // since one name can be the beginning of another.
  const char* extensions;
  int32_t version_major;  // from "%d.%d" of the version; left as they were when it does not parse
  // A whole number, not a decimal fraction: "1.10" gives 10, which is newer than 1.5. Compare the
  // major version first, then this.
  int32_t version_minor;
  // No entry points belong to this one: the extension works through a texture parameter.
  // glGenerateMipmapEXT depends on framebuffer_object instead.
  int32_t generate_mipmap;     // GL_SGIS_generate_mipmap
  // Must be 1 before anything in GL_EXT_FRAMEBUFFER_OBJECT is called, including
  // glGenerateMipmapEXT.
  int32_t framebuffer_object;  // GL_EXT_framebuffer_object
  // Must be 1 before anything in GL_EXT_MULTITEXTURE is called. It also decides whether the driver
  // is asked for its number of texture units.
  int32_t multitexture;        // GL_ARB_multitexture
  // The functions that create, compile and link shaders have no fact of their own. This extension
  // and GL_ARB_vertex_shader both build on them, so a program with both kinds of shader needs both
  // facts.
  int32_t fragment_shader;     // GL_ARB_fragment_shader
  // Also the fact to check before calling the GL_EXT_VERTEX_ATTRIBUTES functions, which feed a
  // vertex shader's inputs.
  int32_t vertex_shader;       // GL_ARB_vertex_shader
  // Units are numbered from 0, so with a count of 4 the last one is GL_TEXTURE0_ARB + 3.
  int32_t texture_units;       // 1, or the driver's count with multitexture
  // The upper bound for a texture's anisotropy setting. It is never below 1, the value that means
  // no anisotropic filtering.
  float max_anisotropy;        // GL_EXT_texture_filter_anisotropic's limit; 1 without it
};

// Before gl_init_extensions runs, every extension reads as absent, so code that checks the facts
// first takes its plain path.
extern GlFacts gl_facts;

// The entry points, by the names the driver is asked for. Every name is
// fetched whatever the driver claims; a family may be called only when its
// fact says the extension is there (on Linux a fetched pointer is not proof).
#define GL_EXT_MULTITEXTURE(X) \
  X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC) \
  X(glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC) \
  X(glMultiTexCoord1dARB, PFNGLMULTITEXCOORD1DARBPROC) \
  X(glMultiTexCoord1dvARB, PFNGLMULTITEXCOORD1DVARBPROC) \
  X(glMultiTexCoord1fARB, PFNGLMULTITEXCOORD1FARBPROC) \
  X(glMultiTexCoord1fvARB, PFNGLMULTITEXCOORD1FVARBPROC) \
  X(glMultiTexCoord1iARB, PFNGLMULTITEXCOORD1IARBPROC) \
  X(glMultiTexCoord1ivARB, PFNGLMULTITEXCOORD1IVARBPROC) \
  X(glMultiTexCoord1sARB, PFNGLMULTITEXCOORD1SARBPROC) \
  X(glMultiTexCoord1svARB, PFNGLMULTITEXCOORD1SVARBPROC) \
  X(glMultiTexCoord2dARB, PFNGLMULTITEXCOORD2DARBPROC) \
  X(glMultiTexCoord2dvARB, PFNGLMULTITEXCOORD2DVARBPROC) \
  X(glMultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC) \
  X(glMultiTexCoord2fvARB, PFNGLMULTITEXCOORD2FVARBPROC) \
  X(glMultiTexCoord2iARB, PFNGLMULTITEXCOORD2IARBPROC) \
  X(glMultiTexCoord2ivARB, PFNGLMULTITEXCOORD2IVARBPROC) \
  X(glMultiTexCoord2sARB, PFNGLMULTITEXCOORD2SARBPROC) \
  X(glMultiTexCoord2svARB, PFNGLMULTITEXCOORD2SVARBPROC) \
  X(glMultiTexCoord3dARB, PFNGLMULTITEXCOORD3DARBPROC) \
  X(glMultiTexCoord3dvARB, PFNGLMULTITEXCOORD3DVARBPROC) \
  X(glMultiTexCoord3fARB, PFNGLMULTITEXCOORD3FARBPROC) \
  X(glMultiTexCoord3fvARB, PFNGLMULTITEXCOORD3FVARBPROC) \
  X(glMultiTexCoord3iARB, PFNGLMULTITEXCOORD3IARBPROC) \
  X(glMultiTexCoord3ivARB, PFNGLMULTITEXCOORD3IVARBPROC) \
  X(glMultiTexCoord3sARB, PFNGLMULTITEXCOORD3SARBPROC) \
  X(glMultiTexCoord3svARB, PFNGLMULTITEXCOORD3SVARBPROC) \
  X(glMultiTexCoord4dARB, PFNGLMULTITEXCOORD4DARBPROC) \
  X(glMultiTexCoord4dvARB, PFNGLMULTITEXCOORD4DVARBPROC) \
  X(glMultiTexCoord4fARB, PFNGLMULTITEXCOORD4FARBPROC) \
  X(glMultiTexCoord4fvARB, PFNGLMULTITEXCOORD4FVARBPROC) \
  X(glMultiTexCoord4iARB, PFNGLMULTITEXCOORD4IARBPROC) \
  X(glMultiTexCoord4ivARB, PFNGLMULTITEXCOORD4IVARBPROC) \
  X(glMultiTexCoord4sARB, PFNGLMULTITEXCOORD4SARBPROC) \
  X(glMultiTexCoord4svARB, PFNGLMULTITEXCOORD4SVARBPROC)

// Off-screen drawing: renderbuffers, framebuffers and their attachments, plus mipmap generation on
// request. X is any macro taking a name and a pointer type; it is expanded once for each function.
// Check gl_facts.framebuffer_object before calling any of them.
#define GL_EXT_FRAMEBUFFER_OBJECT(X) \
  X(glIsRenderbufferEXT, PFNGLISRENDERBUFFEREXTPROC) \
  X(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC) \
  X(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC) \
  X(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC) \
  X(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC) \
  X(glGetRenderbufferParameterivEXT, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC) \
  X(glIsFramebufferEXT, PFNGLISFRAMEBUFFEREXTPROC) \
  X(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC) \
  X(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC) \
  X(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC) \
  X(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC) \
  X(glFramebufferTexture1DEXT, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC) \
  X(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC) \
  X(glFramebufferTexture3DEXT, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC) \
  X(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC) \
  X(glGetFramebufferAttachmentParameterivEXT, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC) \
  X(glGenerateMipmapEXT, PFNGLGENERATEMIPMAPEXTPROC)

// Shaders and programs are both objects here, so one glDeleteObjectARB, one
// glGetObjectParameterivARB and one glGetInfoLogARB serve both kinds. Check the vertex_shader or
// fragment_shader fact, according to the kind of shader, before using this family.
#define GL_EXT_SHADER_OBJECTS(X) \
  X(glDeleteObjectARB, PFNGLDELETEOBJECTARBPROC) \
  X(glGetHandleARB, PFNGLGETHANDLEARBPROC) \
  X(glDetachObjectARB, PFNGLDETACHOBJECTARBPROC) \
  X(glCreateShaderObjectARB, PFNGLCREATESHADEROBJECTARBPROC) \
  X(glShaderSourceARB, PFNGLSHADERSOURCEARBPROC) \
  X(glCompileShaderARB, PFNGLCOMPILESHADERARBPROC) \
  X(glCreateProgramObjectARB, PFNGLCREATEPROGRAMOBJECTARBPROC) \
  X(glAttachObjectARB, PFNGLATTACHOBJECTARBPROC) \
  X(glLinkProgramARB, PFNGLLINKPROGRAMARBPROC) \
  X(glUseProgramObjectARB, PFNGLUSEPROGRAMOBJECTARBPROC) \
  X(glValidateProgramARB, PFNGLVALIDATEPROGRAMARBPROC) \
  X(glUniform1fARB, PFNGLUNIFORM1FARBPROC) \
  X(glUniform1fvARB, PFNGLUNIFORM1FVARBPROC) \
  X(glUniform1iARB, PFNGLUNIFORM1IARBPROC) \
  X(glUniform1ivARB, PFNGLUNIFORM1IVARBPROC) \
  X(glUniform2fARB, PFNGLUNIFORM2FARBPROC) \
  X(glUniform2fvARB, PFNGLUNIFORM2FVARBPROC) \
  X(glUniform2iARB, PFNGLUNIFORM2IARBPROC) \
  X(glUniform2ivARB, PFNGLUNIFORM2IVARBPROC) \
  X(glUniform3fARB, PFNGLUNIFORM3FARBPROC) \
  X(glUniform3fvARB, PFNGLUNIFORM3FVARBPROC) \
  X(glUniform3iARB, PFNGLUNIFORM3IARBPROC) \
  X(glUniform3ivARB, PFNGLUNIFORM3IVARBPROC) \
  X(glUniform4fARB, PFNGLUNIFORM4FARBPROC) \
  X(glUniform4fvARB, PFNGLUNIFORM4FVARBPROC) \
  X(glUniform4iARB, PFNGLUNIFORM4IARBPROC) \
  X(glUniform4ivARB, PFNGLUNIFORM4IVARBPROC) \
  X(glUniformMatrix2fvARB, PFNGLUNIFORMMATRIX2FVARBPROC) \
  X(glUniformMatrix3fvARB, PFNGLUNIFORMMATRIX3FVARBPROC) \
  X(glUniformMatrix4fvARB, PFNGLUNIFORMMATRIX4FVARBPROC) \
  X(glGetObjectParameterfvARB, PFNGLGETOBJECTPARAMETERFVARBPROC) \
  X(glGetObjectParameterivARB, PFNGLGETOBJECTPARAMETERIVARBPROC) \
  X(glGetInfoLogARB, PFNGLGETINFOLOGARBPROC) \
  X(glGetAttachedObjectsARB, PFNGLGETATTACHEDOBJECTSARBPROC) \
  X(glGetUniformLocationARB, PFNGLGETUNIFORMLOCATIONARBPROC) \
  X(glGetActiveUniformARB, PFNGLGETACTIVEUNIFORMARBPROC) \
  X(glGetUniformfvARB, PFNGLGETUNIFORMFVARBPROC) \
  X(glGetUniformivARB, PFNGLGETUNIFORMIVARBPROC) \
  X(glGetShaderSourceARB, PFNGLGETSHADERSOURCEARBPROC)

// Per-vertex inputs of a vertex shader, guarded by gl_facts.vertex_shader. In the names, the digit
// is the number of components, the letters after it the argument type, and a final v an array
// argument. N means that integers are scaled to the unit range, so glVertexAttrib4NubARB turns 255
// into 1.0.
#define GL_EXT_VERTEX_ATTRIBUTES(X) \
  X(glVertexAttrib1fARB, PFNGLVERTEXATTRIB1FARBPROC) \
  X(glVertexAttrib1fvARB, PFNGLVERTEXATTRIB1FVARBPROC) \
  X(glVertexAttrib1sARB, PFNGLVERTEXATTRIB1SARBPROC) \
  X(glVertexAttrib1svARB, PFNGLVERTEXATTRIB1SVARBPROC) \
  X(glVertexAttrib1dARB, PFNGLVERTEXATTRIB1DARBPROC) \
  X(glVertexAttrib1dvARB, PFNGLVERTEXATTRIB1DVARBPROC) \
  X(glVertexAttrib2fARB, PFNGLVERTEXATTRIB2FARBPROC) \
  X(glVertexAttrib2fvARB, PFNGLVERTEXATTRIB2FVARBPROC) \
  X(glVertexAttrib2sARB, PFNGLVERTEXATTRIB2SARBPROC) \
  X(glVertexAttrib2svARB, PFNGLVERTEXATTRIB2SVARBPROC) \
  X(glVertexAttrib2dARB, PFNGLVERTEXATTRIB2DARBPROC) \
  X(glVertexAttrib2dvARB, PFNGLVERTEXATTRIB2DVARBPROC) \
  X(glVertexAttrib3fARB, PFNGLVERTEXATTRIB3FARBPROC) \
  X(glVertexAttrib3fvARB, PFNGLVERTEXATTRIB3FVARBPROC) \
  X(glVertexAttrib3sARB, PFNGLVERTEXATTRIB3SARBPROC) \
  X(glVertexAttrib3svARB, PFNGLVERTEXATTRIB3SVARBPROC) \
  X(glVertexAttrib3dARB, PFNGLVERTEXATTRIB3DARBPROC) \
  X(glVertexAttrib3dvARB, PFNGLVERTEXATTRIB3DVARBPROC) \
  X(glVertexAttrib4fARB, PFNGLVERTEXATTRIB4FARBPROC) \
  X(glVertexAttrib4fvARB, PFNGLVERTEXATTRIB4FVARBPROC) \
  X(glVertexAttrib4sARB, PFNGLVERTEXATTRIB4SARBPROC) \
  X(glVertexAttrib4svARB, PFNGLVERTEXATTRIB4SVARBPROC) \
  X(glVertexAttrib4dARB, PFNGLVERTEXATTRIB4DARBPROC) \
  X(glVertexAttrib4dvARB, PFNGLVERTEXATTRIB4DVARBPROC) \
  X(glVertexAttrib4NubARB, PFNGLVERTEXATTRIB4NUBARBPROC) \
  X(glVertexAttrib4bvARB, PFNGLVERTEXATTRIB4BVARBPROC) \
  X(glVertexAttrib4ivARB, PFNGLVERTEXATTRIB4IVARBPROC) \
  X(glVertexAttrib4ubvARB, PFNGLVERTEXATTRIB4UBVARBPROC) \
  X(glVertexAttrib4usvARB, PFNGLVERTEXATTRIB4USVARBPROC) \
  X(glVertexAttrib4uivARB, PFNGLVERTEXATTRIB4UIVARBPROC) \
  X(glVertexAttrib4NbvARB, PFNGLVERTEXATTRIB4NBVARBPROC) \
  X(glVertexAttrib4NsvARB, PFNGLVERTEXATTRIB4NSVARBPROC) \
  X(glVertexAttrib4NivARB, PFNGLVERTEXATTRIB4NIVARBPROC) \
  X(glVertexAttrib4NubvARB, PFNGLVERTEXATTRIB4NUBVARBPROC) \
  X(glVertexAttrib4NusvARB, PFNGLVERTEXATTRIB4NUSVARBPROC) \
  X(glVertexAttrib4NuivARB, PFNGLVERTEXATTRIB4NUIVARBPROC) \
  X(glVertexAttribPointerARB, PFNGLVERTEXATTRIBPOINTERARBPROC) \
  X(glEnableVertexAttribArrayARB, PFNGLENABLEVERTEXATTRIBARRAYARBPROC) \
  X(glDisableVertexAttribArrayARB, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC) \
  X(glBindAttribLocationARB, PFNGLBINDATTRIBLOCATIONARBPROC) \
  X(glGetActiveAttribARB, PFNGLGETACTIVEATTRIBARBPROC) \
  X(glGetAttribLocationARB, PFNGLGETATTRIBLOCATIONARBPROC) \
  X(glGetVertexAttribdvARB, PFNGLGETVERTEXATTRIBDVARBPROC) \
  X(glGetVertexAttribfvARB, PFNGLGETVERTEXATTRIBFVARBPROC) \
  X(glGetVertexAttribivARB, PFNGLGETVERTEXATTRIBIVARBPROC) \
  X(glGetVertexAttribPointervARB, PFNGLGETVERTEXATTRIBPOINTERVARBPROC)

// The one list behind both the members of GlProcs and the lookups in gl_init_extensions. A line
// added to a family therefore gives a new member and its lookup together. The name must be spelled
// exactly as the driver knows it, because it also becomes the string that is looked up. The order
// doesn't matter, as each pointer is fetched by name.
#define GL_EXT_ENTRY_POINTS(X) \
  GL_EXT_MULTITEXTURE(X)       \
  GL_EXT_FRAMEBUFFER_OBJECT(X) \
  GL_EXT_SHADER_OBJECTS(X)     \
  GL_EXT_VERTEX_ATTRIBUTES(X)

// Called as gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB), and so on.
struct GlProcs {
// Turns X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC) into the member
// "PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;". It is undefined again right after use so that
// it doesn't reach the files that include this header.
#define GL_EXT_DECLARE(name, type) type name;
  // The members bear the names of the GL functions but are reached through gl_procs, so they don't
  // clash with prototypes from the GL headers.
  GL_EXT_ENTRY_POINTS(GL_EXT_DECLARE)
#undef GL_EXT_DECLARE
};

// Its pointers are null until gl_init_extensions has run, because the object has static storage.
// After that a non-null pointer still proves nothing; the facts decide.
extern GlProcs gl_procs;

// Reads the driver's strings and version, decides the five extensions, counts
// the texture units and fetches every entry point. Needs a current context.
void gl_init_extensions(void);

// 1 when name is a whole blank-separated word of extensions (null: never).
int gl_extension_present(const char* extensions, const char* name);
// Major and minor version from the start of a GL_VERSION text ("%d.%d"):
// 1, or 0 with both left as they were.
int gl_parse_version(const char* version, int32_t* major, int32_t* minor);
