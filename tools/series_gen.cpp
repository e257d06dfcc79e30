// Writes a points series file from a short description: the name, the
// computer riders' skill and numbers, and one line per event. Every event
// scores the same finishing points; the last event of each meeting also
// gives the meeting points by overall place.
//
// Description lines (# starts a comment):
//   name <series name>
//   skill Novice|Amateur|Expert
//   riders <number> <number> ...
//   event <track folder> <minutes> <laps> <1 when it ends a meeting> <event name>
//
// Usage: brakkan_series_gen <description> <output .series>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Points by place: 25, 22, 20, 18, 16, then one less a place down to 1.
int place_points(int place) {
  static const int top[5] = {25, 22, 20, 18, 16};
  if (place < 5) return top[place];
  int p = 16 - (place - 4);
  return p > 0 ? p : 0;
}

struct Event {
  std::string track, name;
  int minutes = 0, laps = 0, ends_meeting = 0;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: brakkan_series_gen <description> <output>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string name, skill = "Amateur", line;
  std::vector<int> riders;
  std::vector<Event> events;
  for (int n = 1; std::getline(in, line); n++) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "name") {
      std::getline(words >> std::ws, name);
    } else if (key == "skill") {
      words >> skill;
    } else if (key == "riders") {
      for (int r; words >> r;) riders.push_back(r);
    } else if (key == "event") {
      Event e;
      if (!(words >> e.track >> e.minutes >> e.laps >> e.ends_meeting)) {
        std::cerr << argv[1] << ":" << n << ": bad event line\n";
        return 1;
      }
      std::getline(words >> std::ws, e.name);
      events.push_back(e);
    } else {
      std::cerr << argv[1] << ":" << n << ": unknown key " << key << "\n";
      return 1;
    }
  }
  if (name.empty() || riders.empty() || riders.size() + 1 > 160 || events.empty()) {
    std::cerr << argv[1] << ": a series needs a name, riders (at most 159) and events\n";
    return 1;
  }
  std::ostringstream out;
  out << quoted(name) << "\n" << riders.size() << " " << skill << "\n";
  for (size_t i = 0; i < riders.size(); i++) out << riders[i] << (i + 1 < riders.size() ? " " : "\n");
  out << events.size() << "\n";
  for (const Event& e : events) {
    out << quoted(e.name) << " " << quoted(e.track) << " " << e.minutes << " " << e.laps << "\n";
    for (int p = 0; p < 40; p++) out << place_points(p) << (p < 39 ? " " : "\n");
    for (int p = 0; p < 40; p++) out << (e.ends_meeting ? place_points(p) : 0) << (p < 39 ? " " : "\n");
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}
