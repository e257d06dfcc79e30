// What only the file-system files of core/ share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/vfs.h"

// Data names and paths are built in buffers of these sizes; a name that does
// not fit is refused, never cut (a cut name would open another file).
enum { VFS_NAME_MAX = 511, VFS_PATH_MAX = 1023 };

// The one check every data name passes before it touches the file system or
// the list: no empty, absolute or ".." part. 1 when acceptable.
int vfs_data_name_ok(const char* relative_name);

// One byte from the file's source (gzip, scrambled or plain within the length
// limit), counted in the position; -1 at the end.
int vfs_take_byte(VfsFile* file);

// fopen of regular files only (no folder, FIFO or device), for the few
// readers that must bypass the layers (the data check, the scramble key file).
FILE* vfs_fopen_raw(const char* path, const char* mode);
// Creates every folder along path (each prefix ending before a "/").
void vfs_make_folders(const char* path);
// The home folder ("…/Brakkan/") when it could be determined, else null.
const char* vfs_home_folder(void);
// The data folder ("QZ_HOME/" or the executable's folder), else null.
const char* vfs_data_folder(void);

// The data check against a given digest: 1 when the first MiB of some search
// folder's "zzzz.saf" digests to it.
int app_check_data_with(const char* digest_hex);
// The working-set step for a given physical memory size in bytes.
void app_tune_working_set_from(uint64_t total);

// Forgets the search folders and the index so that tests can build them again
// under other folders.
void vfs_reset_for_tests(void);
