// Reading a shape file whole through the virtual file system.
#include <cstdlib>

#include "core/vfs.h"
#include "track/track_local.h"

namespace {

// Far beyond any real shape file (4096 spheres of seven numbers).
constexpr int32_t SHAPE_FILE_LIMIT = 1 << 20;

}  // namespace

char* shape_read_file(const char* name, int32_t* length, int32_t copy) {
  VfsFile* file = vfs_open_copy(name, copy);
  if (!file) return nullptr;
  int32_t capacity = 4096, used = 0;
  char* text = (char*)malloc((size_t)capacity);
  while (text) {
    if (used == capacity) {
      if (capacity >= SHAPE_FILE_LIMIT) {
        free(text);
        text = nullptr;
        break;
      }
      char* grown = (char*)realloc(text, (size_t)capacity * 2);
      if (!grown) {
        free(text);
        text = nullptr;
        break;
      }
      text = grown;
      capacity *= 2;
    }
    int32_t got = (int32_t)vfs_read(file, text + used, capacity - used);
    if (got <= 0) break;
    used += got;
  }
  vfs_close(file);
  if (text) *length = used;
  return text;
}
