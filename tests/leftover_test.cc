// What a working file left by an earlier run is: the byte comparisons it is
// told by, the scenario layouts, the list's states, and the decision.
#include "io/leftover.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "driver/scenario_phase.h"
#include "fixtures.h"
#include "io/comparison.h"
#include "io/folder_names.h"
#include "labels/converted_list.h"
#include "labels/label_phase.h"
#include "memory_disk.h"
#include "memory_files.h"
#include "reference_conversion.h"
#include "reference_rewrite.h"
#include "scenario/scenario_check.h"

namespace brennick {
namespace {

// ---- Files and states ----

std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(~bytes[at]);
  return bytes;
}

// The offset of the first record table in a source: every byte before it
// keeps its offset in the conversion.
size_t firstTable(const std::string& source) {
  const ReferenceLayout layout = *referenceLayout(source);
  return static_cast<size_t>(layout.fileSize - 32 * layout.tableACount - 88 * layout.tableBCount -
                             1939);
}

const std::string kSource = smallScenario(1);
const std::string kTarget = *referenceConvert(kSource);
const size_t kFirstTable = firstTable(kSource);
// Another scenario of the same layout.
const std::string kOtherSource = smallScenario(2);
const std::string kOtherTarget = *referenceConvert(kOtherSource);

const std::string kList =
    "Label list\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n123\r\nL1 0 0\r\n"
    "Rename Default Values\r\nbehind the end\r\n";
const std::string kRewritten = referenceRewrite(kList).disk;
const std::string kOtherList =
    "Other\r\nnotes\r\n@STRINGHEAP\r\n54321\r\nheap\r\n@LABELS\r\n321\r\n";
const std::string kOtherRewritten = referenceRewrite(kOtherList).disk;

// ---- ComparingFile, firstDifference, sameFrom ----

struct Write {
  uint64_t offset;
  std::string bytes;
};

TEST(ComparisonTest, AComparingFileHoldsEveryWriteAgainstTheFile) {
  const std::string expected = "abcdefgh";
  const struct {
    const char* name;
    std::string file;
    std::optional<uint64_t> readFailsAt;
    std::vector<Write> writes;
    Match result;
    size_t refusedFrom;  // the first write that answers false
  } cases[] = {
      {"equal", expected, {}, {{0, "abc"}, {3, "defgh"}}, Match::kEqual, 2},
      {"nothing written to an empty file", "", {}, {}, Match::kEqual, 0},
      {"the file is the beginning", "abc", {}, {{0, "ab"}, {2, "cdef"}}, Match::kPrefix, 2},
      {"an empty file is the beginning", "", {}, {{0, "ab"}}, Match::kPrefix, 1},
      {"the file goes on", expected, {}, {{0, "abc"}}, Match::kDiffers, 1},
      // Past a difference the writes go on, so that their length counts.
      {"a byte differs", expected, {}, {{0, "abc"}, {3, "dXf"}, {6, "gh"}}, Match::kDiffers, 3},
      {"zeros behind the beginning",
       std::string("abc\0\0\0\0\0", 8),
       {},
       {{0, "abc"}, {3, "defgh"}},
       Match::kPrefixThenZeros,
       2},
      {"a write skips", expected, {}, {{0, "abc"}, {4, "efgh"}}, Match::kDiffers, 1},
      {"a write goes back", expected, {}, {{0, "abc"}, {1, "bcdefgh"}}, Match::kDiffers, 1},
      {"the file cannot be read", expected, 4, {{0, "abc"}, {3, "defgh"}}, Match::kReadFailed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable file(c.file, c.readFailsAt);
    ComparingFile comparing(file);
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const Write& w = c.writes[i];
      EXPECT_EQ(comparing.writeAt(w.offset, w.bytes.data(), w.bytes.size()), i < c.refusedFrom)
          << "write " << i;
    }
    EXPECT_EQ(comparing.result(), c.result);
  }
}

// A write that a power cut kept only in part, where the file had its
// length already: its first block and its length, other bytes further on.
TEST(ComparisonTest, ATornWriteHoldsTheFirstBlockAndTheLength) {
  const std::string contents = pattern(kHeadAgreement + 1000, 4);
  const struct {
    const char* name;
    std::string file;
    Match result;
  } cases[] = {
      {"a block further on holds old bytes", withByte(contents, kHeadAgreement + 500, 'x'),
       Match::kTornInPlace},
      {"the first block differs", withByte(contents, 100, 'x'), Match::kDiffers},
      {"a byte differs and the length too", withByte(contents, kHeadAgreement + 500, 'x') + "x",
       Match::kDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable file(c.file);
    ComparingFile comparing(file);
    comparing.writeAt(0, contents.data(), contents.size());
    EXPECT_EQ(comparing.result(), c.result);
  }
}

TEST(ComparisonTest, AComparingFileStandsBehindAnOutputStream) {
  const std::string expected = pattern(100000, 3);
  const struct {
    const char* name;
    std::string written;
    Match result;
  } cases[] = {
      {"equal", expected, Match::kEqual},
      {"longer", expected + "more", Match::kPrefix},
      {"shorter", expected.substr(0, 99999), Match::kDiffers},
      // Of the file's length, with its first block: a torn write.
      {"one byte differs far in", flipped(expected, 70000), Match::kTornInPlace},
      {"one byte differs in the first block", flipped(expected, 100), Match::kDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable file(expected);
    ComparingFile comparing(file);
    OutputStream out(comparing, 4096);
    out.write(c.written.data(), c.written.size());
    out.close();
    EXPECT_EQ(comparing.result(), c.result);
  }
}

// The digest that stands for a watch: any change of a byte, of the length
// or of the order of the blocks gives another; a failed read gives none.
// It reads to the size the facts gave and no further: the facts tell a
// file that grew.
TEST(ComparisonTest, TheContentDigestTellsEveryChange) {
  const std::string bytes = pattern(100003, 5);
  std::string swapped = bytes;
  std::swap_ranges(swapped.begin(), swapped.begin() + 32, swapped.begin() + 32);
  const auto digestOf = [](const std::string& of) {
    StringReadable file(of);
    return contentDigest(file, of.size());
  };
  // 100,003 bytes: whole pieces, whole blocks and three bytes past them.
  const std::string others[] = {
      flipped(bytes, 0),
      flipped(bytes, 40000),
      flipped(bytes, bytes.size() - 1),
      bytes + std::string(1, '\0'),
      bytes.substr(0, bytes.size() - 1),
      swapped,
  };
  const std::optional<uint64_t> digest = digestOf(bytes);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digestOf(bytes), digest);
  for (const std::string& other : others) EXPECT_NE(digestOf(other), digest);
  // Each byte of a block, so that every lane is shown to read its own word.
  for (size_t at = 64000; at < 64000 + 32; ++at) {
    SCOPED_TRACE(at);
    EXPECT_NE(digestOf(flipped(bytes, at)), digest);
  }
  // A file that ends before the size given is digested as far as it goes.
  const std::string shorter = bytes.substr(0, 50000);
  StringReadable ended(shorter);
  EXPECT_EQ(contentDigest(ended, bytes.size()), digestOf(shorter));
  // Nothing past it is read (a read there fails).
  const std::string longer = bytes + "tail";
  StringReadable grown(longer, bytes.size());
  EXPECT_EQ(contentDigest(grown, bytes.size()), digest);
  StringReadable failing(bytes, 70000);
  EXPECT_EQ(contentDigest(failing, bytes.size()), std::nullopt);
  EXPECT_TRUE(digestOf(std::string()).has_value());
}

TEST(ComparisonTest, FirstDifferenceAndSameFrom) {
  const std::string a = pattern(600000, 4);  // more than one chunk of the comparison
  const struct {
    const char* name;
    std::string b;
    std::optional<uint64_t> bFailsAt;
    uint64_t from;
    uint64_t end;
    std::optional<uint64_t> difference;
    std::optional<bool> sameFromThere;
  } cases[] = {
      {"equal", a, {}, 0, a.size(), a.size(), true},
      {"equal up to an end before theirs", flipped(a, 500000), {}, 0, 400000, 400000, false},
      {"differ at the start", flipped(a, 0), {}, 0, a.size(), 0, false},
      {"differ in the second chunk", flipped(a, 300000), {}, 0, a.size(), 300000, false},
      {"differ before the start", flipped(a, 10), {}, 11, a.size(), a.size(), true},
      {"differ at the start given", flipped(a, 10), {}, 10, a.size(), 10, false},
      {"the other is shorter", a.substr(0, 5000), {}, 0, a.size(), 5000, false},
      {"a read fails", a, 300000, 0, a.size(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable left(a);
    StringReadable right(c.b, c.bFailsAt);
    EXPECT_EQ(firstDifference(left, right, c.from, c.end), c.difference);
    EXPECT_EQ(sameFrom(left, right, c.from), c.sameFromThere);
  }
}

// ---- The scenario layouts ----

TEST(ScenarioCheckTest, LayoutsOfASourceAndItsConversion) {
  const struct {
    const char* name;
    ScenarioFixture fixture;
  } cases[] = {
      {"small", smallFixture()},
      {"empty", scenarioFixture(0, 0, 0, 0, 0)},
      {"width word 201", scenarioFixture(3, 2, 201, 3, 100, 5)},
      {"full tables", scenarioFixture(65535, 65535, 10, 10, 7, 6)},
      {"version word 300",
       [] {
         ScenarioFixture f = scenarioFixture(2, 1, 4, 4, 10, 7);
         f.versionWord = 300;
         return f;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = makeScenario(c.fixture);
    const std::string target = *referenceConvert(source);
    StringReadable sourceFile(source);
    StringReadable targetFile(target);
    ScenarioLayout sourceLayout;
    ScenarioLayout targetLayout;
    ASSERT_EQ(readLayout(sourceFile, &sourceLayout), LayoutRead::kRead);
    ASSERT_EQ(readLayout(targetFile, &targetLayout), LayoutRead::kRead);

    EXPECT_TRUE(sourceLayout.isSource());
    EXPECT_FALSE(sourceLayout.isTarget());
    EXPECT_TRUE(targetLayout.isTarget());
    EXPECT_FALSE(targetLayout.isSource());
    EXPECT_EQ(sourceLayout.tableACount, c.fixture.tableACount);
    EXPECT_EQ(sourceLayout.tableBCount, c.fixture.tableBCount);
    EXPECT_EQ(sourceLayout.size, source.size());
    EXPECT_EQ(targetLayout.size, target.size());
    EXPECT_EQ(targetLayout.gridSize(), 13u * (c.fixture.widthWord / 2) * c.fixture.heightWord);
    // Both keep every byte up to the first table, but the version word.
    EXPECT_EQ(firstDifference(sourceFile, targetFile, 12, firstTable(source)), firstTable(source));
  }
}

TEST(ScenarioCheckTest, FilesThatAreNeitherSourceNorTarget) {
  const struct {
    const char* name;
    std::string file;
    std::optional<uint64_t> readFailsAt;
    LayoutRead read;
  } cases[] = {
      {"empty", "", {}, LayoutRead::kTooShort},
      {"ends inside the grid header", kSource.substr(0, 13705), {}, LayoutRead::kTooShort},
      {"a read fails", kSource, 60, LayoutRead::kFailed},
      {"a source one byte short",
       kSource.substr(0, kSource.size() - 300 - 1),
       {},
       LayoutRead::kRead},
      {"a target one byte short",
       kTarget.substr(0, kTarget.size() - 300 - 1),
       {},
       LayoutRead::kRead},
      {"version byte 40 with a high byte", withByte(kTarget, 11, 1), {}, LayoutRead::kRead},
      {"version byte 41", withByte(kSource, 10, 41), {}, LayoutRead::kRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable file(c.file, c.readFailsAt);
    ScenarioLayout layout;
    ASSERT_EQ(readLayout(file, &layout), c.read);
    if (c.read != LayoutRead::kRead) continue;
    EXPECT_FALSE(layout.isSource());
    EXPECT_FALSE(layout.isTarget());
  }
}

// ---- The states of a label list ----

// What a run makes of a list: rewritten only where it is plainly not
// converted.
TEST(ConvertedListTest, ListStates) {
  const struct {
    const char* name;
    std::string list;
    ListState state;
  } cases[] = {
      {"a list to rewrite", kList, ListState::kNotConverted},
      {"its rewrite", kRewritten, ListState::kBeginsAtHeap},
      {"converted numbers below a title", "Title\n@STRINGHEAP\n16368\n@LABELS\n606\n",
       ListState::kConverted},
      {"converted heap size, no label marker", "T\n@STRINGHEAP\n16368\nx\n", ListState::kConverted},
      {"converted heap size, old label count", "T\n@STRINGHEAP\n16368\n@LABELS\n123\n",
       ListState::kNotConverted},
      {"an edited rewrite", "@STRINGHEAP\n99999\n", ListState::kBeginsAtHeap},
      {"no heap marker", "Title\nHQ 1 2\nFord 7 8\n", ListState::kNoHeapSizeLine},
      {"a heap marker as the last line", "Title\n@STRINGHEAP\n", ListState::kNoHeapSizeLine},
      {"a heap marker without its line end", "Title\n@STRINGHEAP", ListState::kNoHeapSizeLine},
      {"empty", "", ListState::kNoHeapSizeLine},
      {"the end of text first", "\x1aTitle\n@STRINGHEAP\n12345\n", ListState::kNoHeapSizeLine},
      {"a heap-size line without a line end", "T\n@STRINGHEAP\n12345", ListState::kNotConverted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable file(c.list);
    TextReader reader(std::make_unique<InputStream>(file));
    EXPECT_EQ(examineList(reader), c.state);
  }
  StringReadable failing(kList, 5);
  TextReader reader(std::make_unique<InputStream>(failing));
  EXPECT_EQ(examineList(reader), std::nullopt);
}

// ---- The decision ----

struct Named {
  std::string name;
  std::string bytes;
};

// What the decision must say. (A constructor, not defaults in an
// aggregate: MinGW's GCC takes those for uninitialized in the tables.)
struct Expected {
  // NOLINTNEXTLINE(google-explicit-constructor): rows give the kind alone.
  Expected(LeftoverKind kindOf, std::string owner = "", bool whole = true, bool unseen = false)
      : kind(kindOf), belongsTo(std::move(owner)), complete(whole), folderUnseen(unseen) {}
  LeftoverKind kind;
  std::string belongsTo;
  bool complete;
  bool folderUnseen;
};

// A working file beside an input, and the folder's other files.
struct LeftoverCase {
  const char* name;
  std::string input;
  std::string working;
  Expected expected;
  std::vector<Named> others = {};
  bool unlisted = false;  // the folder cannot be listed
};

Leftover judge(Worker& worker, const LeftoverCase& c, bool* othersListed = nullptr) {
  StringReadable input(c.input);
  StringReadable working(c.working);
  const OtherFiles others = [&]() -> std::optional<std::vector<OtherFile>> {
    if (othersListed != nullptr) *othersListed = true;
    if (c.unlisted) return std::nullopt;
    std::vector<OtherFile> files;
    for (const Named& other : c.others) {
      files.push_back({other.name, std::make_unique<StringReadable>(other.bytes)});
    }
    return files;
  };
  return judgeLeftover(worker, input, working, others);
}

std::string kindName(LeftoverKind kind) {
  switch (kind) {
    case LeftoverKind::kBeginning:
      return "a beginning";
    case LeftoverKind::kComplete:
      return "complete";
    case LeftoverKind::kReplaced:
      return "replaced";
    case LeftoverKind::kUnproven:
      return "unproven";
    case LeftoverKind::kReadFailed:
      return "read failed";
  }
  return "?";
}

void expectCase(Worker& worker, const LeftoverCase& c) {
  SCOPED_TRACE(c.name);
  const Leftover found = judge(worker, c);
  EXPECT_EQ(kindName(found.kind), kindName(c.expected.kind));
  EXPECT_EQ(found.belongsTo, c.expected.belongsTo);
  EXPECT_EQ(found.complete, c.expected.complete);
  EXPECT_EQ(found.folderUnseen, c.expected.folderUnseen);
}

template <size_t N>
void expectCases(Worker& worker, const LeftoverCase (&cases)[N]) {
  for (const LeftoverCase& c : cases) expectCase(worker, c);
}

constexpr LeftoverKind kBeginning = LeftoverKind::kBeginning;
constexpr LeftoverKind kComplete = LeftoverKind::kComplete;
constexpr LeftoverKind kReplaced = LeftoverKind::kReplaced;
constexpr LeftoverKind kUnproven = LeftoverKind::kUnproven;

TEST(LeftoverTest, ScenarioCases) {
  // What an older version's copy back left when it was cut off.
  const std::string tornCopy = brennick::torn(kTarget, kSource, kFirstTable + 200);
  // A write of the conversion a power cut kept only in part.
  const std::string torn =
      withByte(kTarget, kTarget.size() - 10, static_cast<char>(kTarget[kTarget.size() - 10] ^ 1));
  const std::string random = pattern(kTarget.size(), 9);
  // A complete conversion of a scenario that is not in the folder.
  const std::string stranger = *referenceConvert(smallScenario(3));
  const std::vector<Named> other = {{"war2.scn", kOtherSource}, {"notes.txt", "notes"}};
  const std::vector<Named> twoOwners = {{"war2.scn", kOtherSource},
                                        {"war2 copy.scn", kOtherSource}};
  const Expected ofWar2 = {kUnproven, "war2.scn"};
  const Expected unseen = {kUnproven, "", true, true};
  const LeftoverCase cases[] = {
      {"a beginning of the conversion",
       kSource,
       kTarget.substr(0, kTarget.size() - 1),
       {kBeginning, "", false}},
      {"the whole conversion", kSource, kTarget, {kComplete}},
      // A write cut off where the file had its length before its bytes,
      // nothing of them written yet (FAT, exFAT).
      {"zeros of the conversion's length",
       kSource,
       std::string(kTarget.size(), '\0'),
       {kBeginning, "", false}},
      // Its length and first block, old bytes further on: a torn write,
      // unless another file of the folder may hold it as much.
      {"the conversion's length and first block", kSource, torn, {kBeginning, "", false}, other},
      {"the same beside a file begun as a copy of it",
       kSource,
       torn,
       {kUnproven, "war2 torn.scn"},
       {{"war2 torn.scn", torn.substr(0, 20) + kOtherSource.substr(20)}}},
      {"the same in a folder that cannot be listed", kSource, torn, unseen, {}, true},
      {"two bytes of the conversion, then zeros",
       kSource,
       kTarget.substr(0, 2) + std::string(kTarget.size() - 2, '\0'),
       {kBeginning, "", false}},
      {"input equal to the working file", kTarget, kTarget, {kReplaced}},
      // A copy of anything else proves no replace.
      {"input equal to a working file that is no conversion",
       kSource,
       kSource,
       {kUnproven, "", false}},
      {"an older version's torn input", tornCopy, kTarget, {kUnproven}},
      {"another's conversion, it among the others", kSource, kOtherTarget, ofWar2, other},
      {"another's conversion begun",
       kSource,
       kOtherTarget.substr(0, 9000),
       {kUnproven, "war2.scn", false},
       other},
      {"two files it may belong to", kSource, kOtherTarget, {kUnproven}, twoOwners},
      {"random bytes", kSource, random, {kUnproven, "", false}},
      {"a complete conversion of nothing here", kSource, stranger, {kUnproven}, other},
      // A folder that cannot be listed shows no other file: what the input
      // proves is finished; a working file it does not prove is unseen.
      {"a beginning of the conversion, the folder unlisted",
       kSource,
       kTarget.substr(0, kTarget.size() / 2),
       {kBeginning, "", false},
       {},
       true},
      {"the whole conversion, the folder unlisted", kSource, kTarget, {kComplete}, {}, true},
      {"a complete conversion of nothing, the folder unlisted",
       kSource,
       stranger,
       unseen,
       {},
       true},
      {"random bytes, the folder unlisted", kSource, random, {kUnproven, "", false}, {}, true},
  };
  const std::unique_ptr<Worker> worker = makeScenarioWorker();
  expectCases(*worker, cases);
}

TEST(LeftoverTest, ListCases) {
  const std::string whole = torn(kRewritten, kList, kRewritten.size());
  const std::string half = torn(kRewritten, kList, 20);
  const std::vector<Named> other = {{"other.txt", kOtherList}};
  const Expected ofOther = {kUnproven, "other.txt"};
  // A complete rewrite is one that carries the new numbers.
  const LeftoverCase cases[] = {
      {"a beginning of the rewrite", kList, kRewritten.substr(0, 30), {kBeginning, "", false}},
      {"the whole rewrite", kList, kRewritten, {kComplete}},
      {"list equal to the working file", kRewritten, kRewritten, {kReplaced}},
      // An older version emptied the list and began the copy back.
      {"an older version's torn list", kRewritten.substr(0, 20), kRewritten, {kUnproven}},
      {"the rewrite over the list's beginning", half, kRewritten, {kUnproven}},
      {"the whole rewrite with more behind it", whole, kRewritten, {kUnproven}},
      {"another list's rewrite, it among the others", kList, kOtherRewritten, ofOther, other},
      {"random bytes", kList, pattern(300, 10), {kUnproven, "", false}},
      {"a rewrite cut before its numbers",
       kList,
       kOtherRewritten.substr(0, 15),
       {kUnproven, "", false}},
      {"a complete rewrite of nothing here", kList, kOtherRewritten, {kUnproven}},
  };
  const std::unique_ptr<Worker> worker = makeLabelWorker();
  expectCases(*worker, cases);
}

TEST(LeftoverTest, TheOtherFilesAreListedOnlyWhenNeeded) {
  const std::unique_ptr<Worker> worker = makeScenarioWorker();
  const struct {
    LeftoverCase c;
    bool listed;
  } cases[] = {
      {{"replaced", kTarget, kTarget, {kReplaced}}, false},
      {{"complete", kSource, kTarget, {kComplete}}, false},
      {{"a beginning", kSource, kTarget.substr(0, 100), {kBeginning, "", false}}, false},
      {{"unproven", kSource, kOtherTarget, {kUnproven}}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.c.name);
    bool listed = false;
    judge(*worker, row.c, &listed);
    EXPECT_EQ(listed, row.listed);
  }
}

TEST(LeftoverTest, AFailedReadDecidesNothing) {
  const std::unique_ptr<Worker> worker = makeScenarioWorker();
  const struct {
    const char* name;
    uint64_t failsAt;
  } cases[] = {
      {"at its start", 3},
      {"in its grid header", 13000},
      {"in its tables", kFirstTable + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable failing(kSource, c.failsAt);
    StringReadable working(kTarget);
    const Leftover found =
        judgeLeftover(*worker, failing, working, [] { return std::vector<OtherFile>{}; });
    EXPECT_EQ(kindName(found.kind), kindName(LeftoverKind::kReadFailed));
  }
}

// A scenario converted by an earlier run, beside the working file of a run
// on a near copy of it that was cut off before its rename: the working
// file is the copy's.
TEST(LeftoverTest, AConvertedScenarioIsNoCopyOfANearCopysConversion) {
  const std::string nearCopy = withByte(kSource, kFirstTable + 1, 'x');
  const std::string nearTarget = *referenceConvert(nearCopy);
  ASSERT_NE(nearTarget, kTarget);
  const std::vector<Named> folder = {{"war2.scn", nearCopy}};
  const Expected ofWar2 = {kUnproven, "war2.scn"};
  const LeftoverCase converted{"converted input, the near copy beside it", kTarget, nearTarget,
                               ofWar2, folder};
  expectCase(*makeScenarioWorker(), converted);
}

// ---- The folder's names in another letter case ----

// The first looks scan the listing and later ones use the index built from
// it: both give the same names, sorted, and each listing is made once.
TEST(FolderNamesTest, EveryLookFindsTheSameSpellings) {
  MemoryDisk disk;
  for (const char* name :
       {"war1.scn", "WAR1.SCN", "Labels.TXT", "notes.txt", "b", "War1.scn.v44"}) {
    disk.addFile(name);
  }
  const struct {
    const char* name;
    std::vector<std::string> variants;
    bool has;
  } looks[] = {
      {"war1.scn", {"WAR1.SCN", "war1.scn"}, true},
      {"War1.Scn", {"WAR1.SCN", "war1.scn"}, false},
      {"labels.txt", {"Labels.TXT"}, false},
      {"B", {"b"}, false},
      {"war1.scn.v4", {}, false},
      {"notes.txt", {"notes.txt"}, true},
  };
  FolderNames looked(disk, "");
  for (int round = 0; round < 2; ++round) {
    for (const auto& look : looks) {
      SCOPED_TRACE(look.name);
      FolderNames fresh(disk, "");
      EXPECT_EQ(fresh.variantsOf(look.name), look.variants);
      EXPECT_EQ(looked.variantsOf(look.name), look.variants);
      EXPECT_EQ(looked.has(look.name), look.has);
    }
  }
  const auto listings = std::count(disk.calls.begin(), disk.calls.end(), "listFolder");
  EXPECT_EQ(listings, 2 * std::size(looks) + 1);
}

}  // namespace
}  // namespace brennick
