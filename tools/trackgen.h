// What the track generator's files share.
#pragma once

#include <string>

// Writes the bytes to a path through the file layer; false after a message.
bool trackgen_write_text(const std::string& path, const std::string& bytes);
// The statue models of a track folder: haybale.pq, tuffblock.pq, tree.pq.
bool trackgen_write_models(const std::string& dir);
// The starting-gate piece of the game data: startgate.pq and startgate.ppm.
bool trackgen_write_startgate(const std::string& dir);
// A see-through RGBA billboard image (K7): kind 0 tree, 1 crowd, 2 marshal,
// 3 marshal waving a flag.
bool trackgen_write_cutout(const std::string& path, int kind, int w, int h);
