// The build order holds for includes and for calls: no product file includes
// a header of a folder later in the order or another folder's local header,
// the track and the simulation include no GL, texture, model or shader
// header, and no folder's library needs a symbol that only a later folder's
// library defines.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The position is the rank that both tests compare. BRAKKAN_LAYER_LIBRARIES must list its archives
// in this same order, because the symbol test pairs them with these names by index.
const std::vector<std::string> folders = {"platform", "core", "track", "sim", "view", "shell", "editor"};

// Gives -1 for a folder outside the list. That is below each real rank, so an include from such a
// folder is never taken for one that runs up the order.
int rank_of(const std::string& folder) {
  for (size_t i = 0; i < folders.size(); i++)
    if (folders[i] == folder) return (int)i;
  return -1;
}

// Looks at the folder itself, not at subfolders. A folder that can't be opened gives an empty
// list, which the include test notices only through its minimum file count.
std::vector<std::string> source_files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir((std::string(BRAKKAN_SOURCE_DIR) + "/" + folder).c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && (n.ends_with(".cpp") || n.ends_with(".h"))) names.push_back(n);
  }
  closedir(d);
  return names;
}

// The quoted includes of a file: (line number, included name).
std::vector<std::pair<int, std::string>> quoted_includes(const std::string& path, bool angled) {
  std::vector<std::pair<int, std::string>> out;
  std::ifstream in(path);
  std::string line;
  const char open = angled ? '<' : '"', close = angled ? '>' : '"';
  for (int n = 1; std::getline(in, line); n++) {
    // Blanks are allowed before and after the '#', so "#  include" is found too. The scan is plain
    // text: an include inside an inactive #if block counts as well.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    const size_t a = line.find(open, i + 7);
    // A missing opening mark passes npos on, so a line with the other kind of include, or with no
    // closing mark, is dropped by the one test below.
    const size_t b = a == std::string::npos ? a : line.find(close, a + 1);
    if (b != std::string::npos) out.emplace_back(n, line.substr(a + 1, b - a - 1));
  }
  return out;
}

TEST(Layers, NoIncludeRunsUpTheBuildOrder) {
  int files = 0;
  std::vector<std::string> faults;
  for (const std::string& folder : folders) {
    for (const std::string& name : source_files(folder)) {
      files++;
      const std::string path = std::string(BRAKKAN_SOURCE_DIR) + "/" + folder + "/" + name;
      for (const auto& [line, inc] : quoted_includes(path, false)) {
        const size_t slash = inc.find('/');
        // A name without a folder has no rank to compare.
        if (slash == std::string::npos) continue;
        const std::string to = inc.substr(0, slash);
        const int r = rank_of(to);
        const std::string where = folder + "/" + name + ":" + std::to_string(line) + " includes " + inc;
        // For example, a core file that includes "track/track.h" has 2 > 1 and is a fault, while a
        // sim file that includes "core/vfs_local.h" passes this test (1 < 3) and is caught by the
        // next one.
        if (r > rank_of(folder)) faults.push_back(where + " (later in the build order)");
        else if (r >= 0 && to != folder && inc.ends_with("_local.h"))
          faults.push_back(where + " (another folder's local header)");
        else if ((folder == "track" || folder == "sim") &&
                 (inc == "core/tex.h" || inc == "core/mdl.h" || inc == "core/shader.h" || inc == "core/gl_ext.h"))
          faults.push_back(where + " (a drawing header below the drawing)");
      }
      if (folder == "track" || folder == "sim")
        for (const auto& [line, inc] : quoted_includes(path, true))
          if (inc.starts_with("GL/"))
            faults.push_back(folder + "/" + name + ":" + std::to_string(line) + " includes <" + inc + ">");
    }
  }
  EXPECT_GT(files, 100);  // the folders were found
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// The external symbols an archive defines and those it needs, by nm.
struct ArchiveSymbols {
  std::set<std::string> defined, undefined;
};

bool read_symbols(const std::string& archive, ArchiveSymbols* out) {
  // -P prints one symbol a line as name, type, value and size, of which the first two are read; -g
  // leaves out symbols local to an object file.
  const std::string command = std::string(BRAKKAN_NM) + " -P -g '" + archive + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, p)) {
    std::istringstream line(buffer);
    std::string name, type;
    // Skips blank lines and the headings that name each object file in the archive.
    if (!(line >> name >> type) || name.ends_with(":") || type.size() != 1) continue;
    // Lower-case w and v are weak references without a definition; the upper-case W and V are weak
    // definitions and go to the other set.
    if (type == "U" || type == "w" || type == "v") out->undefined.insert(name);
    else out->defined.insert(name);
  }
  // A failing nm makes the read fail, so an unreadable archive can't pass as one without symbols.
  return pclose(p) == 0;
}

TEST(Layers, NoCallRunsUpTheBuildOrder) {
  std::vector<std::string> archives;
  std::istringstream list(BRAKKAN_LAYER_LIBRARIES);
  for (std::string a; std::getline(list, a, ':');) archives.push_back(a);
  ASSERT_EQ(archives.size(), folders.size());
  std::vector<ArchiveSymbols> symbols(archives.size());
  for (size_t i = 0; i < archives.size(); i++) {
    ASSERT_TRUE(read_symbols(archives[i], &symbols[i])) << archives[i];
    // An archive without definitions would hide calls into its folder.
    EXPECT_FALSE(symbols[i].defined.empty()) << archives[i];
  }
  for (size_t i = 0; i < archives.size(); i++) {
    for (const std::string& name : symbols[i].undefined) {
      bool below = false;
      // Includes the archive itself (j == i), since one of its object files may need what another
      // defines. A symbol found here is fine even if a later archive defines it too.
      for (size_t j = 0; j <= i && !below; j++) below = symbols[j].defined.count(name) > 0;
      if (below) continue;
      // A name that no archive defines, such as one from the C library, is not reported.
      for (size_t j = i + 1; j < archives.size(); j++)
        if (symbols[j].defined.count(name)) {
          ADD_FAILURE() << folders[i] << " calls " << name << ", defined in " << folders[j];
          break;
        }
    }
  }
}

}  // namespace
