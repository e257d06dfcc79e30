// Search folders, the file index, ".saf" archives, and opening by name.
//
// A read of a data name "@name" tries, in this order:
//   1. the home folder: name, name.gz, name.scram, name.gz.scram;
//   2. the data folder: the same four;
//   3. the index (loose files below both folders and every archive member):
//      the lowest source index wins, then the earlier of the four forms.
//      Loose files rank by folder; archives after them, in the sort order of
//      their names, so "zzzz.saf" yields to nearly every other archive.
// A write of a data name creates the file in the first folder that takes it.
//
// Archive ".saf": header lines "size name\n" in data order, a line "-", then
// the members' bytes back to back.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/con.h"
#include "core/mem.h"
#include "core/scram.h"
#include "core/vfs_local.h"

extern char** environ;

struct VfsIndexEntry {
  char* container;     // the loose file, or the archive holding the member
  char* name;          // relative data name, forward slashes
  int32_t offset;      // where the bytes begin in the container
  int32_t size;
  int32_t source;      // lower wins: folders first, then archives in name order
  int32_t sequence;    // order of adding, so that sorting is deterministic
  int32_t owns_container;
};

// Built on first use and kept for the run.
static struct {
  bool folders_built;
  char* folders[2];
  int folder_count;
  char* home;  // aliases of folders[], null when not determined
  char* data;
  bool index_built;
  VfsIndexEntry* entries;
  int32_t count;
  int32_t capacity;
  const char** names;  // null-terminated
  bool names_owned;
  int32_t next_sequence;
} vfs;

// ---------------------------------------------------------------------------
// Names and folders

int vfs_data_name_ok(const char* name) {
  if (!name[0] || name[0] == '/') return 0;
  const char* part = name;
  for (;;) {
    const char* end = strchr(part, '/');
    size_t len = end ? (size_t)(end - part) : strlen(part);
    if (len == 2 && part[0] == '.' && part[1] == '.') return 0;
    if (!end) return 1;
    part = end + 1;
  }
}

// "\" becomes "/" and runs of "/" become one.
static void clean_slashes(char* path) {
  char* out = path;
  for (const char* in = path; *in; in++) {
    char c = *in == '\\' ? '/' : *in;
    if (c == '/' && out > path && out[-1] == '/') continue;
    *out++ = c;
  }
  *out = 0;
}

static char* folder_from(const char* base, const char* tail) {
  size_t n = strlen(base) + strlen(tail) + 2;
  char* path = (char*)malloc(n);
  if (!path) return nullptr;
  snprintf(path, n, "%s%s", base, tail);
  clean_slashes(path);
  return path;
}

static char* find_home_folder(void) {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return folder_from(xdg, "/Brakkan/");
  const char* home = getenv("HOME");
  if (!home || !home[0]) return nullptr;
  return folder_from(home, "/.local/share/Brakkan/");
}

static char* find_data_folder(void) {
  const char* qz = getenv("QZ_HOME");
  if (qz && qz[0]) return folder_from(qz, "/");
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  if (n <= 0 || n >= (ssize_t)sizeof exe) return nullptr;  // a full buffer may be a cut name
  exe[n] = 0;
  char* slash = strrchr(exe, '/');
  if (!slash) return nullptr;
  slash[1] = 0;
  return folder_from(exe, "");
}

static void build_folders(void) {
  if (vfs.folders_built) return;
  vfs.folders_built = true;
  vfs.home = find_home_folder();
  vfs.data = find_data_folder();
  if (vfs.home) vfs.folders[vfs.folder_count++] = vfs.home;
  if (vfs.data) vfs.folders[vfs.folder_count++] = vfs.data;
}

const char* vfs_search_folder(int index) {
  build_folders();
  if (index < 0 || index >= vfs.folder_count) return nullptr;
  return vfs.folders[index];
}

const char* vfs_home_folder(void) {
  build_folders();
  return vfs.home;
}

const char* vfs_data_folder(void) {
  build_folders();
  return vfs.data;
}

