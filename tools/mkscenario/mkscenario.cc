// mkscenario: writes a synthetic version-44 scenario.
//   mkscenario [--version-word N] A B WIDTH-WORD HEIGHT-WORD VARIABLE-LENGTH SEED OUTPUT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario_fixture.h"

namespace {

// Stores the decimal number in `value` only on success. Text with no digits, text with anything
// after the number, such as "12x", and a number above `limit` are refused.
bool parseNumber(const char* text, uint64_t limit, uint64_t* value) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || parsed > limit) return false;
  *value = parsed;
  return true;
}

int usage() {
  (void)std::fputs(
      "usage: mkscenario [--version-word N] A B WIDTH-WORD HEIGHT-WORD VARIABLE-LENGTH SEED "
      "OUTPUT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args(argv + 1, argv + argc);
  uint64_t versionWord = 44;
  // The option counts only in first place; once it is removed, the positions below are the same
  // with and without it.
  if (args.size() >= 2 && std::string(args[0]) == "--version-word") {
    if (!parseNumber(args[1], 0xFFFF, &versionWord)) return usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 7) return usage();
  uint64_t v[6] = {};
  // The first four limits make the casts to uint16_t below lossless. The fifth leaves the top
  // eight bits free, so adding the other parts to the variable length can't overflow the file
  // size.
  const uint64_t limits[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, UINT64_MAX >> 8, UINT64_MAX};
  for (int i = 0; i < 6; ++i) {
    if (!parseNumber(args[i], limits[i], &v[i])) return usage();
  }
  brennick::ScenarioFixture fixture;
  fixture.tableACount = static_cast<uint16_t>(v[0]);
  fixture.tableBCount = static_cast<uint16_t>(v[1]);
  fixture.widthWord = static_cast<uint16_t>(v[2]);
  fixture.heightWord = static_cast<uint16_t>(v[3]);
  fixture.variableLength = v[4];
  fixture.seed = v[5];
  fixture.versionWord = static_cast<uint16_t>(versionWord);

  std::FILE* out = std::fopen(args[6], "wb");
  if (out == nullptr) {
    std::perror(args[6]);
    return 1;
  }
  // After one failed write the sink writes nothing more, though the generator still runs to its
  // end.
  bool ok = true;
  brennick::writeScenario(
      fixture, [&](const char* data, size_t n) { ok = ok && std::fwrite(data, 1, n, out) == n; });
  // The close comes first in the condition so that it happens even after a failed write; it can
  // fail itself, when buffered bytes are flushed.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::perror(args[6]);
    return 1;
  }
  return 0;
}
