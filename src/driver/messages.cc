/*
 * Fills message templates and makes names printable; the two jobs are separate, since format
 * inserts names byte for byte, so a name with control characters must pass through escapeControls
 * beforehand.
 */
#include "driver/messages.h"

#include <algorithm>

namespace brennick {
namespace messages {

std::string format(const char* message, const std::vector<std::string>& names) {
  std::string text = message;
  size_t from = 0;
  auto name = names.begin();
  // npos is the largest size_t, so min picks the nearer slot and yields npos only when neither
  // kind is left.
  auto nextSlot = [&](size_t at) { return std::min(text.find("%s", at), text.find("%d", at)); };
  for (size_t slot = nextSlot(0); slot != std::string::npos; slot = nextSlot(from)) {
    const std::string filled = name != names.end() ? *name++ : "";
    text.replace(slot, 2, filled);
    // The search resumes behind the inserted name, so a file called "a%s" does not have its own
    // "%s" filled.
    from = slot + filled.size();
  }
  return text;
}

namespace {

// C0 controls, DEL, and the C1 controls as UTF-8 encodes them (C2 80 to
// C2 9F), which a UTF-8 terminal obeys as well.
size_t controlLength(const std::string& text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string escapeControls(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t i = 0; i < name.size();) {
    const size_t length = controlLength(name, i);
    if (length == 0) {
      shown += name[i++];
      continue;
    }
    // Both bytes of a C1 control are escaped: C2 9B is shown as \xC2\x9B.
    for (size_t end = i + length; i < end; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return shown;
}

}  // namespace messages
}  // namespace brennick