void vfs_make_folders(const char* path) {
  size_t len = strlen(path);
  if (len > VFS_PATH_MAX) return;
  char prefix[VFS_PATH_MAX + 1];
  for (size_t i = 1; i < len; i++) {
    if (path[i] != '/') continue;
    memcpy(prefix, path, i);
    prefix[i] = 0;
    mkdir(prefix, 0777);  // an existing folder is no error
  }
}

// Opens only a regular file. A FIFO or a device named by a data file would
// block the open or the reads, so the open itself does not wait (O_NONBLOCK)
// and anything but a regular file is closed again unread.
static FILE* open_regular(const char* path, const char* mode) {
  int flags = strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (strchr(mode, 'x')) flags |= O_EXCL;
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    close(fd);
    return nullptr;
  }
  char fd_mode[8];
  snprintf(fd_mode, sizeof fd_mode, "%s", mode);
  if (char* x = strchr(fd_mode, 'x')) memmove(x, x + 1, strlen(x));  // fdopen takes no 'x'
  FILE* f = fdopen(fd, fd_mode);
  if (!f) close(fd);
  return f;
}

FILE* vfs_fopen_raw(const char* path, const char* mode) { return open_regular(path, mode); }

// ---------------------------------------------------------------------------
// The index

static int lower(int c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

static int compare_names(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = lower((unsigned char)*a), cb = lower((unsigned char)*b);
    if (ca != cb || !ca) return ca - cb;
  }
}

static int32_t compare_entries(const void* pa, const void* pb) {
  const VfsIndexEntry* a = (const VfsIndexEntry*)pa;
  const VfsIndexEntry* b = (const VfsIndexEntry*)pb;
  int c = compare_names(a->name, b->name);
  if (c) return c;
  if (a->source != b->source) return a->source < b->source ? -1 : 1;
  return a->sequence < b->sequence ? -1 : a->sequence > b->sequence;
}

static void sort_index(void) {
  util_heap_sort(vfs.entries, vfs.count, (int32_t)sizeof(VfsIndexEntry), compare_entries);
}

// Adds an entry; a failed allocation drops it (returns 0).
static int add_entry(char* container, int owns, const char* name, int32_t offset, int32_t size, int32_t source) {
  if (vfs.count == vfs.capacity) {
    int32_t capacity = vfs.capacity ? vfs.capacity * 2 : 16;
    void* grown = realloc(vfs.entries, (size_t)capacity * sizeof(VfsIndexEntry));
    if (!grown) return 0;
    vfs.entries = (VfsIndexEntry*)grown;
    vfs.capacity = capacity;
  }
  char* copy = strdup(name);
  if (!copy) return 0;
  VfsIndexEntry* e = &vfs.entries[vfs.count++];
  e->container = container;
  e->owns_container = owns;
  e->name = copy;
  e->offset = offset;
  e->size = size;
  e->source = source;
  e->sequence = vfs.next_sequence++;
  return 1;
}

static void free_entry(VfsIndexEntry* e) {
  if (e->owns_container) free(e->container);
  free(e->name);
}

// Deep folder trees (or a link that points back up) end here.
enum { WALK_DEPTH_MAX = 64 };

static void walk_folder(const char* dir, const char* relative, int32_t source, int depth) {
  DIR* d = opendir(dir);
  if (!d) return;
  while (struct dirent* de = readdir(d)) {
    if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
    char path[VFS_PATH_MAX + 1], rel[VFS_PATH_MAX + 1];
    int n = snprintf(path, sizeof path, "%s/%s", dir, de->d_name);
    int m = relative[0] ? snprintf(rel, sizeof rel, "%s/%s", relative, de->d_name)
                        : snprintf(rel, sizeof rel, "%s", de->d_name);
    if (n < 0 || n >= (int)sizeof path || m < 0 || m >= (int)sizeof rel) continue;
    struct stat st;
    if (stat(path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < WALK_DEPTH_MAX) walk_folder(path, rel, source, depth + 1);
      continue;
    }
    // Only regular files: a FIFO or a device would block its reader.
    if (!S_ISREG(st.st_mode) || st.st_size > INT32_MAX || !vfs_data_name_ok(rel)) continue;
    char* container = strdup(path);
    if (!container) continue;
    if (!add_entry(container, 1, rel, 0, (int32_t)st.st_size, source)) free(container);
  }
  closedir(d);
}

