// The virtual file system: every file the game reads or writes goes through
// here. Names beginning with "@" are data names, looked up in the home folder,
// then the data folder, then the ".saf" archives below them, each also as
// ".gz", ".scram" and ".gz.scram". Other names are plain file-system paths.
//
// Reads report the end of the data and read errors alike (-1, null or a short
// count). vfs_open prints nothing: every caller words its own message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <zlib.h>

#include "platform/tova.h"

struct ScramStream;

enum { VFS_NO_LIMIT = 2147483647 };

// An open file: a loose file or one member (a window) of an archive, with the
// scrambled layer and, above it, the gzip layer when the name calls for them.
struct VfsFile {
  FILE* stream;
  int32_t start;          // where the file's bytes begin in the stream
  uint32_t limit;         // bytes that may be taken from a plain source
  uint32_t position;      // bytes taken from the source so far
  int32_t pushed;         // the byte every read returns first, -1 for none
  int32_t gzip;           // the gzip layer is active
  int32_t scrambled;      // the scrambled layer is active
  uint32_t zlimit;        // compressed bytes that belong to this file
  uint32_t zcount;        // compressed bytes read so far
  int32_t zend;           // the deflate stream has ended (or broke off)
  z_stream inflater;
  uint8_t input[16384];   // compressed bytes
  uint8_t window[1024];   // inflated bytes
  uint8_t* window_read;   // the next inflated byte to deliver
  ScramStream* scram;     // present only with the scrambled flag
};

// ---------------------------------------------------------------------------
// Opening, naming and listing

// Opens a data name ("@...") or a path. mode is a standard open mode, with a
// leading "~" to back an existing file up as "path.~N~" first. A mode holding
// "r" and no "+" reads; every other mode writes, creating missing folders.
// Null when nothing opens; also for a data name with a ".." part, an absolute
// path after "@", or a name too long for the search. Prints nothing.
VfsFile* vfs_open(const char* name, const char* mode);
// Search folder index (0 the home folder when known, then the data folder),
// each ending in "/"; null past the last.
const char* vfs_search_folder(int index);
// Renames a file; data names mean the home folder. Never replaces an existing
// file. 1 when renamed, 0 otherwise.
int vfs_rename(const char* from, const char* to);
// Deletes a file; data names mean the home folder. 1 when it is gone.
int vfs_remove(const char* name);
// Every data name of the index, sorted without regard to case, each once;
// null-terminated and shared (read only).
const char* const* vfs_list_files(void);
// Creates the home folder and asks the desktop to open it.
void vfs_show_home_folder(void);

// ---------------------------------------------------------------------------
// Reading and writing an open file

// The next byte (0..255), or -1 at the end.
int vfs_getc(VfsFile* file);
// The next byte without consuming it (it stays pushed back), or -1.
int vfs_peekc(VfsFile* file);
// Standard line read: at most size - 1 bytes up to and including a line feed,
// zero-terminated; null when no byte could be read.
char* vfs_gets(VfsFile* file, char* buffer, int size);
// Bytes stored into buffer, 0 at the end.
int vfs_read(VfsFile* file, void* buffer, int count);
// 1 when written, 0 on error.
int vfs_putc(VfsFile* file, int byte);
// Non-negative on success, -1 on error.
int vfs_puts(VfsFile* file, const char* text);
// Bytes written.
int vfs_write(VfsFile* file, const void* data, int count);
// Characters written, negative on error.
int vfs_printf(VfsFile* file, const char* format, ...) TOVA_PRINTF(2, 3);
// 1 when the file is now at offset from its start; 0 for a layered file, an
// offset not below the file's length limit, or a failed seek.
int vfs_seek(VfsFile* file, int32_t offset);
// The standard flush's result.
int vfs_flush(VfsFile* file);
// Releases everything and frees the record.
void vfs_close(VfsFile* file);
// Like vfs_close but keeps the record (its stream emptied); the standard
// close's result.
int vfs_release(VfsFile* file);
// Starts the gzip layer on a freshly opened file: 1 when ready, 0 when the
// data is not a usable gzip member.
int vfs_gzip_start(VfsFile* file);

// ---------------------------------------------------------------------------
// Safe saves
//
// Every writer of a finished file saves through these: the bytes go to
// "<target>.tmp" beside the target, which is synced and renamed over the
// target, so a kill or a full disk leaves the old file or the new one. A
// failure removes the temporary file, keeps the old file and prints one line
// naming the file (also kept for vfs_save_error).

struct VfsSave {
  VfsFile* file;    // the temporary file: write here between open and close
  int32_t backups;  // older versions kept as "name.~1~" (oldest) to "name.~N~"
  char path[1024];  // the target
  char temp[1040];
};

// Opens the temporary file for name; a data name saves into the first search
// folder that takes it. 0 when it cannot (reported).
int vfs_save_open(VfsSave* save, const char* name);
// Syncs the temporary file and puts it in place (in a group: keeps it for the
// group's end). 1 when done; 0 when a write or any step failed (reported).
int vfs_save_close(VfsSave* save);
// Drops an open save: the temporary file is removed, the old file stays.
void vfs_save_discard(VfsSave* save);
// A whole file in one call, with backups kept of the old one; as close.
int vfs_save_bytes(const char* name, const void* bytes, int32_t length, int32_t backups);
// The last failure's line ("Can't save 'name': reason"), for the screen, and
// the file it names (below its search folder).
const char* vfs_save_error(void);
const char* vfs_save_failed_file(void);

// A save of several files that lands whole: between begin and end every
// closed save is only written and synced; end(1) then keeps the backups and
// renames them all in, with a marker so that vfs_save_recover can finish an
// interrupted end. end(0), or any failure of a file, leaves every old file.
// 1 when the whole set is in place.
void vfs_save_group_begin(void);
int vfs_save_group_end(int commit);
// Finishes a group save that a kill interrupted in the folder (a data name
// means the home folder's copy) and removes stale "*.tmp" files there.
// The number of files it put in place.
int vfs_save_recover(const char* folder);

// Opens the copy-th readable copy of a data name in the search order (0 the
// one vfs_open reads: the home folder, the data folder, then each archive
// holding it), so that a reader can pass over a damaged copy. Other names
// have only copy 0. Null past the last copy.
VfsFile* vfs_open_copy(const char* name, int32_t copy);
// Where copy of name lies, for messages ("home folder", "data folder" or the
// archive's path); "" when there is no such copy.
const char* vfs_copy_origin(const char* name, int32_t copy);

// ---------------------------------------------------------------------------
// Formatted input

// The game's own scanf over a file, byte by byte through the file's layers;
// its look-ahead byte stays pushed back. Knows d i o x X f s c [ n %. Every
// %s and %[ must carry a width that fits its buffer. Returns the count of
// assignments, or -1 for an input failure before the first assignment and for
// any literal mismatch.
int vfs_scanf(VfsFile* file, const char* format, ...);
// One "%d": the value, or INT32_MIN when none could be read.
int32_t vfs_read_int(VfsFile* file);
// Skips white space and whole "#" comment lines; returns 0.
int vfs_skip_comments(VfsFile* file);

// ---------------------------------------------------------------------------
// Start-up data check and working set

// Creates the home folder, names the log "lastlog.txt" in it and looks for the
// genuine "zzzz.saf" in the search folders: 1 when one is found, 0 otherwise
// (nothing is logged for a miss). Must be the first thing that logs.
int app_init_log_and_check_data(void);
// Sizes the process's working set from the physical memory; logs the outcome.
void app_tune_working_set(void);
