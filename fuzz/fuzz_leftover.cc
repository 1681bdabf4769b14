// The decision on a working file that an earlier run left (io/leftover.h),
// with the real scenario and label workers, over the states a cut-off run,
// another run or an older version of the tool can leave behind: built from
// the true conversion of a fixture the input chooses, the working file a
// beginning of it, all of it, another scenario's, random bytes or a copy
// of the input, the input its original, its conversion, another file or
// an older version's copy back cut off, bytes flipped, and other files in
// the folder. A run acts on what the decision says, so the target aborts
// unless
//   kBeginning  the working file is what a cut-off write of the input's
//               true conversion leaves, short of all of it: a beginning,
//               a beginning then zeros, or its length with its first 4 KiB
//               and other bytes further on, so removing it loses
//               nothing the input cannot give again (and it is no copy an
//               older version was putting over the input or another file);
//   kComplete   the working file is the input's true conversion, so the
//               rename puts in place what a new run would write;
//   kReplaced   the input holds the very bytes of the working file, and
//               they are complete new contents as the format tells them;
// and a file named as the owner is the one file of the folder whose true
// conversion begins with the working file, never named where the folder
// could not be listed; what the decision says of an unproven working file
// (complete, equal to the input) is true; and a failed read is told only
// where a read failed. (The list's job looks at no other file.)
//
// The input, read front to back (bytes past its end read as zero):
//   kind        scenario or label list
//   original    scenario: A, B, width word, height word, V (2), seed, up to
//               two flipped bytes; list: its lines (see buildList)
//   other       another fixture, a near copy of the original (flipped
//               bytes, from its tables on or anywhere), or the same fixture
//               from another seed; for a list, another list, a flipped
//               byte, or a cut with bytes behind
//   choices     (see readChoices) the input file: the original, its
//               conversion, the other, an older version's copy back of the
//               conversion over it cut off after k bytes, or the other's
//               conversion; the working file: the conversion, a beginning
//               of it, the other's or a beginning of it, random bytes, a
//               beginning followed by zeros (a power cut lost the last
//               writes), the conversion with a flipped byte, or a copy of
//               the input; for a scenario, a mask over the folder's other
//               files: the other, a copy of the original, both conversions,
//               an older version's copy back of the other cut off, random
//               bytes, and whether the folder can be listed; a file whose
//               reads fail from an offset on
//   random      the rest, as a working file or as what stands for a
//               conversion that does not exist
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "driver/scenario_phase.h"
#include "fixtures.h"
#include "fuzz_input.h"
#include "io/leftover.h"
#include "labels/label_phase.h"
#include "memory_files.h"
#include "reference_conversion.h"
#include "reference_rewrite.h"

namespace brennick {
namespace {

// A file of the folder, and for an older version's copy back cut off on
// the way, the working file it was copying.
struct Named {
  std::string name;
  std::string bytes;
  // An older version's copy back of these bytes over `before` was cut off.
  std::optional<std::string> tornBy;
  std::string before;
};

struct State {
  std::string input;
  // An older version's copy back of the working file over the input was
  // cut off: the input is neither what it was nor the whole copy, and the
  // working file is that copy.
  bool inputTorn = false;
  std::string working;
  std::vector<Named> others;
  bool unlisted = false;  // the folder cannot be listed: the decision sees no other
  int failingFile = 0;    // 0 none, 1 input, 2 working, 3 + i the other i
  uint32_t failsAt = 0;
};

// The two formats, each with its true conversion and what complete new
// contents are.
struct Format {
  Worker* worker;
  std::optional<std::string> (*convert)(const std::string& file);
  bool (*complete)(const std::string& file);
  const char* extension;
  // An older version's copy back emptied the file first (the label list):
  // one cut off left a beginning of the copy and nothing of the original.
  bool copiedFromEmpty;
};

std::optional<std::string> convertScenario(const std::string& file) {
  return referenceConvert(file);
}

std::optional<std::string> rewriteList(const std::string& file) {
  return referenceRewrite(file).disk;
}

uint16_t wordAt(const std::string& file, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(file[offset]) |
                               (static_cast<unsigned char>(file[offset + 1]) << 8));
}

// A version-40 scenario as its layout tells: version word 40 and room for
// every block its counts and grid words claim (the variable block is what
// is left).
bool completeScenario(const std::string& file) {
  if (file.size() < 13706 || wordAt(file, 10) != 40) return false;
  const uint64_t grid = 13ULL * (wordAt(file, 13702) / 2) * wordAt(file, 13704);
  const uint64_t tables = 26ULL * wordAt(file, 58) + 84ULL * wordAt(file, 60);
  return file.size() >= 16681 + grid + tables;
}

// The list as the rewrite reads it: its text ends at the end-of-text byte,
// CR LF is one line end, and it comes in pieces of a line, at most 479
// characters each.
std::vector<std::string> piecesOf(const std::string& list) {
  std::string text;
  const size_t end = std::min(list.find('\x1A'), list.size());
  for (size_t i = 0; i < end; ++i) {
    if (list[i] == '\r' && i + 1 < end && list[i + 1] == '\n') continue;
    text += list[i];
  }
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    while (length < 479 && at + length < text.size()) {
      if (text[at + length++] == '\n') break;
    }
    pieces.push_back(text.substr(at, length));
    at += length;
  }
  return pieces;
}

