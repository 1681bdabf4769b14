// Arbitrary arguments through the path split, each under a single-byte code
// page and under two double-byte ones; and where the scenario they name is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/split_path.h"
#include "fuzz_input.h"

namespace brennick {
namespace {

bool noLeadBytes(unsigned char /*byte*/) { return false; }
// Shift JIS.
bool codePage932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// GBK.
bool codePage936(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr LeadByteTest kCodePages[] = {noLeadBytes, codePage932, codePage936};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void check(const std::string& path, LeadByteTest isLeadByte) {
  const PathParts parts = splitPath(path, isLeadByte);
  require(parts.drive + parts.directory + parts.fileName + parts.extension == path);

  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  require(parts.drive == (hasDrive ? path.substr(0, 2) : ""));

  // Which bytes are the second byte of a double-byte character, reading from
  // behind the drive.
  const size_t start = parts.drive.size();
  std::vector<bool> trail(path.size(), false);
  for (size_t i = start; i + 1 < path.size(); ++i) {
    if (!trail[i] && isLeadByte(static_cast<unsigned char>(path[i]))) trail[i + 1] = true;
  }
  auto charAt = [&](size_t i, char c) { return !trail[i] && path[i] == c; };

  size_t lastSeparator = std::string::npos;
  for (size_t i = start; i < path.size(); ++i) {
    if (!trail[i] && isSeparator(path[i])) lastSeparator = i;
  }
  if (lastSeparator == std::string::npos) {
    require(parts.directory.empty());
  } else {
    require(parts.directory.size() == lastSeparator + 1 - start);
    require(isSeparator(parts.directory.back()));
  }

  const size_t nameStart = start + parts.directory.size();
  for (size_t i = nameStart; i < path.size(); ++i) {
    require(trail[i] || !isSeparator(path[i]));
  }
  if (parts.extension.empty()) {
    for (size_t i = nameStart; i < path.size(); ++i) require(!charAt(i, '.'));
  } else {
    const size_t dot = path.size() - parts.extension.size();
    require(charAt(dot, '.'));
    for (size_t i = dot + 1; i < path.size(); ++i) require(!charAt(i, '.'));
  }
}

// The folder and the name of the scenario: together the argument, with
// ".scn" behind a name that has no extension; no separator in the name.
void checkLocation(const std::string& path) {
  const ScenarioLocation location = locateScenario(path);
  const std::string joined = location.directory + location.fileName;
  require(joined == path || joined == path + ".scn");
  // The extension it had, or the one it was given.
  require(location.fileName.find('.') != std::string::npos);
  for (const char c : location.fileName) require(!isSeparator(c));
  const bool drive = location.directory.size() == 2 && location.directory[1] == ':';
  require(location.directory.empty() || drive || isSeparator(location.directory.back()));
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  for (brennick::LeadByteTest codePage : brennick::kCodePages) brennick::check(path, codePage);
  brennick::checkLocation(path);
  return 0;
}
