// The decision on a working file that an earlier run left (io/leftover.h),
// with the real scenario and label workers, over the states a cut-off run
// can leave behind: built from the true conversion of a fixture the input
// chooses, with the input or the working file torn at chosen points, the
// working file paired with another scenario's, bytes flipped, an original
// kept beside the input or not, and other files in the folder. The
// protocol acts on what the decision says, so the target aborts unless
//   kReplaced       the input is the working file;
//   kBeforeReplace  the working file is a prefix of the input's own true
//                   conversion, so removing it loses nothing;
//   kTornReplace    the working file is the true conversion of what the
//                   input was before the replace began, so copying it over
//                   the input finishes that replace;
// and, for both of the last two, no other file of the folder was torn by
// the working file, which would then be that file's only complete copy;
// and a file named as the owner is one of the folder's that the working
// file is a copy of, new contents of, or a replace cut off by, and never
// one it tore when it tore the input too; and a failed read is told only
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
//   choices     (see readChoices) the input file: the original, a replace
//               cut off after k bytes, the whole conversion, blocks of both
//               (a power cut), or the other; the working file: the
//               conversion, a prefix of it, the other's or a prefix of it,
//               random bytes, a prefix followed by zeros (beside a torn
//               input, only the conversion that tore it); what is kept
//               beside the input: nothing, the original, it with a flipped
//               byte, a prefix of it, the other; for a scenario, a mask
//               over the folder's other files: the other, a replace of it
//               cut off, a copy of the original, a replace of that cut off,
//               both conversions; a file whose reads fail from an offset on
//   random      the rest, as a working file or as what stands for a
//               conversion that does not exist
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

// A file of the folder, and for a replace cut off on the way, the working
// file that was being copied and what the file was before.
struct Named {
  std::string name;
  std::string bytes;
  std::optional<std::string> tornBy;
  std::optional<std::string> before;
};

struct State {
  std::string input;
  std::string inputOriginal;  // what the input was before any replace
  bool inputTorn = false;     // by the working file, front to back
  std::string working;
  std::optional<std::string> kept;
  std::vector<Named> others;
  bool unlisted = false;  // the folder cannot be listed: the decision sees no other
  int failingFile = 0;    // 0 none, 1 input, 2 working, 3 kept, 4 the first other
  uint64_t failsAt = 0;
};

// The two formats, each with its true conversion.
struct Format {
  LeftoverJudge* judge;
  std::optional<std::string> (*convert)(const std::string& file);
  const char* extension;
  // The replace empties the input first (the label list): one cut off
  // leaves a beginning of the copy and nothing of the input.
  bool replacesFromEmpty;
};

std::optional<std::string> convertScenario(const std::string& file) {
  return referenceConvert(file);
}

std::optional<std::string> rewriteList(const std::string& file) {
  return referenceRewrite(file).disk;
}

// ---- Building the state ----

// What a replace cut off after `k` bytes leaves, as the format replaces.
std::string tornAs(const Format& format, const std::string& copy, const std::string& over,
                   size_t k) {
  return format.replacesFromEmpty ? copy.substr(0, k) : torn(copy, over, k);
}

// What a power cut in the middle of a replace may leave: some 512-byte
// blocks of the copy, the rest of the file as it was; the file cut to the
// copy's size or not.
std::string mixed(const std::string& copy, const std::string& over, uint32_t blocks, bool cut) {
  const size_t size = cut ? copy.size() : std::max(copy.size(), over.size());
  std::string out(size, '\0');
  for (size_t at = 0; at < size; ++at) {
    const bool fromCopy = (blocks >> ((at / 512) % 32)) & 1;
    if (fromCopy && at < copy.size()) {
      out[at] = copy[at];
    } else if (at < over.size()) {
      out[at] = over[at];
    }
  }
  return out;
}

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
  uint8_t input, working, kept, folder, fault;
  uint32_t tear, blocks, cut, prefix, keptFlipAt, keptCut, otherTear, copyTear, failsAt;
  uint8_t keptFlip;
};