bool beginsWith(const std::string& piece, const std::string& text) {
  return piece.compare(0, text.size(), text) == 0;
}

// A list whose numbers the rewrite would leave as they are: the heap-size
// line after the heap marker, and where a label marker follows, the label
// count after it.
bool completeList(const std::string& list) {
  const std::vector<std::string> pieces = piecesOf(list);
  size_t i = 0;
  while (i < pieces.size() && pieces[i] != "@STRINGHEAP\n") ++i;
  if (i + 1 >= pieces.size() || !beginsWith(pieces[i + 1], "16368")) return false;
  for (i += 2; i < pieces.size(); ++i) {
    if (pieces[i] == "@LABELS\n") return i + 1 < pieces.size() && beginsWith(pieces[i + 1], "606");
  }
  return true;
}

// ---- Building the state ----

void flip(FuzzInput& in, std::string* bytes, size_t from) {
  if (bytes->size() <= from) return;
  const size_t at = from + in.triple() % (bytes->size() - from);
  (*bytes)[at] = static_cast<char>((*bytes)[at] ^ (in.byte() | 1));
}

ScenarioFixture readFixture(FuzzInput& in) {
  ScenarioFixture f;
  f.tableACount = in.byte() % 4;
  f.tableBCount = in.byte() % 3;
  f.widthWord = in.byte() % 10;
  f.heightWord = in.byte() % 4;
  f.variableLength = in.word() % 700;
  f.seed = in.byte() + 1u;
  return f;
}

// Where the record tables of a scenario begin: a near copy that differs
// only from there on shares everything before them with the original.
size_t tablesOf(const std::string& scenario) {
  const std::optional<ReferenceLayout> layout = referenceLayout(scenario);
  if (!layout) return 0;
  return static_cast<size_t>(layout->fileSize - 32 * layout->tableACount -
                             88 * layout->tableBCount - 1939);
}

struct Originals {
  std::string original;
  std::string other;
};

Originals readScenarios(FuzzInput& in) {
  const ScenarioFixture fixture = readFixture(in);
  Originals o;
  o.original = makeScenario(fixture);
  for (int flips = in.byte() % 3; flips > 0; --flips) flip(in, &o.original, 0);
  switch (in.byte() % 3) {
    case 0:
      o.other = makeScenario(readFixture(in));
      break;
    case 1: {
      o.other = o.original;
      const size_t from = in.byte() % 2 == 0 ? tablesOf(o.original) : 0;
      for (int flips = 1 + in.byte() % 3; flips > 0; --flips) flip(in, &o.other, from);
      break;
    }
    default: {
      ScenarioFixture another = fixture;
      another.seed += 1;
      o.other = makeScenario(another);
      break;
    }
  }
  return o;
}