static bool ends_with_saf(const char* name) {
  size_t n = strlen(name);
  return n > 4 && compare_names(name + n - 4, ".saf") == 0;
}

// Reads one archive's header; a refused archive adds nothing.
static void read_archive(char* path, int32_t source) {
  FILE* f = vfs_fopen_raw(path, "rb");
  if (!f) return;
  int32_t first = vfs.count;
  int64_t header = 0;
  bool ok = false;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    if (len == 0 || line[len - 1] != '\n') break;  // too long, a zero byte, or no line feed at the end
    header += (int64_t)len;
    line[len - 1] = 0;
    char* end;
    errno = 0;
    long size = strtol(line, &end, 10);
    if (end != line) {
      // A negative or oversized member would make windows outside the archive.
      if (errno || size < 0 || size > INT32_MAX) break;
      char* name = *end ? end + 1 : end;
      clean_slashes(name);
      // Entries keep their size even with a refused name so that the offsets
      // of the members after it stay right; such names are dropped below.
      if (!add_entry(path, 0, name, 0, (int32_t)size, source)) break;
      continue;
    }
    if (!strcmp(line, "-")) ok = true;
    break;
  }
  struct stat st;
  int64_t archive_size = fstat(fileno(f), &st) == 0 ? (int64_t)st.st_size : 0;
  fclose(f);
  int64_t offset = header;
  for (int32_t i = first; ok && i < vfs.count; i++) {
    if (offset > INT32_MAX) ok = false;
    vfs.entries[i].offset = (int32_t)offset;
    offset += vfs.entries[i].size;
  }
  // Members cut off by a short archive are left out, so that another copy
  // (the data folder's archive) serves them.
  int32_t kept = first, cut = 0;
  for (int32_t i = first; i < vfs.count; i++) {
    VfsIndexEntry* e = &vfs.entries[i];
    bool whole = ok && (int64_t)e->offset + e->size <= archive_size;
    if (ok && !whole) cut++;
    if (whole && vfs_data_name_ok(e->name)) vfs.entries[kept++] = *e;
    else free_entry(e);
  }
  vfs.count = kept;
  if (cut) {
    con_printf("'%.900s' is cut short: %d members left out\n", path, (int)cut);
  }
}

static void build_index(void) {
  if (vfs.index_built) return;
  vfs.index_built = true;
  build_folders();
  for (int i = 0; i < vfs.folder_count; i++) {
    char dir[VFS_PATH_MAX + 1];
    size_t n = strlen(vfs.folders[i]);
    if (n > VFS_PATH_MAX) continue;
    memcpy(dir, vfs.folders[i], n + 1);
    while (n > 1 && dir[n - 1] == '/') dir[--n] = 0;
    walk_folder(dir, "", i, 0);
  }
  sort_index();
  // Archives get source numbers in the sort order of their names, also those
  // that turn out unreadable.
  int32_t source = vfs.folder_count;
  int32_t loose = vfs.count;
  for (int32_t i = 0; i < loose; i++) {
    if (!ends_with_saf(vfs.entries[i].name)) continue;
    read_archive(vfs.entries[i].container, source);
    source++;
  }
  sort_index();
  vfs.names = (const char**)malloc(((size_t)vfs.count + 1) * sizeof(const char*));
  if (!vfs.names) {
    static const char* none[1] = {nullptr};
    vfs.names = none;
    return;
  }
  vfs.names_owned = true;
  int32_t kept = 0;
  for (int32_t i = 0; i < vfs.count; i++)
    if (!kept || compare_names(vfs.names[kept - 1], vfs.entries[i].name) != 0) vfs.names[kept++] = vfs.entries[i].name;
  vfs.names[kept] = nullptr;
}

