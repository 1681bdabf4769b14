/*
 * Tries the exact name first and lists the folder only after a not-found error, so any other open
 * failure is returned unchanged.
 */
#include "io/name_lookup.h"

#include <algorithm>
#include <optional>

namespace brennick {

FoundInput openInputInAnyCase(const std::string& name, Disk& disk) {
  FoundInput found{name, disk.openInput(name), {}};
  if (found.opened.error != OpenError::kNotFound) return found;
  const std::optional<std::vector<std::string>> names = disk.listFolder();
  if (!names) return found;
  std::vector<std::string> variants;
  for (const std::string& other : *names) {
    if (equalIgnoringCase(other, name)) variants.push_back(other);
  }
  // The folder lists its names in any order; the message names them sorted.
  std::sort(variants.begin(), variants.end());
  // For War1.scn with WAR1.SCN and war1.scn present, neither is opened: the first attempt's
  // not-found error stays in found.opened.
  if (variants.size() > 1) found.ambiguous = variants;
  if (variants.size() == 1) {
    found.name = variants.front();
    found.opened = disk.openInput(found.name);
  }
  return found;
}

}  // namespace brennick
