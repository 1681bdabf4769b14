/*
 * Looks up file names in a folder regardless of ASCII letter case, from one cached listing.
 * Opening tries the exact name on disk first and turns to the listing only when that name is not
 * found; the stored spelling comes from the open handle before the listing. The cache is never
 * refreshed, so files made or renamed later do not show in it.
 */
#include "io/folder_names.h"

#include <algorithm>
#include <utility>

#include "platform/ascii_case.h"

namespace brennick {

const std::optional<std::vector<std::string>>& FolderNames::names() {
  // A failed listing is held too, as an empty inner optional, so an unreadable folder is not asked
  // again.
  if (!names_) names_ = disk_.listFolder(folder_);
  return *names_;
}

// The names listed, or none, without a copy of them.
const std::vector<std::string>& FolderNames::listed() {
  // Unreadable and empty folders look alike here; has() asks names() first to tell them apart.
  static const std::vector<std::string> kNone;
  return names() ? *names() : kNone;
}

namespace {

std::string lowerCase(std::string name) {
  for (char& c : name) c = asciiLower(c);
  return name;
}

}  // namespace

const std::unordered_map<std::string, std::vector<std::string>>& FolderNames::byLowerCase() {
  if (!byLowerCase_) {
    byLowerCase_.emplace();
    for (const std::string& name : listed()) {
      (*byLowerCase_)[lowerCase(name)].push_back(name);
    }
    // The folder lists its names in any order; messages name them sorted.
    for (auto& entry : *byLowerCase_) std::sort(entry.second.begin(), entry.second.end());
  }
  return *byLowerCase_;
}

std::vector<std::string> FolderNames::variantsOf(const std::string& name) {
  // Calls one to four scan; the fifth builds the index, unless it exists already.
  if (!byLowerCase_ && scans_ < kScansBeforeIndex) {
    ++scans_;
    std::vector<std::string> variants;
    for (const std::string& other : listed()) {
      if (equalIgnoringCase(other, name)) variants.push_back(other);
    }
    std::sort(variants.begin(), variants.end());
    return variants;
  }
  const auto found = byLowerCase().find(lowerCase(name));
  return found == byLowerCase().end() ? std::vector<std::string>{} : found->second;
}

std::optional<bool> FolderNames::has(const std::string& name) {
  if (!names()) return std::nullopt;
  const std::vector<std::string> variants = variantsOf(name);
  return std::find(variants.begin(), variants.end(), name) != variants.end();
}

FolderNames& FolderListings::of(const std::string& place, const std::string& folder) {
  // The NUL keeps pairs apart: "a" with "bc" and "ab" with "c" would otherwise share a key.
  std::unique_ptr<FolderNames>& listing = listings_[place + '\0' + folder];
  if (listing == nullptr) listing = std::make_unique<FolderNames>(disk_, folder);
  return *listing;
}

FoundInput openInputInAnyCase(const std::string& name, FolderNames& names, Disk& disk) {
  FoundInput found{name, disk.openInput(disk.joinPath(names.folder(), name)), {}};
  if (found.opened.error != OpenError::kNotFound) return found;
  const std::vector<std::string> variants = names.variantsOf(name);
  if (variants.size() > 1) found.ambiguous = variants;
  // A sole variant equal to the name just failed to open, so it is not tried again and kNotFound
  // stands.
  if (variants.size() == 1 && variants.front() != name) {
    found.name = variants.front();
    found.opened = disk.openInput(disk.joinPath(names.folder(), found.name));
  }
  return found;
}

std::string storedSpelling(const std::string& name, ReadableFile& file, FolderNames& names,
                           Disk& disk) {
  if (std::optional<std::string> stored = disk.storedName(file)) return *std::move(stored);
  if (!disk.traits(file).mayIgnoreCase) return name;
  const std::vector<std::string> variants = names.variantsOf(name);
  // The exact name is the stored one where the folder has it; a single
  // other spelling is the one the file system matched.
  if (variants.size() == 1) return variants.front();
  // No variant or several: the listing cannot settle the spelling.
  return name;
}

}  // namespace brennick