Choices readChoices(FuzzInput& in) {
  Choices c{};
  c.input = in.byte();
  c.tear = in.triple();
  c.blocks = in.triple();
  c.cut = in.byte();
  c.working = in.byte();
  c.prefix = in.triple();
  c.kept = in.byte();
  c.keptFlipAt = in.triple();
  c.keptFlip = in.byte() | 1;
  c.keptCut = in.triple();
  c.folder = in.byte();
  c.otherTear = in.triple();
  c.copyTear = in.triple();
  c.fault = in.byte();
  c.failsAt = in.triple();
  return c;
}

size_t within(uint32_t choice, size_t n) { return choice % (n + 1); }

State buildState(const Format& format, const Originals& o, const Choices& c,
                 const std::string& random, bool consultsOthers) {
  const std::optional<std::string> conversion = format.convert(o.original);
  const std::optional<std::string> otherConversion = format.convert(o.other);
  const std::string& converted = conversion ? *conversion : random;
  const std::string& otherConverted = otherConversion ? *otherConversion : random;

  State s;
  s.inputOriginal = o.original;
  switch (c.input % 5) {
    case 0:
      s.input = o.original;
      break;
    case 1:
      s.input = tornAs(format, converted, o.original, within(c.tear, converted.size()));
      s.inputTorn = conversion && s.input != o.original && s.input != converted;
      break;
    case 2:
      s.input = converted;
      break;
    case 3:
      // Torn too, but in no order that proves it.
      s.input = mixed(converted, o.original, c.blocks, c.cut & 1);
      break;
    default:
      s.input = o.other;
      s.inputOriginal = o.other;
      break;
  }
  // A replace begins only once its working file is complete: an input that
  // a replace tore (cases 1 and 3) lies beside the copy it was torn by.
  const bool tornInput = c.input % 5 == 1 || c.input % 5 == 3;
  switch (tornInput ? 0 : c.working % 6) {
    case 0:
      s.working = converted;
      break;
    case 1:
      s.working = converted.substr(0, within(c.prefix, converted.size()));
      break;
    case 2:
      s.working = otherConverted;
      break;
    case 3:
      s.working = otherConverted.substr(0, within(c.prefix, otherConverted.size()));
      break;
    case 4:
      s.working = random;
      break;
    default:
      // A working file whose last writes a power cut lost.
      s.working = converted.substr(0, within(c.prefix, converted.size()));
      s.working.resize(converted.size(), '\0');
      break;
  }
  switch (c.kept % 5) {
    case 0:
      break;
    case 1:
      s.kept = o.original;
      break;
    case 2:
      s.kept = o.original;
      if (!s.kept->empty()) {
        char& b = (*s.kept)[c.keptFlipAt % s.kept->size()];
        b = static_cast<char>(b ^ c.keptFlip);
      }
      break;
    case 3:
      s.kept = o.original.substr(0, within(c.keptCut, o.original.size()));
      break;
    default:
      s.kept = o.other;
      break;
  }
  // The label list's job looks at no other file: a folder has one list.
  if (consultsOthers) {
    const std::string ext = format.extension;
    if (c.folder & 1) s.others.push_back({"war2" + ext, o.other, {}, {}});
    if (c.folder & 2) {
      s.others.push_back({"war2 torn" + ext,
                          torn(otherConverted, o.other, within(c.otherTear, otherConverted.size())),
                          otherConverted, o.other});
    }
    if (c.folder & 4) s.others.push_back({"copy" + ext, o.original, {}, {}});
    if (c.folder & 8) {
      s.others.push_back({"copy torn" + ext,
                          torn(converted, o.original, within(c.copyTear, converted.size())),
                          converted, o.original});
    }
    if (c.folder & 16) s.others.push_back({"converted" + ext, converted, {}, {}});
    if (c.folder & 32) s.others.push_back({"converted2" + ext, otherConverted, {}, {}});
    s.unlisted = (c.folder & 64) != 0;
  }
  s.failingFile = c.fault % 8 < 4 ? 0 : c.fault % 8 - 3;
  s.failsAt = c.failsAt;
  return s;
}

// ---- The check ----

bool isPrefix(const std::string& prefix, const std::string& of) {
  return prefix.size() <= of.size() && of.compare(0, prefix.size(), prefix) == 0;
}

