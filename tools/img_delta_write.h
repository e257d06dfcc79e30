// Encoders of the game's delta-coded K6 (RGB) and K7 (RGBA) images. The game
// only reads them; the data tools and the tests write them.
#pragma once

#include <cstdint>
#include <string>

// The whole file: magic, width, height, one newline, then per pixel and
// channel the difference (mod 256) from the left/above/gradient predictor.
// bpp 3 writes K6, 4 writes K7; pixels are rows top first.
std::string img_delta_encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp);
// Writes the encoding to path; false when the file cannot be written.
bool img_delta_write_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp);
