// Image files and mip chains: PNG (libpng), PPM, PGM and the delta-coded K6
// and K7 formats, read and written through the virtual file system.
#pragma once

#include <cstdint>

struct VfsFile;

// A MipChain is level 0 (w x h pixels) followed by every halved level down to
// 1x1 in one mem_xmalloc buffer owned by the caller; rows top first, packed.
typedef uint8_t* MipChain;

// Bytes of a whole chain for w x h pixels of bpp bytes each.
int64_t img_chain_bytes(int32_t width, int32_t height, int32_t bpp);
// A new chain buffer of that size (contents undefined).
MipChain img_alloc_chain(int32_t width, int32_t height, int32_t bpp);

// The reason of the last failed PPM, PGM or delta-image header (or data).
extern char img_last_error[1024];

enum { IMG_MIP_MAX_ALPHA = 1 };

// Writes the half-size level directly behind the w x h level at level
// (flags bit 0: alpha is the largest of the four, 4-byte pixels only).
void img_halve(uint8_t* level, int32_t width, int32_t height, int32_t bpp, int32_t flags);
// The same for a 4-byte level one pixel wide or high, length pixels long.
void img_halve_line(uint8_t* level, int32_t length, int32_t flags);
// Fills every further level of a chain whose level 0 is filled.
void img_build_mips(uint8_t* chain, int32_t width, int32_t height, int32_t bpp, int32_t flags);
void img_build_mips_rgb(uint8_t* chain, int32_t width, int32_t height);
void img_build_mips_rgba(uint8_t* chain, int32_t width, int32_t height);

// Readers return 1 with the buffer, width and height set, or 0. Only the
// PPM, PGM and delta readers leave a reason in img_last_error.
// magic is "P3" or "P6", already read; RGB chain.
int img_read_ppm(const char* magic, VfsFile* file, MipChain* pixels, int32_t* width, int32_t* height);
// magic is "K6" or "K7", already read; bpp (3 or 4) is the output pixel size.
int img_read_delta(const char* magic, VfsFile* file, int32_t bpp, MipChain* pixels, int32_t* width,
                   int32_t* height);
// Reads its own magic: P3/P6 or K6/K7, RGB chain.
int img_read_rgb(VfsFile* file, MipChain* pixels, int32_t* width, int32_t* height);
// Reads its own magic P5 or P2: one 8-bit grey level without a chain.
int img_read_pgm(VfsFile* file, uint8_t** pixels, int32_t* width, int32_t* height);
// PNG as a 3- or 4-byte chain with its info text (text chunks then the
// ".info" companion; null when there is none; owned by the caller).
int img_read_png(const char* name, MipChain* pixels, int32_t* width, int32_t* height, int32_t* bpp,
                 char** info_text);
// PNG or K6/K7 as an RGBA chain (level 0 filled, room for the rest).
int img_read_rgba(const char* name, MipChain* pixels, int32_t* width, int32_t* height);
// 16-bit grey PNG: little-endian samples, rows top first; 8-bit widened v*257.
int img_read_png_gray16(const char* name, uint16_t** samples, int32_t* width, int32_t* height);
// Writers save safely (vfs_save_open) and return 1 when the file is in place,
// 0 otherwise; backups as in VfsSave.
int img_write_png_gray16(const char* name, const uint16_t* samples, int32_t width, int32_t height,
                         int32_t backups = 0);
// rgb holds the bottom row first, as read back from the frame buffer.
int img_write_png_rgb(const char* name, const uint8_t* rgb, int32_t width, int32_t height);
