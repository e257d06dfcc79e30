// Skin lists: the images the game data holds for one skin choice, found by
// the base name's prefix. Texts are pooled and never freed; a rebuild only
// resets the counts.
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/vfs.h"
#include "shell/session_local.h"

// Turns the game's file list into the skin choices of the setup menu. Each list holds two parallel
// arrays, shown names and file paths, so one index serves both. A build refills the lists by
// prefix, then points the matching choices in bike_setup at the name arrays, which the lists keep
// owning.
SkinList skin_lists[SKIN_LISTS];

namespace {

bool ends_with(const char* s, size_t n, const char* end) {
  size_t m = strlen(end);
  return n >= m && memcmp(s + n - m, end, m) == 0;
}

void append(GrowArray* array, const char* text) { grow_append(array, &text); }

}  // namespace

// Entry 0 is "default" with a null path, so a list is never empty and both arrays stay in step.
void skin_list_by_prefix(SkinList* list, const char* prefix) {
  if (!list->names.data) grow_init(&list->names, sizeof(const char*));
  if (!list->paths.data) grow_init(&list->paths, sizeof(const char*));
  list->names.count = 0;
  list->paths.count = 0;
  append(&list->names, str_intern("default"));
  append(&list->paths, nullptr);

  size_t prefix_len = strlen(prefix);
  const char* const* files = vfs_list_files();
  for (int32_t i = 0; files && files[i]; i++) {
    const char* name = files[i];
    size_t n = strlen(name);
    bool scrambled;
    if (ends_with(name, n, ".png.scram")) {
      if (ends_with(name, n, "_norm.png.scram") || ends_with(name, n, "_spec.png.scram")) continue;
      scrambled = true;
    } else if (ends_with(name, n, ".png")) {
      if (ends_with(name, n, "_norm.png") || ends_with(name, n, "_spec.png")) continue;
      scrambled = false;
    } else {
      continue;
    }
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    size_t base_len = strlen(base);
    size_t tail = scrambled ? 10 : 4;  // ".png.scram" or ".png"
    // The length test comes first: it keeps memcmp inside the name and the unsigned shown_len
    // below from wrapping.
    if (base_len < prefix_len + tail || memcmp(base, prefix, prefix_len) != 0) continue;

    // The file layer finds the scrambled variant under the plain name.
    size_t path_len = 1 + n - (scrambled ? 6 : 0);
    // With prefix "rider_body-", "rider_body-red.png.scram" (24 characters) gives path_len 1 + 24
    // - 6 = 19, "@rider_body-red.png", and shown_len 24 - 11 - 10 = 3, "red".
    char* path = (char*)mem_xmalloc(path_len + 1);
    path[0] = '@';
    memcpy(path + 1, name, path_len - 1);
    path[path_len] = 0;
    append(&list->paths, str_intern(path));
    free(path);

    size_t shown_len = base_len - prefix_len - tail;
    char* shown = (char*)mem_xmalloc(shown_len + 1);
    memcpy(shown, base + prefix_len, shown_len);
    shown[shown_len] = 0;
    append(&list->names, str_intern(shown));
    free(shown);
  }
}

// Null means either "default" or an index out of range.
const char* skin_list_path(const SkinList* list, int32_t index) {
  if (index < 0 || index >= list->paths.count) return nullptr;
  return ((const char* const*)list->paths.data)[index];
}

void skin_lists_build(void) {
  static const char* const fixed[SKIN_LISTS] = {"rider_body-", "rider_head-", nullptr, "wheels-"};
  UiChoice* choices[SKIN_LISTS] = {&bike_setup.rider_texture, &bike_setup.head_texture, &bike_setup.bike_texture,
                                   &bike_setup.wheel_texture};
  for (int i = 0; i < SKIN_LISTS; i++) {
    skin_list_by_prefix(&skin_lists[i], fixed[i] ? fixed[i] : setup_bike_skin_prefix());
    // Taken after the list is filled, since appending may move the array.
    choices[i]->options = (const char**)skin_lists[i].names.data;
    choices[i]->count = skin_lists[i].names.count;
    // The selection is kept by position, not name; one past the end of a shorter list falls back
    // to "default".
    if (choices[i]->index >= choices[i]->count) choices[i]->index = 0;
  }
}