// The first entry in sort order named like name (without regard to case).
static const VfsIndexEntry* find_entry(const char* name) {
  int32_t lo = 0, hi = vfs.count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (compare_names(vfs.entries[mid].name, name) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo < vfs.count && compare_names(vfs.entries[lo].name, name) == 0) return &vfs.entries[lo];
  return nullptr;
}

const char* const* vfs_list_files(void) {
  build_index();
  return vfs.names;
}

void vfs_reset_for_tests(void) {
  for (int32_t i = 0; i < vfs.count; i++) free_entry(&vfs.entries[i]);
  free(vfs.entries);
  if (vfs.names_owned) free(vfs.names);
  free(vfs.home);
  free(vfs.data);
  memset(&vfs, 0, sizeof vfs);
}

// ---------------------------------------------------------------------------
// Opening

static const char* const layer_suffix[4] = {"", ".gz", ".scram", ".gz.scram"};
static const int layer_gzip[4] = {0, 1, 0, 1};
static const int layer_scram[4] = {0, 0, 1, 1};

static bool is_read_mode(const char* mode) {
  return strchr(mode, 'r') && !strchr(mode, '+');
}

static bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Copies path to the first free "path.~N~"; 0 when that cannot be done.
static int make_backup(const char* path, FILE* from) {
  char name[VFS_PATH_MAX + 1];
  int n;
  for (n = 1; n <= 9999; n++) {
    snprintf(name, sizeof name, "%s.~%d~", path, n);
    if (!exists(name)) break;
  }
  if (n > 9999) return 0;
  // "x" so that a backup appearing meanwhile is never overwritten.
  FILE* to = open_regular(name, "wbx");
  if (!to) return 0;
  static char chunk[65536];
  int ok = 1;
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, from)) > 0)
    if (fwrite(chunk, 1, got, to) != got) ok = 0;
  if (ferror(from)) ok = 0;
  if (fclose(to) != 0) ok = 0;
  return ok;
}

// Opens a path with all its layers set up, or returns 0.
static int open_plain(VfsFile* file, const char* path, const char* mode) {
  size_t len = strlen(path);
  bool read = is_read_mode(mode);
  if (!read) vfs_make_folders(path);
  FILE* f = nullptr;
  int form = 0;
  if (mode[0] == '~') {
    if (len > 1000) return 0;
    mode++;
    read = is_read_mode(mode);
    if (FILE* old = vfs_fopen_raw(path, "rb")) {
      int ok = make_backup(path, old);
      fclose(old);
      if (!ok) return 0;
    }
  }
  f = open_regular(path, mode);
  if (!f && read) {
    char longer[VFS_PATH_MAX + 1];
    for (form = 1; form < 4 && !f; form++) {
      if (len + strlen(layer_suffix[form]) > VFS_PATH_MAX) continue;
      snprintf(longer, sizeof longer, "%s%s", path, layer_suffix[form]);
      f = vfs_fopen_raw(longer, mode);
      if (f) break;
    }
  }
  if (!f) return 0;
  memset(file, 0, offsetof(VfsFile, inflater));
  file->stream = f;
  file->limit = VFS_NO_LIMIT;
  file->pushed = -1;
  file->gzip = layer_gzip[form];
  file->scrambled = layer_scram[form];
  return 1;
}

// Starts the scrambled and gzip layers the flags ask for; closes on failure.
static int start_layers(VfsFile* file) {
  if (file->scrambled) {
    file->scram = scram_open(file->stream);
    if (!file->scram) {
      file->scrambled = 0;
      fclose(file->stream);
      file->stream = nullptr;
      return 0;
    }
  }
  if (file->gzip && !vfs_gzip_start(file)) {
    file->gzip = 0;  // zlib was not started, or failed to start
    // scram is set only with the scrambled flag; otherwise it holds whatever
    // the allocation held.
    if (file->scrambled) scram_free(file->scram);
    file->scram = nullptr;
    file->scrambled = 0;
    fclose(file->stream);
    file->stream = nullptr;
    return 0;
  }
  return 1;
}

