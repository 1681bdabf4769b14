#include "io/name_lookup.h"

#include <algorithm>
#include <optional>

namespace brennick {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

NameLookup lookUpName(const std::string& name, Disk& disk) {
  NameLookup lookup{name, {}};
  if (disk.openInput(name).error != OpenError::kNotFound) return lookup;
  const std::optional<std::vector<std::string>> names = disk.listFolder();
  if (!names) return lookup;
  std::vector<std::string> variants;
  for (const std::string& other : *names) {
    if (equalIgnoringCase(other, name)) variants.push_back(other);
  }
  std::sort(variants.begin(), variants.end());
  if (variants.size() == 1) lookup.found = variants.front();
  if (variants.size() > 1) lookup.ambiguous = variants;
  return lookup;
}

}  // namespace brennick
