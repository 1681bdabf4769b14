#include "driver/messages.h"

namespace brennick {
namespace messages {

std::string format(const char* message, const std::string& fileName) {
  std::string text = message;
  const size_t slot = text.find("%s");
  if (slot != std::string::npos) text.replace(slot, 2, fileName);
  return text;
}

}  // namespace messages
}  // namespace brennick
