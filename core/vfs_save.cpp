// Safe saves: every file the game writes goes out as "<target>.tmp" beside the
// target, is flushed and synced, renamed over the target, and the folder is
// synced, so that a kill or a power cut leaves the old file or the new one.
//
// A group save (a track of several files) writes and syncs every temporary
// file first, then keeps the backups, then writes the marker "save.pending"
// naming the files, renames them all in and removes the marker. A kill before
// the marker leaves the whole old set (and temporaries that the next load or
// save removes); a kill after it leaves a marker whose temporaries are all
// complete, and vfs_save_recover renames them in: the whole new set.
//
// Fault seam for the tests, the environment variable BRAKKAN_SAVE_FAULT:
//   "exit:N"  the process ends (_exit 86) in front of its N-th save step;
//   "enospc"  every save fails its sync as on a full disk.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/con.h"
#include "core/vfs_local.h"

static const char MARKER[] = "save.pending";
enum { GROUP_MAX = 64 };

struct StagedFile {
  char path[VFS_PATH_MAX + 1];
  char temp[VFS_PATH_MAX + 16];
  int32_t backups;
};

static struct {
  int32_t steps;  // save steps taken under the fault seam's setting
  char error[600];
  char failed_file[VFS_PATH_MAX + 1];
  int32_t group_open;
  int32_t group_failed;
  int32_t staged_count;
  StagedFile staged[GROUP_MAX];
} saves;

// ---------------------------------------------------------------------------
// Steps and reports

static void fault_step(void) {
  const char* fault = getenv("BRAKKAN_SAVE_FAULT");
  if (!fault || strncmp(fault, "exit:", 5) != 0) return;
  // Steps count from the first one under this setting (a test's forked
  // child inherits its parent's count).
  static char counted_for[32];
  if (strncmp(counted_for, fault, sizeof counted_for - 1) != 0) {
    snprintf(counted_for, sizeof counted_for, "%s", fault);
    saves.steps = 0;
  }
  if (++saves.steps == atoi(fault + 5)) _exit(86);
}

static bool fault_full_disk(void) {
  const char* fault = getenv("BRAKKAN_SAVE_FAULT");
  return fault && strcmp(fault, "enospc") == 0;
}

// The file's name as the player knows it: the path below the search folder.
static const char* shown_name(const char* path) {
  for (int i = 0; const char* folder = vfs_search_folder(i); i++) {
    size_t n = strlen(folder);
    if (strncmp(path, folder, n) == 0 && path[n]) return path + n;
  }
  return path;
}

static void report(const char* path, int error) {
  snprintf(saves.failed_file, sizeof saves.failed_file, "%s", shown_name(path));
  snprintf(saves.error, sizeof saves.error, "Can't save '%.400s': %.120s", shown_name(path), strerror(error));
  con_printf("%s\n", saves.error);
}

const char* vfs_save_error(void) { return saves.error; }
const char* vfs_save_failed_file(void) { return saves.failed_file; }

static void sync_folder_of(const char* path) {
  char dir[VFS_PATH_MAX + 1];
  snprintf(dir, sizeof dir, "%s", path);
  char* slash = strrchr(dir, '/');
  if (!slash) snprintf(dir, sizeof dir, ".");
  else if (slash == dir) dir[1] = 0;
  else *slash = 0;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse to sync a folder; the rename stands
  close(fd);
}

static bool path_exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// ---------------------------------------------------------------------------
// Backups "name.~1~" (oldest) to "name.~N~" (newest) of the file in place

