// What the track editor, the track generator and the tests use of the track's
// files beyond the public records: safe writing and naming of track files,
// the lighting reader, tile-name decoding, and releasing the layout and
// object names.
#pragma once

#include <cstdint>

#include "track/track.h"

// Saves the bytes as name through the file layer's safe save, the old file
// kept as the newest backup "name.~N~" (N up to TRK_BACKUPS, the oldest
// dropped when all are taken); 0 when any step fails (reported, the old file
// stays).
int trk_file_write(const char* name, const void* bytes, int32_t length);
// Backups kept of each track file.
const int32_t TRK_BACKUPS = 3;


// "@" + folder + "/" + file into out (size bytes); 0 when it does not fit.
int trk_file_name(char* out, int32_t size, const char* folder, const char* file);

// Reads lighting text into the record (after the reset of trk_read_lighting).
void trk_parse_lighting(Lighting* lighting, const char* text, int32_t length);
// Limits the planes and makes the sun vector unit length (the default
// direction when it has no length).
void trk_lighting_finish(Lighting* lighting);
// The built-in values of the first seven lighting fields.
void trk_lighting_defaults(Lighting* lighting);

// Fills tile_codes from the names kept while reading.
void tile_decode_all(Terrain* terrain, char** names, int32_t count);

// Releases the layout's lists and line store (none afterwards).
void trk_free_layout(void);

// Forgets the names the objects were added with (the track is released).
void trk_free_object_names(void);