static int open_path(VfsFile* file, const char* path, const char* mode) {
  return open_plain(file, path, mode) && start_layers(file);
}

static int open_data_name(VfsFile* file, const char* name, const char* mode) {
  if (!vfs_data_name_ok(name)) return 0;
  size_t len = strlen(name);
  for (int i = 0; i < vfs.folder_count; i++) {
    char path[VFS_NAME_MAX + 1];
    if (strlen(vfs.folders[i]) + len > VFS_NAME_MAX) continue;  // refused, not cut
    snprintf(path, sizeof path, "%s%s", vfs.folders[i], name);
    if (open_path(file, path, mode)) return 1;
  }
  const char* real_mode = mode[0] == '~' ? mode + 1 : mode;
  if (!is_read_mode(real_mode)) return 0;

  const VfsIndexEntry* best = nullptr;
  int best_form = 0;
  for (int form = 0; form < 4; form++) {
    char wanted[VFS_PATH_MAX + 1];
    if (len + strlen(layer_suffix[form]) > VFS_PATH_MAX) continue;
    snprintf(wanted, sizeof wanted, "%s%s", name, layer_suffix[form]);
    const VfsIndexEntry* e = find_entry(wanted);
    if (e && (!best || e->source < best->source)) {
      best = e;
      best_form = form;
    }
  }
  if (!best) return 0;
  FILE* f = vfs_fopen_raw(best->container, "rb");
  if (!f) return 0;
  if (fseek(f, best->offset, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  memset(file, 0, offsetof(VfsFile, inflater));
  file->stream = f;
  file->start = best->offset;
  file->limit = (uint32_t)best->size;
  file->pushed = -1;
  file->gzip = layer_gzip[best_form];
  file->scrambled = layer_scram[best_form];
  return start_layers(file);
}

// The archive member that is the copy-th archive copy of name: each archive
// (source) counts once, with the earliest of the four forms it holds.
static const VfsIndexEntry* archive_copy(const char* name, int32_t copy, int* form_out) {
  size_t len = strlen(name);
  const VfsIndexEntry* chosen = nullptr;
  int chosen_form = 0;
  int32_t after = -1;  // the source of the previous copy
  for (int32_t k = 0; k <= copy; k++) {
    chosen = nullptr;
    for (int form = 0; form < 4; form++) {
      char wanted[VFS_PATH_MAX + 1];
      if (len + strlen(layer_suffix[form]) > VFS_PATH_MAX) continue;
      snprintf(wanted, sizeof wanted, "%s%s", name, layer_suffix[form]);
      // Entries of one name are sorted by source.
      for (const VfsIndexEntry* e = find_entry(wanted); e && e < vfs.entries + vfs.count && compare_names(e->name, wanted) == 0; e++) {
        if (e->source < vfs.folder_count || e->source <= after) continue;
        if (!chosen || e->source < chosen->source) {
          chosen = e;
          chosen_form = form;
        }
        break;
      }
    }
    if (!chosen) return nullptr;
    after = chosen->source;
  }
  *form_out = chosen_form;
  return chosen;
}

VfsFile* vfs_open_copy(const char* name, int32_t copy) {
  if (copy < 0) return nullptr;
  if (name[0] != '@') return copy == 0 ? vfs_open(name, "rb") : nullptr;
  VfsFile* file = (VfsFile*)malloc(sizeof(VfsFile));
  if (!file) return nullptr;
  build_index();
  const char* rel = name + 1;
  if (!vfs_data_name_ok(rel)) {
    free(file);
    return nullptr;
  }
  size_t len = strlen(rel);
  for (int i = 0; i < vfs.folder_count; i++) {
    char path[VFS_NAME_MAX + 1];
    if (strlen(vfs.folders[i]) + len > VFS_NAME_MAX) continue;
    snprintf(path, sizeof path, "%s%s", vfs.folders[i], rel);
    if (!open_path(file, path, "rb")) continue;
    if (copy-- == 0) return file;
    vfs_release(file);
  }
  int form = 0;
  const VfsIndexEntry* e = archive_copy(rel, copy, &form);
  FILE* f = e ? vfs_fopen_raw(e->container, "rb") : nullptr;
  if (!f || fseek(f, e->offset, SEEK_SET) != 0) {
    if (f) fclose(f);
    free(file);
    return nullptr;
  }
  memset(file, 0, offsetof(VfsFile, inflater));
  file->stream = f;
  file->start = e->offset;
  file->limit = (uint32_t)e->size;
  file->pushed = -1;
  file->gzip = layer_gzip[form];
  file->scrambled = layer_scram[form];
  if (start_layers(file)) return file;
  free(file);
  return nullptr;
}

const char* vfs_copy_origin(const char* name, int32_t copy) {
  if (copy < 0) return "";
  if (name[0] != '@') return copy == 0 ? name : "";
  build_index();
  const char* rel = name + 1;
  if (!vfs_data_name_ok(rel)) return "";
  size_t len = strlen(rel);
  for (int i = 0; i < vfs.folder_count; i++) {
    char path[VFS_NAME_MAX + 1];
    if (strlen(vfs.folders[i]) + len > VFS_NAME_MAX) continue;
    snprintf(path, sizeof path, "%s%s", vfs.folders[i], rel);
    VfsFile probe;
    if (!open_path(&probe, path, "rb")) continue;
    vfs_release(&probe);
    if (copy-- == 0) return vfs.folders[i] == vfs.home ? "the home folder" : "the data folder";
  }
  int form = 0;
  const VfsIndexEntry* e = archive_copy(rel, copy, &form);
  return e ? e->container : "";
}

VfsFile* vfs_open(const char* name, const char* mode) {
  VfsFile* file = (VfsFile*)malloc(sizeof(VfsFile));
  if (!file) return nullptr;
  build_index();
  int ok = name[0] == '@' ? open_data_name(file, name + 1, mode) : open_path(file, name, mode);
  if (!ok) {
    free(file);
    return nullptr;
  }
  return file;
}

// ---------------------------------------------------------------------------
// Renaming and the desktop

// The path a rename means: data names live in search folder 0.
static int rename_path(const char* name, char* path) {
  if (name[0] != '@') {
    if (strlen(name) > VFS_NAME_MAX) return 0;
    strcpy(path, name);
    return 1;
  }
  const char* folder = vfs_search_folder(0);
  if (!folder || !vfs_data_name_ok(name + 1)) return 0;
  size_t a = strlen(folder), b = strlen(name + 1);
  if (a + b > VFS_NAME_MAX) return 0;
  memcpy(path, folder, a);
  memcpy(path + a, name + 1, b + 1);
  return 1;
}

int vfs_rename(const char* from, const char* to) {
  char a[VFS_NAME_MAX + 1], b[VFS_NAME_MAX + 1];
  if (!rename_path(from, a) || !rename_path(to, b)) return 0;
  // Callers rely on a rename onto an existing file being refused.
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // A file system without the flag: a hard link refuses an existing name too.
  if (link(a, b) != 0) return 0;
  unlink(a);
  return 1;
}

int vfs_remove(const char* name) {
  char path[VFS_NAME_MAX + 1];
  if (!rename_path(name, path)) return 0;
  return unlink(path) == 0;
}

void vfs_show_home_folder(void) {
  const char* home = vfs_home_folder();
  if (!home) return;
  vfs_make_folders(home);
  char path[VFS_PATH_MAX + 1];
  if (strlen(home) > VFS_PATH_MAX) return;
  strcpy(path, home);
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = 0;
  // The path is one argument of its own, never seen by a shell.
  char program[] = "xdg-open";
  char* argv[] = {program, path, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    con_print("Can't start xdg-open\n");
    return;
  }
  // The desktop's opener may linger; reap it without holding up the game.
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}
