// The data tools' PNG writer: 8-bit RGBA, rows top first. The game's own
// writers take data names and RGB or 16-bit grey; the tools write plain paths.
#pragma once

#include <cstdint>

// Writes width x height RGBA pixels to path; false when it cannot be written
// (the partial file is left for the build to overwrite).
bool tool_write_png_rgba(const char* path, const uint8_t* rgba, int32_t width, int32_t height);