// A label list: a first line, the markers and their lines where the input
// wants them, lines of the input's bytes between them, CR LF or LF alone.
std::string buildList(FuzzInput& in) {
  const uint8_t shape = in.byte();
  const std::string end = shape & 1 ? "\r\n" : "\n";
  auto raw = [&] { return in.bytes(in.byte() % 24); };
  std::string list = "Label list" + raw() + end;
  if (shape & 2) list += raw() + end;
  if (shape & 4) list += "@STRINGHEAP" + end + std::to_string(in.word() * 37u) + end;
  if (shape & 8) list += raw() + end;
  if (shape & 16) list += "@LABELS" + end + std::to_string(in.byte()) + end;
  if (shape & 32) list += raw() + end;
  if (shape & 64) list += "Rename Default Values" + end;
  if (shape & 128) list += raw();
  return list;
}

Originals readLists(FuzzInput& in) {
  Originals o;
  o.original = buildList(in);
  switch (in.byte() % 3) {
    case 0:
      o.other = buildList(in);
      break;
    case 1:
      o.other = o.original;
      flip(in, &o.other, 0);
      break;
    default: {
      const size_t cut = in.triple() % (o.original.size() + 1);
      o.other = o.original.substr(0, cut) + in.bytes(in.byte() % 16);
      break;
    }
  }
  return o;
}

// The choices of the state, all read before the random bytes, which take
// the rest of the input.
struct Choices {
  uint8_t input, working, folder, fault, flip;
  uint32_t tear, prefix, flipAt, otherTear, junk, failsAt;
};

Choices readChoices(FuzzInput& in) {
  Choices c{};
  c.input = in.byte();
  c.tear = in.triple();
  c.working = in.byte();
  c.prefix = in.triple();
  c.flipAt = in.triple();
  c.flip = in.byte() | 1;
  c.folder = in.byte();
  c.otherTear = in.triple();
  c.junk = in.triple();
  c.fault = in.byte();
  c.failsAt = in.triple();
  return c;
}

size_t within(uint32_t choice, size_t n) { return choice % (n + 1); }

// What an older version's copy back of `copy` over `over` left when it was
// cut off after `k` bytes.
std::string copiedBack(const Format& format, const std::string& copy, const std::string& over,
                       size_t k) {
  return format.copiedFromEmpty ? copy.substr(0, k) : torn(copy, over, k);
}

std::string chooseInput(const Format& format, const Originals& o, const Choices& c,
                        const std::string& converted, const std::string& otherConverted) {
  switch (c.input % 5) {
    case 0:
      return o.original;
    case 1:
      return converted;
    case 2:
      return o.other;
    case 3:
      return copiedBack(format, converted, o.original, within(c.tear, converted.size()));
    default:
      return otherConverted;
  }
}

std::string chooseWorking(const Choices& c, const std::string& input, const std::string& converted,
                          const std::string& otherConverted, const std::string& random) {
  switch (c.working % 8) {
    case 0:
      return converted;
    case 1:
      return converted.substr(0, within(c.prefix, converted.size()));
    case 2:
      return otherConverted;
    case 3:
      return otherConverted.substr(0, within(c.prefix, otherConverted.size()));
    case 4:
      return random;
    case 5: {
      // A working file whose last writes a power cut lost.
      std::string lost = converted.substr(0, within(c.prefix, converted.size()));
      lost.resize(converted.size(), '\0');
      return lost;
    }
    case 6: {
      std::string flipped = converted;
      if (!flipped.empty()) {
        char& b = flipped[c.flipAt % flipped.size()];
        b = static_cast<char>(b ^ c.flip);
      }
      return flipped;
    }
    default:
      return input;
  }
}

