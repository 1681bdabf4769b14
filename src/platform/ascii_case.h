// Names compared as the file systems that ignore letter case compare them:
// ASCII letters only, since the tool's own names are ASCII.
#ifndef BRENNICK_PLATFORM_ASCII_CASE_H_
#define BRENNICK_PLATFORM_ASCII_CASE_H_

#include <algorithm>
#include <string>

namespace brennick {

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Whether `name` ends in `suffix`, in any ASCII letter case.
inline bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         equalIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_ASCII_CASE_H_
