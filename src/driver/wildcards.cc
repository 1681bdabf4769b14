#include "driver/wildcards.h"

#include <algorithm>
#include <optional>

#include "driver/split_path.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

// The length of the UTF-8 character at `at`: "?" stands for one character,
// not one byte of it.
size_t characterLength(const std::string& text, size_t at) {
  size_t length = 1;
  while (at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

bool matchesFrom(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      for (size_t rest = n; rest <= name.size(); ++rest) {
        if (matchesFrom(pattern, p + 1, name, rest)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    if (pattern[p] == '?') {
      n += characterLength(name, n);
      ++p;
      continue;
    }
    if (asciiLower(pattern[p]) != asciiLower(name[n])) return false;
    ++p;
    ++n;
  }
  return n == name.size();
}

bool hasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

}  // namespace

bool matchesWildcard(const std::string& pattern, const std::string& name) {
  return matchesFrom(pattern, 0, name, 0);
}

std::vector<std::string> expandWildcards(const std::vector<std::string>& arguments,
                                         const System& system) {
  if (!system.expandsWildcards) return arguments;
  std::vector<std::string> expanded;
  bool moved = false;
  for (const std::string& argument : arguments) {
    const ScenarioLocation scenario = locateScenario(argument);
    std::optional<std::vector<std::string>> names;
    if (hasWildcard(scenario.fileName)) {
      moved = true;
      if (system.disk.changeDirectory(scenario.directory)) names = system.disk.listFolder();
    }
    std::vector<std::string> matches;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
      if (matchesWildcard(scenario.fileName, name)) matches.push_back(scenario.directory + name);
    }
    std::sort(matches.begin(), matches.end());
    if (matches.empty()) matches.push_back(argument);
    expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  // Every argument is found from the folder the program started in.
  if (moved) system.disk.changeDirectory("");
  return expanded;
}

}  // namespace brennick
