// A fuzz target's input read front to back as the values it chooses: past
// its end every byte reads as zero, so that any input makes a case.
#ifndef BRENNICK_TESTS_SUPPORT_FUZZ_INPUT_H_
#define BRENNICK_TESTS_SUPPORT_FUZZ_INPUT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace brennick {

// A property a fuzz target checks: a case that breaks it ends the process,
// which the fuzzer reports with its input.
inline void require(bool condition) {
  if (!condition) std::abort();
}

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Little-endian, low byte first.
  uint16_t word() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  uint32_t triple() {
    const uint32_t low = word();
    return low | (uint32_t{byte()} << 16);
  }

  // Up to `n` of the bytes not read yet, which are then read.
  std::string bytes(size_t n) {
    const size_t take = at_ < size_ ? std::min(n, size_ - at_) : 0;
    std::string taken(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return taken;
  }
  // The bytes not read yet.
  std::string rest() const {
    return at_ < size_ ? std::string(reinterpret_cast<const char*>(data_ + at_), size_ - at_) : "";
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_FUZZ_INPUT_H_