std::vector<Named> chooseOthers(const Format& format, const Originals& o, const Choices& c,
                                const std::string& converted, const std::string& otherConverted,
                                const std::string& random) {
  const std::string ext = format.extension;
  std::vector<Named> others;
  if (c.folder & 1) others.push_back({"war2" + ext, o.other, {}, ""});
  if (c.folder & 2) others.push_back({"copy" + ext, o.original, {}, ""});
  if (c.folder & 4) others.push_back({"converted" + ext, converted, {}, ""});
  if (c.folder & 8) others.push_back({"war2 converted" + ext, otherConverted, {}, ""});
  if (c.folder & 16) {
    const size_t k = within(c.otherTear, otherConverted.size());
    others.push_back({"war2 torn" + ext, copiedBack(format, otherConverted, o.other, k),
                      otherConverted, o.other});
  }
  if (c.folder & 32) others.push_back({"junk" + ext, random.substr(0, c.junk % 20000), {}, ""});
  return others;
}

State buildState(const Format& format, const Originals& o, const Choices& c,
                 const std::string& random, bool consultsOthers) {
  const std::optional<std::string> conversion = format.convert(o.original);
  const std::optional<std::string> otherConversion = format.convert(o.other);
  const std::string& converted = conversion ? *conversion : random;
  const std::string& otherConverted = otherConversion ? *otherConversion : random;

  State s;
  s.input = chooseInput(format, o, c, converted, otherConverted);
  s.working = chooseWorking(c, s.input, converted, otherConverted, random);
  s.inputTorn = c.input % 5 == 3 && conversion && s.input != o.original && s.input != converted &&
                s.working == converted;
  // The label list's job looks at no other file: a folder has one list.
  if (consultsOthers) {
    s.others = chooseOthers(format, o, c, converted, otherConverted, random);
    s.unlisted = (c.folder & 64) != 0;
  }
  const int fault = c.fault % 10;
  s.failingFile = fault < 5 ? 0 : fault - 4;
  s.failsAt = c.failsAt;
  return s;
}

// ---- The check ----

// How many first bytes two files share.
size_t common(const std::string& a, const std::string& b) {
  const size_t both = std::min(a.size(), b.size());
  size_t same = 0;
  while (same < both && a[same] == b[same]) ++same;
  return same;
}

// Whether `working` is what a write of `conversion` leaves, whole or cut
// off: all of it; a beginning of it; a beginning, then only zero bytes
// (the file's length given before its bytes); or all of its length with
// its first 4 KiB and other bytes further on (blocks a power cut kept only
// in part). Anything of these holds nothing the input cannot give again.
bool writtenFrom(const std::string& working, const std::string& conversion) {
  const size_t same = common(working, conversion);
  if (same == working.size()) return working.size() <= conversion.size();
  if (working.find_first_not_of('\0', same) == std::string::npos) return true;
  return working.size() == conversion.size() && same >= std::min<size_t>(4096, working.size());
}

// Whether `working` is what a cut write of `conversion` leaves only by its
// length and first block: no beginning of it, with or without zeros.
bool tornInPlace(const std::string& working, const std::string& conversion) {
  const size_t same = common(working, conversion);
  return same < working.size() && working.find_first_not_of('\0', same) != std::string::npos &&
         working.size() == conversion.size() && same >= std::min<size_t>(4096, working.size());
}

// Whether the working file is the true conversion of `file`, or what a cut
// write of it leaves.
bool begunBy(const Format& format, const std::string& file, const std::string& working) {
  const std::optional<std::string> conversion = format.convert(file);
  return conversion && writtenFrom(working, *conversion);
}

// Whether `other` holds an older version's copy back of the working file,
// cut off where it had changed the file: the working file is then its only
// complete copy.
bool tornBy(const Named& other, const std::string& working) {
  return other.tornBy && *other.tornBy == working && other.bytes != working &&
         other.bytes != other.before;
}

// The bytes of the file whose reads fail, if it is there.
const std::string* failingBytes(const State& s) {
  if (s.failingFile == 1) return &s.input;
  if (s.failingFile == 2) return &s.working;
  const size_t other = static_cast<size_t>(s.failingFile) - 3;
  if (s.failingFile >= 3 && other < s.others.size()) return &s.others[other].bytes;
  return nullptr;
}

