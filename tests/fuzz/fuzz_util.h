// Shared set-up of the fuzz targets: a scratch home folder over a data
// folder, the input written where a loader looks for it, the fixture track,
// and a GL window for the loaders that make textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a target needs before its first input.
enum FuzzNeeds {
  FUZZ_GAME_DATA = 1,  // the build's archive in the data folder (else none)
  FUZZ_GL = 2,         // a GL window on $DISPLAY (the target exits without one)
  FUZZ_TRACK = 4,      // the fixture track copied to "fz/" in the home folder
  FUZZ_WORLD = 8,      // a physics world and the bike assets
};

struct FuzzTarget {
  const char* name;
  int needs;
  void (*run)(const uint8_t* data, size_t size);
  // Writes seeds made by the game's own code into a folder; null when the
  // seeds are the build's data files.
  void (*seeds)(const char* folder);
};

// The targets of each file, ended by a row with a null name.
extern const FuzzTarget fuzz_core_targets[];
extern const FuzzTarget fuzz_track_targets[];
extern const FuzzTarget fuzz_shell_targets[];
extern const FuzzTarget fuzz_roundtrip_targets[];

// Once per process, before the first input.
void fuzz_init(int needs);
// The scratch home folder, ending in "/".
const std::string& fuzz_home(void);
// Writes bytes to the home folder's rel (folders made) and rebuilds the
// index; the full path.
std::string fuzz_put(const std::string& rel, const uint8_t* data, size_t size);
std::string fuzz_put(const std::string& rel, const std::string& bytes);
// The parts of a bundle input: files or datagrams joined by FUZZ_SEPARATOR.
std::vector<std::string> fuzz_split(const uint8_t* data, size_t size);
extern const char FUZZ_SEPARATOR[5];
// Restores the fixture track's files in "fz/".
void fuzz_restore_track(void);
