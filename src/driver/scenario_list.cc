/*
 * Turns command-line arguments into one list of scenario names. Wildcards are expanded first; then
 * an argument found to name a folder gives way to the sorted scenarios in it, and any other passes
 * through as it is. Names are looked up relative to the current folder, so the code enters a
 * folder before it looks and goes back with changeDirectory("") afterwards.
 */
#include "driver/scenario_list.h"

#include <algorithm>
#include <optional>

#include "driver/scenario_phase.h"
#include "driver/split_path.h"
#include "driver/wildcards.h"
#include "io/job.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

constexpr char kScenarioExtension[] = ".scn";

bool endsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The argument's last part as given, without the extension a scenario's
// name would get.
std::string lastPart(const std::string& argument) {
  const size_t separator = argument.find_last_of("/\\");
  return separator == std::string::npos ? argument : argument.substr(separator + 1);
}

// "." and "..", which name a folder whatever follows them.
bool isDotName(const std::string& part) { return part == "." || part == ".."; }

// The folder an argument names, as the process enters it.
std::string asDirectory(const std::string& folder) {
  if (folder.empty() || endsInSeparator(folder)) return folder;
  // The separator follows the argument's own style: "a\b" becomes "a\b\", while "a/b" and a plain
  // "maps" get a slash.
  const bool backslashes =
      folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? '\\' : '/');
}

bool isScenarioName(const std::string& name, Disk& disk) {
  return !name.empty() && name[0] != '.' && endsWithIgnoringCase(name, kScenarioExtension) &&
         !disk.mayNameOneFile(name, kScenarioWorkingFile);
}

std::vector<std::string> scenariosIn(const std::string& folder, const System& system,
                                     FolderListings& listings) {
  const std::string directory = asDirectory(folder);
  std::vector<std::string> found;
  if (!system.disk.changeDirectory(directory)) return found;
  const std::optional<std::vector<std::string>>& names = listings.of(directory, "").names();
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (!isScenarioName(name, system.disk)) continue;
    const NameState state = system.disk.lookUp(name);
    // A link or a folder is left out even when its name ends in ".scn".
    if (state.kind != NameState::Kind::kPresent || state.isLink || state.isFolder) continue;
    found.push_back(name);
  }
  std::sort(found.begin(), found.end(), comesBefore);
  // The folder goes in front only now, because the lookups above need the bare name.
  for (std::string& name : found) name.insert(0, directory);
  system.disk.changeDirectory("");
  return found;
}

}  // namespace

// Neither name coming first without case means they differ at most in case, and the bytes decide:
// "a.scn" comes before "B.scn", but "A.scn" before "a.scn". Without this last step, the order of
// such a pair would hang on the folder's listing.
bool comesBefore(const std::string& a, const std::string& b) {
  const auto lower = [](char x, char y) { return asciiLower(x) < asciiLower(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lower)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lower)) return false;
  return a < b;
}

bool namesFolder(const std::string& argument, Disk& disk) {
  if (isDotName(lastPart(argument))) return true;
  // For "maps" this gives "maps.scn", which is looked up first: a scenario of that name wins over
  // a folder "maps".
  const ScenarioLocation scenario = locateScenario(argument);
  if (!disk.changeDirectory(scenario.directory)) return false;
  bool folder = false;
  if (endsInSeparator(argument)) {
    // "maps/" gives the bare name ".scn" inside maps, so the argument is a folder unless such an
    // entry is present.
    folder = disk.lookUp(scenario.fileName).kind != NameState::Kind::kPresent;
  } else if (disk.lookUp(scenario.fileName).kind == NameState::Kind::kMissing) {
    const NameState named = disk.lookUp(lastPart(argument));
    folder = named.kind == NameState::Kind::kPresent && named.isFolder;
  }
  disk.changeDirectory("");
  return folder;
}

bool namesFolderHere(const std::string& argument, const std::string& fileName, Disk& disk) {
  if (isDotName(lastPart(argument))) return true;
  // Unlike namesFolder, this changes no directory: the caller already stands in the argument's
  // folder.
  if (endsInSeparator(argument) || disk.lookUp(fileName).kind != NameState::Kind::kMissing) {
    return false;
  }
  const NameState named = disk.lookUp(lastPart(argument));
  return named.kind == NameState::Kind::kPresent && named.isFolder;
}

std::vector<std::string> scenariosOf(const std::vector<std::string>& arguments,
                                     const System& system, FolderListings& listings) {
  std::vector<std::string> scenarios;
  for (const std::string& argument : expandWildcards(arguments, system)) {
    if (!namesFolder(argument, system.disk)) {
      scenarios.push_back(argument);
      continue;
    }
    const std::vector<std::string> inFolder = scenariosIn(argument, system, listings);
    scenarios.insert(scenarios.end(), inFolder.begin(), inFolder.end());
  }
  return scenarios;
}

}  // namespace brennick