// Whether `other` is a replace by `working` cut off on the way: neither
// the file it was before nor the whole copy, cut to size.
bool tornByWorking(const Named& other, const std::string& working) {
  return other.tornBy && *other.tornBy == working && other.bytes != working &&
         other.bytes != *other.before;
}

// The bytes of the file whose reads fail, if it is there.
const std::string* failingBytes(const State& s) {
  switch (s.failingFile) {
    case 1:
      return &s.input;
    case 2:
      return &s.working;
    case 3:
      return s.kept ? &*s.kept : nullptr;
    case 4:
      return s.others.empty() ? nullptr : &s.others[0].bytes;
    default:
      return nullptr;
  }
}

void check(const Format& format, const State& s) {
  auto failsAt = [&](int file) -> std::optional<uint64_t> {
    if (s.failingFile != file) return std::nullopt;
    return s.failsAt;
  };
  StringReadable input(s.input, failsAt(1));
  StringReadable working(s.working, failsAt(2));
  std::optional<StringReadable> kept;
  if (s.kept) kept.emplace(*s.kept, failsAt(3));
  const OtherFiles others = [&]() -> std::optional<std::vector<OtherFile>> {
    if (s.unlisted) return std::nullopt;
    std::vector<OtherFile> files;
    for (size_t i = 0; i < s.others.size(); ++i) {
      const std::optional<uint64_t> fails = i == 0 ? failsAt(4) : std::nullopt;
      files.push_back(
          {s.others[i].name, std::make_unique<StringReadable>(s.others[i].bytes, fails)});
    }
    return files;
  };
  const Leftover found =
      judgeLeftover(*format.judge, input, working, kept ? &*kept : nullptr, others);

  const std::string* failing = failingBytes(s);
  // A read fails only below the file's end.
  const bool anyFault = failing != nullptr && s.failsAt < failing->size();
  switch (found.kind) {
    case LeftoverKind::kReplaced:
      require(s.input == s.working);
      break;
    case LeftoverKind::kBeforeReplace: {
      const std::optional<std::string> conversion = format.convert(s.input);
      require(conversion && isPrefix(s.working, *conversion));
      break;
    }
    case LeftoverKind::kTornReplace: {
      // A beginning of the working file loses nothing to it; any other
      // input must be one the working file is the true conversion of.
      if (format.replacesFromEmpty) {
        require(s.input.size() < s.working.size() && isPrefix(s.input, s.working));
        break;
      }
      const std::optional<std::string> conversion = format.convert(s.inputOriginal);
      require(conversion && *conversion == s.working);
      break;
    }
    case LeftoverKind::kUnproven: {
      if (found.belongsTo.empty()) break;
      const Named* owner = nullptr;
      for (const Named& other : s.others) {
        if (other.name == found.belongsTo) owner = &other;
      }
      require(owner != nullptr);
      const std::optional<std::string> conversion = format.convert(owner->bytes);
      require(owner->bytes == s.working || (conversion && isPrefix(s.working, *conversion)) ||
              tornByWorking(*owner, s.working));
      // A working file that tore the input too is not the other file's
      // alone: a run on either would send the user to the other.
      require(!s.inputTorn || !tornByWorking(*owner, s.working));
      break;
    }
    case LeftoverKind::kReadFailed:
      require(anyFault);
      break;
  }
  // Where the folder is seen, a working file that another file needs is
  // never taken for the input's. Unseen, what the input proves goes on: the
  // checks above show the working file is the input's new contents.
  if ((found.kind == LeftoverKind::kBeforeReplace || found.kind == LeftoverKind::kTornReplace) &&
      !s.unlisted) {
    for (const Named& other : s.others) require(!tornByWorking(other, s.working));
  }
  // An unseen folder is said only of a complete working file it could not
  // prove.
  require(!found.folderUnseen || (s.unlisted && found.kind == LeftoverKind::kUnproven &&
                                  found.belongsTo.empty() && found.complete));
}

void run(const uint8_t* data, size_t size) {
  static const std::unique_ptr<Worker> scenarioWorker = makeScenarioWorker();
  static const std::unique_ptr<Worker> labelWorker = makeLabelWorker();
  static const Format kScenario{scenarioWorker.get(), convertScenario, ".scn", false};
  static const Format kList{labelWorker.get(), rewriteList, ".txt", true};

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