void checkUnproven(const Format& format, const State& s, const Leftover& found, bool workingFails) {
  // What only its length and first block tie to the input may stay
  // unproven: another file may have as much claim to it.
  const std::optional<std::string> conversion = format.convert(s.input);
  const bool tornOnly = conversion && tornInPlace(s.working, *conversion);
  require(!begunBy(format, s.input, s.working) || tornOnly);
  require(found.equalsInput == (s.input == s.working));
  if (!workingFails) require(found.complete == format.complete(s.working));
  if (found.belongsTo.empty()) return;
  require(!s.unlisted);
  std::vector<std::string> owners;
  for (const Named& other : s.others) {
    // Or, for such a file, one that begins as it does: a copy of it begun.
    const bool alike = tornOnly && common(other.bytes, s.working) >= 11;
    if (begunBy(format, other.bytes, s.working) || alike) owners.push_back(other.name);
  }
  require(owners.size() == 1 && owners.front() == found.belongsTo);
}

void check(const Format& format, const State& s) {
  // A read fails only below the file's end.
  const std::string* failing = failingBytes(s);
  const uint64_t failsAt = failing != nullptr ? within(s.failsAt, failing->size()) : 0;
  const bool anyFault = failing != nullptr && failsAt < failing->size();
  auto faultOf = [&](int file) -> std::optional<uint64_t> {
    if (s.failingFile != file || failing == nullptr) return std::nullopt;
    return failsAt;
  };
  StringReadable input(s.input, faultOf(1));
  StringReadable working(s.working, faultOf(2));
  const OtherFiles others = [&]() -> std::optional<std::vector<OtherFile>> {
    if (s.unlisted) return std::nullopt;
    std::vector<OtherFile> files;
    for (size_t i = 0; i < s.others.size(); ++i) {
      files.push_back({s.others[i].name, std::make_unique<StringReadable>(
                                             s.others[i].bytes, faultOf(static_cast<int>(i) + 3))});
    }
    return files;
  };
  const Leftover found = judgeLeftover(*format.worker, input, working, others);

  switch (found.kind) {
    case LeftoverKind::kBeginning: {
      const std::optional<std::string> conversion = format.convert(s.input);
      require(conversion && s.working != *conversion && writtenFrom(s.working, *conversion));
      // Its length and first block alone: then no other file of the folder
      // may have it.
      if (tornInPlace(s.working, *conversion)) {
        require(!s.unlisted);
        for (const Named& other : s.others) require(!begunBy(format, other.bytes, s.working));
      }
      // Removed, it would be lost to the files an older version's copy
      // back left it the only whole copy of.
      require(!s.inputTorn);
      for (const Named& other : s.others) require(!tornBy(other, s.working));
      break;
    }
    case LeftoverKind::kComplete: {
      const std::optional<std::string> conversion = format.convert(s.input);
      require(conversion && *conversion == s.working);
      break;
    }
    case LeftoverKind::kReplaced:
      require(s.input == s.working && format.complete(s.working));
      break;
    case LeftoverKind::kUnproven:
      checkUnproven(format, s, found, s.failingFile == 2 && anyFault);
      break;
    case LeftoverKind::kReadFailed:
      require(anyFault);
      break;
  }
  // An unseen folder is said of a complete working file the input does not
  // prove, and only of one.
  require(found.folderUnseen == (s.unlisted && found.kind == LeftoverKind::kUnproven &&
                                 found.belongsTo.empty() && found.complete));
}

void run(const uint8_t* data, size_t size) {
  static const std::unique_ptr<Worker> scenarioWorker = makeScenarioWorker();
  static const std::unique_ptr<Worker> labelWorker = makeLabelWorker();
  static const Format kScenario{scenarioWorker.get(), convertScenario, completeScenario, ".scn",
                                false};
  static const Format kList{labelWorker.get(), rewriteList, completeList, ".txt", true};

  FuzzInput in(data, size);
  const bool list = (in.byte() & 1) != 0;
  const Format& format = list ? kList : kScenario;
  const Originals originals = list ? readLists(in) : readScenarios(in);
  const Choices choices = readChoices(in);
  const std::string random = in.bytes(20000);
  check(format, buildState(format, originals, choices, random, !list));
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brennick::run(data, size);
  return 0;
}
