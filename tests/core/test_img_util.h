// Independent PNG fixtures for the image and texture tests, written with
// libpng's own writer (not the game's).
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Describes a small PNG as plain data and writes it with libpng, so that a test can choose the
// colour type, depth, interlacing, palette and text chunks and know the stored bytes exactly. A
// test fills in the struct, or starts from rgba_fixture, and passes it to write_png_fixture. The
// rows must hold exactly height rows of equal length, and height must not be zero, because the row
// length is found by division.
struct PngFixture {
  int width = 0, height = 0;
  int colour = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  std::vector<uint8_t> rows;                    // packed rows as PNG stores them (16-bit big-endian)
  std::vector<png_color> palette;               // palette images
  std::vector<uint8_t> trans;                   // palette transparency
  std::vector<std::string> texts_before, texts_after;
};

inline bool write_png_fixture(const std::string& path, const PngFixture& f) {
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back to here, where the
  // handles are released and the caller gets false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.colour,
               f.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), (int)f.palette.size());
  if (!f.trans.empty()) png_set_tRNS(png, info, f.trans.data(), (int)f.trans.size(), nullptr);
  // Takes the string by reference because the chunk merely points at its characters, which have to
  // outlive the call.
  auto text_chunk = [](const std::string& t) {
    png_text chunk = {};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = (char*)"Comment";
    chunk.text = (char*)t.c_str();
    return chunk;
  };
  std::vector<png_text> before;
  for (auto& t : f.texts_before) before.push_back(text_chunk(t));
  // Text set before png_write_info goes into the file ahead of the pixels.
  if (!before.empty()) png_set_text(png, info, before.data(), (int)before.size());
  png_write_info(png, info);
  // For example, one row of 8 one-bit pixels is 1 byte, and one 16-bit RGB pixel is 6.
  size_t row_bytes = f.rows.size() / f.height;
  std::vector<png_bytep> ptrs;
  for (int y = 0; y < f.height; y++) ptrs.push_back((png_bytep)f.rows.data() + y * row_bytes);
  png_write_image(png, ptrs.data());
  // A second info struct carries the later texts, so that png_write_end puts them behind the
  // pixels.
  png_infop end = png_create_info_struct(png);
  std::vector<png_text> after;
  for (auto& t : f.texts_after) after.push_back(text_chunk(t));
  if (!after.empty()) png_set_text(png, end, after.data(), (int)after.size());
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so its result counts as part of the
  // write.
  return fclose(fp) == 0;
}

// An RGBA fixture from packed RGBA pixels.
inline PngFixture rgba_fixture(int w, int h, const std::vector<uint8_t>& pixels) {
  PngFixture f;
  f.width = w;
  f.height = h;
  f.colour = PNG_COLOR_TYPE_RGBA;
  f.rows = pixels;
  return f;
}
