// The track as a ray-tracer scene: statue meshes and placements, billboards
// and the ground as a height field, for the user's own scene to include.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/mdl.h"
#include "core/tex.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "view/view.h"
#include "track/track_edit.h"

// Turns a file name into a scene identifier by dropping a leading '@', the directories and the
// extension, and replacing other characters with underscores. The last slash itself is kept as an
// underscore: "@models/oak-1.x" becomes "_oak_1", while "2oak.x" gets an underscore because an
// identifier cannot start with a digit.
void editor_pov_ident(VfsFile* file, const char* name) {
  if (name[0] == '@') name++;
  const char* slash = strrchr(name, '/');
  const char* start = slash ? slash : name;
  const char* dot = strrchr(start, '.');
  const char* end = dot ? dot : start + strlen(start);
  if (start < end && isdigit((unsigned char)*start)) vfs_putc(file, '_');
  for (const char* p = start; p < end; p++) vfs_putc(file, isalnum((unsigned char)*p) ? *p : '_');
}

namespace {

void write_statues(VfsFile* f) {
  const Statue* st = (const Statue*)track.statues.data;
  const int32_t n = track.statues.count;
  for (int32_t i = 0; i < n; i++) {
    if (!st[i].model) continue;
    const char* name = mdl_get_name(st[i].model);
    bool seen = false;
    // Statues can share a model, so a mesh is declared only at the first statue whose model has
    // that name.
    for (int32_t k = 0; k < i && !seen; k++)
      if (st[k].model && strcmp(mdl_get_name(st[k].model), name) == 0) seen = true;
    if (seen) continue;
    vfs_puts(f, "#declare ");
    editor_pov_ident(f, name);
    vfs_puts(f, " = ");
    mdl_write_pov_mesh2(st[i].model, f);
  }
  // The meshes must be declared before this union, which refers to them by name.
  vfs_puts(f, "#declare statues = union {\n");
  for (int32_t i = 0; i < n; i++) {
    const Statue& s = st[i];
    if (!s.model) continue;
    vfs_puts(f, "\tobject {\n\t\t");
    editor_pov_ident(f, mdl_get_name(s.model));
    vfs_puts(f, "\n");
    const char* tex = s.texture ? tex_get_name(s.texture) : nullptr;
    if (tex) {
      const size_t len = strlen(tex);
      // The suffix test is case-sensitive; names without ".ppm" at the end are written as png.
      const char* type = len > 4 && strcmp(tex + len - 4, ".ppm") == 0 ? "ppm" : "png";
      vfs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%.900s\"} } scale <1,-1,1> }\n", type,
                 tex[0] == '@' ? tex + 1 : tex);
    }
    const float* r = s.rotation;
    // The matrix is written transposed, in the order 0, 3, 6, then 1, 4, 7, then 2, 5, 8. Its
    // translation is zero because the position follows separately, after the rotation.
    vfs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5],
               r[8]);
    vfs_printf(f, "\t\ttranslate <%f,%f,%f>\n", s.x, s.y, s.z);
    vfs_puts(f, "\t}\n");
  }
  vfs_puts(f, "}\n");
}

}  // namespace

void editor_export_pov(void) {
  char name[1100];
  if (!track.folder || !trk_file_name(name, sizeof name, track.folder, "track.pov")) return;
  VfsSave save;
  if (!vfs_save_open(&save, name)) return;
  // The old scene is kept as a backup rather than being overwritten.
  save.backups = TRK_BACKUPS;
  VfsFile* f = save.file;
  // With no statues the name "statues" is not declared at all, whereas "billboards" is declared
  // even when empty.
  if (track.statues.count > 0) write_statues(f);
  vfs_puts(f, "#declare billboards = union {\n");
  const Billboard* b = (const Billboard*)track.billboards.data;
  for (int32_t i = 0; i < track.billboards.count; i++) {
    const char* tex = b[i].texture ? tex_get_name(b[i].texture) : nullptr;
    if (!tex) continue;
    vfs_puts(f, "object {\n\t");
    editor_pov_ident(f, tex);
    // The parentheses make this a macro call, so the including scene has to define a macro for
    // each billboard texture.
    vfs_printf(f, "()\n\ttranslate <%f,%f,%f>\n", b[i].x, b[i].y, b[i].z);
    vfs_puts(f, "}\n");
  }
  vfs_puts(f, "}\n");
  const Terrain* t = editor.terrain;
  vfs_puts(f, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  // A height field fills the unit cube, so z is mirrored to 1 - z before scaling to world size.
  // With heights from -10 to 30 the vertical scale is 40, and the last translation lowers the
  // ground by 10.
  vfs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_size,
             t->max_height - t->min_height, t->world_size);
  vfs_printf(f, "\ttranslate <0,%f,0>\n}\n", t->min_height);
  vfs_save_close(&save);
}
