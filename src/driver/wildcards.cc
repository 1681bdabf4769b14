#include "driver/wildcards.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "driver/scenario_list.h"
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

// A "*" tries every length; a pair of positions that failed once fails
// again, so each pair is tried once and many stars stay cheap.
class Matcher {
 public:
  Matcher(const std::string& pattern, const std::string& name)
      : pattern_(pattern), name_(name), failed_((pattern.size() + 1) * (name.size() + 1)) {}

  bool from(size_t p, size_t n) {
    // Both positions may stand one past the end, hence the extra row and column. With a name of 5
    // bytes a row has 6 entries, and the pair (1, 2) has key 8.
    const size_t key = p * (name_.size() + 1) + n;
    if (failed_[key]) return false;
    const bool matched = matchFrom(p, n);
    // Only failures are recorded, since a success ends the whole search.
    if (!matched) failed_[key] = true;
    return matched;
  }

 private:
  bool matchFrom(size_t p, size_t n) {
    while (p < pattern_.size()) {
      if (pattern_[p] == '*') {
        // The star may stand for nothing (rest == n) or for all that is left (rest == size).
        for (size_t rest = n; rest <= name_.size(); ++rest) {
          if (from(p + 1, rest)) return true;
        }
        return false;
      }
      if (n >= name_.size()) return false;
      if (pattern_[p] == '?') {
        n += characterLength(name_, n);
        ++p;
        continue;
      }
      if (asciiLower(pattern_[p]) != asciiLower(name_[n])) return false;
      ++p;
      ++n;
    }
    // A used-up pattern matches only if the name is used up too: "a?" does not match "abc".
    return n == name_.size();
  }

  const std::string& pattern_;
  const std::string& name_;
  std::vector<bool> failed_;
};

bool hasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

}  // namespace

bool matchesWildcard(const std::string& pattern, const std::string& name) {
  return Matcher(pattern, name).from(0, 0);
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
      if (system.disk.changeDirectory(scenario.directory)) names = system.disk.listFolder("");
    }
    std::vector<std::string> matches;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
      if (matchesWildcard(scenario.fileName, name)) matches.push_back(scenario.directory + name);
    }
    std::sort(matches.begin(), matches.end(), comesBefore);
    // This also covers a folder that cannot be entered or listed.
    if (matches.empty()) matches.push_back(argument);
    expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  // Every argument is found from the folder the program started in.
  if (moved) system.disk.changeDirectory("");
  return expanded;
}

}  // namespace brennick
