// brakkan_saf_pack OUT NAME FILE [NAME FILE ...]: writes the ".saf" archive
// OUT holding each FILE as the member NAME, in the order given.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Builds the archive in memory: an index of size and name lines, then the members' bytes in the
// same order, so a member starts at the sum of the sizes before it. The output is opened only
// after every input has passed, so a bad name leaves an existing archive untouched.
static bool name_ok(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\n') != std::string::npos) return false;
  size_t at = 0;
  for (;;) {
    size_t end = name.find('/', at);
    // Compares one whole path component: "a/../b" is refused, "a..b" passes.
    if (name.compare(at, end == std::string::npos ? std::string::npos : end - at, "..") == 0) return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    fprintf(stderr, "usage: brakkan_saf_pack OUT NAME FILE [NAME FILE ...]\n");
    return 1;
  }
  std::string header, body;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (!name_ok(name)) {
      fprintf(stderr, "brakkan_saf_pack: bad member name '%.900s'\n", argv[i]);
      return 1;
    }
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
      fprintf(stderr, "brakkan_saf_pack: can't open '%.900s'\n", argv[i + 1]);
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    std::string line = std::to_string(bytes.size()) + " " + name + "\n";
    // The limit counts the size digits, the space and the newline too.
    if (line.size() > 1023) {
      fprintf(stderr, "brakkan_saf_pack: member name too long '%.900s'\n", argv[i]);
      return 1;
    }
    header += line;
    body += bytes;
  }
  // Ends the index; the first member's bytes follow directly.
  header += "-\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << header << body;
  if (!out.flush()) {
    fprintf(stderr, "brakkan_saf_pack: can't write '%.900s'\n", argv[1]);
    return 1;
  }
  return 0;
}