// Makes room and links the current file as the newest backup; the file itself
// never leaves its name. 0 when that cannot be done.
static int keep_backup(const char* path, int32_t backups, int* error, char* linked = nullptr) {
  if (linked) linked[0] = 0;
  if (backups <= 0 || !path_exists(path)) return 1;
  char name[VFS_PATH_MAX + 16], older[VFS_PATH_MAX + 16];
  int32_t newest = 0;
  for (int32_t k = 1; k <= backups; k++) {
    snprintf(name, sizeof name, "%s.~%d~", path, k);
    if (path_exists(name)) newest = k;
  }
  int32_t k = newest + 1;
  if (k > backups) {
    snprintf(name, sizeof name, "%s.~1~", path);
    fault_step();
    if (unlink(name) != 0 && errno != ENOENT) return *error = errno, 0;
    for (int32_t j = 2; j <= backups; j++) {
      snprintf(older, sizeof older, "%s.~%d~", path, j - 1);
      snprintf(name, sizeof name, "%s.~%d~", path, j);
      fault_step();
      if (path_exists(name) && rename(name, older) != 0) return *error = errno, 0;
    }
    k = backups;
  }
  snprintf(name, sizeof name, "%s.~%d~", path, k);
  fault_step();
  unlink(name);
  if (linked) snprintf(linked, VFS_PATH_MAX + 16, "%s", name);
  if (link(path, name) == 0) return 1;
  // A file system without hard links: copy the old file.
  FILE* from = vfs_fopen_raw(path, "rb");
  FILE* to = from ? vfs_fopen_raw(name, "wb") : nullptr;
  int ok = from && to;
  static char chunk[65536];
  size_t got;
  while (ok && (got = fread(chunk, 1, sizeof chunk, from)) > 0)
    if (fwrite(chunk, 1, got, to) != got) ok = 0;
  if (to && fclose(to) != 0) ok = 0;
  if (from) fclose(from);
  if (!ok) {
    *error = errno ? errno : EIO;
    unlink(name);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// One file

// The target's path: a data name saves into the first search folder where its
// temporary file can be created, as a write of a data name does.
int vfs_save_open(VfsSave* save, const char* name) {
  memset(save, 0, sizeof *save);
  int error = ENOENT;
  for (int i = 0;; i++) {
    const char* folder = "";
    if (name[0] == '@') {
      folder = vfs_search_folder(i);
      if (!folder) break;
      if (!vfs_data_name_ok(name + 1)) {
        error = EINVAL;
        break;
      }
    } else if (i > 0) {
      break;
    }
    const char* rest = name[0] == '@' ? name + 1 : name;
    if (strlen(folder) + strlen(rest) > VFS_PATH_MAX) {
      error = ENAMETOOLONG;
      continue;
    }
    snprintf(save->path, sizeof save->path, "%s%s", folder, rest);
    snprintf(save->temp, sizeof save->temp, "%s.tmp", save->path);
    vfs_make_folders(save->path);
    errno = 0;
    save->file = vfs_open(save->temp, "wb");
    if (save->file) return 1;
    error = errno ? errno : EACCES;
  }
  report(save->path[0] ? save->path : name, error);
  save->path[0] = 0;
  return 0;
}

static int publish(const char* temp, const char* path, int32_t backups) {
  int error = 0;
  if (!keep_backup(path, backups, &error)) {
    unlink(temp);
    report(path, error);
    return 0;
  }
  fault_step();
  if (rename(temp, path) != 0) {
    error = errno;
    unlink(temp);
    report(path, error);
    return 0;
  }
  fault_step();
  sync_folder_of(path);
  return 1;
}

void vfs_save_discard(VfsSave* save) {
  if (!save->file) return;
  vfs_close(save->file);
  save->file = nullptr;
  unlink(save->temp);
}

int vfs_save_close(VfsSave* save) {
  if (!save->file) return 0;
  VfsFile* f = save->file;
  save->file = nullptr;
  int error = 0;
  fault_step();
  if (ferror(f->stream)) error = errno ? errno : EIO;
  if (!error && fflush(f->stream) != 0) error = errno;
  if (!error && fault_full_disk()) error = ENOSPC;
  if (!error && fsync(fileno(f->stream)) != 0) error = errno;
  if (vfs_release(f) != 0 && !error) error = errno ? errno : EIO;
  free(f);
  if (error) {
    unlink(save->temp);
    report(save->path, error);
    if (saves.group_open) saves.group_failed = 1;
    return 0;
  }
  if (saves.group_open) {
    if (saves.staged_count == GROUP_MAX) {
      unlink(save->temp);
      report(save->path, E2BIG);
      saves.group_failed = 1;
      return 0;
    }
    StagedFile* s = &saves.staged[saves.staged_count++];
    memcpy(s->path, save->path, sizeof s->path);
    memcpy(s->temp, save->temp, sizeof s->temp);
    s->backups = save->backups;
    return 1;
  }
  return publish(save->temp, save->path, save->backups);
}

int vfs_save_bytes(const char* name, const void* bytes, int32_t length, int32_t backups) {
  VfsSave save;
  if (!vfs_save_open(&save, name)) return 0;
  save.backups = backups;
  const char* p = (const char*)bytes;
  for (int32_t left = length; left > 0;) {
    int32_t chunk = left > 65536 ? 65536 : left;
    if (vfs_write(save.file, p, chunk) != chunk) break;
    p += chunk;
    left -= chunk;
  }
  return vfs_save_close(&save);
}

// ---------------------------------------------------------------------------
// Groups

void vfs_save_group_begin(void) {
  saves.group_open = 1;
  saves.group_failed = 0;
  saves.staged_count = 0;
}

static void folder_of(const char* path, char* out, size_t size) {
  snprintf(out, size, "%s", path);
  char* slash = strrchr(out, '/');
  if (slash) slash[1] = 0;
  else out[0] = 0;
}

int vfs_save_group_end(int commit) {
  saves.group_open = 0;
  int n = saves.staged_count;
  saves.staged_count = 0;
  if (!commit || saves.group_failed || n == 0) {
    for (int i = 0; i < n; i++) unlink(saves.staged[i].temp);
    return commit && !saves.group_failed;
  }
  int error = 0;
  static char linked[GROUP_MAX][VFS_PATH_MAX + 16];
  for (int i = 0; i < n; i++) {
    if (keep_backup(saves.staged[i].path, saves.staged[i].backups, &error, linked[i])) continue;
    // The backups of this save go again, so that the next save numbers as before.
    for (int j = 0; j < i; j++)
      if (linked[j][0]) unlink(linked[j]);
    for (int j = 0; j < n; j++) unlink(saves.staged[j].temp);
    report(saves.staged[i].path, error);
    return 0;
  }
  // The marker names the files of its folder, that of the first; recovery
  // finishes only those (the game's groups are one track folder each).
  char folder[VFS_PATH_MAX + 1], marker[VFS_PATH_MAX + 16], marker_temp[VFS_PATH_MAX + 32];
  folder_of(saves.staged[0].path, folder, sizeof folder);
  snprintf(marker, sizeof marker, "%s%s", folder, MARKER);
  snprintf(marker_temp, sizeof marker_temp, "%s.tmp", marker);
  FILE* m = vfs_fopen_raw(marker_temp, "wb");
  bool ok = m != nullptr;
  size_t folder_length = strlen(folder);
  for (int i = 0; ok && i < n; i++) {
    const char* path = saves.staged[i].path;
    const char* rel = strncmp(path, folder, folder_length) == 0 ? path + folder_length : path;
    if (fprintf(m, "%s\n", rel) < 0) ok = false;
  }
  if (m) {
    if (ok && (fflush(m) != 0 || fault_full_disk() || fsync(fileno(m)) != 0)) ok = false;
    if (!ok && !errno) errno = ENOSPC;
    error = errno;
    if (fclose(m) != 0) ok = false;
  } else {
    error = errno;
  }
  fault_step();
  if (!ok || rename(marker_temp, marker) != 0) {
    if (ok) error = errno;
    unlink(marker_temp);
    for (int j = 0; j < n; j++) unlink(saves.staged[j].temp);
    report(marker, error ? error : EIO);
    return 0;
  }
  fault_step();
  sync_folder_of(marker);
  // From here on the new set stands: a rename that fails now is finished by
  // the recovery at the next load, so the marker stays.
  int all = 1;
  for (int i = 0; i < n; i++) {
    fault_step();
    if (rename(saves.staged[i].temp, saves.staged[i].path) != 0) {
      report(saves.staged[i].path, errno);
      all = 0;
    }
  }
  fault_step();
  sync_folder_of(marker);
  if (!all) return 0;
  fault_step();
  unlink(marker);
  sync_folder_of(marker);
  return 1;
}

// ---------------------------------------------------------------------------
// Recovery

// The folder's path for a data name ("@track" means the home folder's copy,
// where saves go) or a plain path, ending in "/".
static bool recover_folder(const char* name, char* out, size_t size) {
  const char* base = "";
  if (name[0] == '@') {
    base = vfs_search_folder(0);
    if (!base || !vfs_data_name_ok(name + 1)) return false;
    name++;
  }
  size_t n = (size_t)snprintf(out, size, "%s%s/", base, name);
  return n < size;
}

int vfs_save_recover(const char* folder_name) {
  char folder[VFS_PATH_MAX + 1];
  if (!recover_folder(folder_name, folder, sizeof folder)) return 0;
  int finished = 0;
  char marker[VFS_PATH_MAX + 16];
  snprintf(marker, sizeof marker, "%s%s", folder, MARKER);
  if (FILE* m = vfs_fopen_raw(marker, "rb")) {
    char line[VFS_PATH_MAX + 2];
    while (fgets(line, sizeof line, m)) {
      size_t len = strlen(line);
      if (len && line[len - 1] == '\n') line[--len] = 0;
      if (!len) continue;
      // Only files of this folder: a marker that came with a copied track
      // must not rename anything elsewhere.
      if (strchr(line, '/') || !vfs_data_name_ok(line) || !strcmp(line, "..") || !strcmp(line, ".")) continue;
      char path[VFS_PATH_MAX + 1], temp[VFS_PATH_MAX + 16];
      snprintf(path, sizeof path, "%s%s", folder, line);
      snprintf(temp, sizeof temp, "%s.tmp", path);
      if (path_exists(temp) && rename(temp, path) == 0) finished++;
    }
    fclose(m);
    sync_folder_of(marker);
    unlink(marker);
    con_printf("Finished an interrupted save of '%.900s' (%d files)\n", shown_name(folder), finished);
  }
  // Temporaries of saves that did not get to their marker.
  size_t n = strlen(folder);
  char dir[VFS_PATH_MAX + 1];
  snprintf(dir, sizeof dir, "%s", folder);
  if (n > 1) dir[n - 1] = 0;
  if (DIR* d = opendir(dir)) {
    while (struct dirent* de = readdir(d)) {
      size_t len = strlen(de->d_name);
      if (len <= 4 || strcmp(de->d_name + len - 4, ".tmp") != 0) continue;
      char path[VFS_PATH_MAX + 300];
      snprintf(path, sizeof path, "%s%s", folder, de->d_name);
      unlink(path);
    }
    closedir(d);
  }
  return finished;
}
