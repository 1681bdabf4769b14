/*
 * Cuts a path into its parts in one pass from left to right, noting where the name starts and
 * where the last dot is.
 */
#include "driver/split_path.h"

namespace brennick {

PathParts splitPath(const std::string& path, LeadByteTest isLeadByte) {
  PathParts parts;
  size_t scanStart = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    scanStart = 2;
  }

  size_t nameStart = scanStart;
  size_t lastDot = std::string::npos;
  for (size_t i = scanStart; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/' || c == '\\') {
      nameStart = i + 1;
    } else if (c == '.') {
      lastDot = i;
    } else if (isLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      ++i;
    }
  }

  parts.directory = path.substr(scanStart, nameStart - scanStart);
  // A dot before the name belongs to a folder: "a.b/c" has its dot at 1 and its name at 4, so no
  // extension.
  if (lastDot != std::string::npos && lastDot >= nameStart) {
    parts.fileName = path.substr(nameStart, lastDot - nameStart);
    parts.extension = path.substr(lastDot);
  } else {
    parts.fileName = path.substr(nameStart);
  }
  return parts;
}

ScenarioLocation locateScenario(const std::string& argument) {
  PathParts parts = splitPath(argument, noLeadBytes);
  // "one." keeps its lone dot as extension and gets no ".scn".
  if (parts.extension.empty()) parts.extension = ".scn";
  return {parts.drive + parts.directory, parts.fileName + parts.extension};
}

}  // namespace brennick
