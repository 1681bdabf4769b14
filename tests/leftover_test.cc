// What a working file left by an earlier run is: the byte comparisons it is
// told by, the scenario's and the list's own tests for a replace that was
// cut off, and the decision between the four cases.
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
#include "labels/converted_list.h"
#include "labels/label_phase.h"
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
      {"a byte differs", expected, {}, {{0, "abc"}, {3, "dXf"}, {6, "gh"}}, Match::kDiffers, 1},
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
      {"one byte differs far in", flipped(expected, 70000), Match::kDiffers},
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
    EXPECT_EQ(targetLayout.sourceSize(), source.size());
    EXPECT_EQ(targetLayout.firstTableOffset(), firstTable(source));
    // Both keep every byte up to the first table, but the version word.
    EXPECT_EQ(firstDifference(sourceFile, targetFile, 12, targetLayout.firstTableOffset()),
              targetLayout.firstTableOffset());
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

// ---- A replace cut off ----

// isTornReplace with the input, the working file and (optionally) the
// original as bytes.
std::optional<bool> tornReplace(const std::string& input, const std::string& working,
                                const std::string* original, bool convertsToWorking) {
  StringReadable inputFile(input);
  StringReadable workingFile(working);
  if (original == nullptr) return isTornReplace(inputFile, workingFile, nullptr, false);
  StringReadable originalFile(*original);
  return isTornReplace(inputFile, workingFile, &originalFile, convertsToWorking);
}

TEST(ScenarioCheckTest, AConversionCopiedOverItsSourceIsATornReplace) {
  // From right after the version word, through the first table, to the
  // whole conversion with the source's rest behind it.
  for (const size_t k : {size_t{11}, size_t{12}, size_t{5000}, kFirstTable, kFirstTable + 1,
                         kFirstTable + 200, kTarget.size() - 1, kTarget.size()}) {
    SCOPED_TRACE(k);
    const std::string input = torn(kTarget, kSource, k);
    EXPECT_EQ(tornReplace(input, kTarget, nullptr, false), true);
    EXPECT_EQ(tornReplace(input, kTarget, &kSource, true), true);
  }
}

TEST(ScenarioCheckTest, WhatIsNoTornReplace) {
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  // Only the working file's bytes past the first table differ.
  const std::string sameToTheTables = withByte(kSource, kFirstTable + 1, 'x');
  const std::string sameToTheTablesTarget = *referenceConvert(sameToTheTables);
  const struct {
    const char* name;
    std::string input;
    std::string working;
    const std::string* original;
    bool convertsToWorking;
  } cases[] = {
      {"the source itself", kSource, kTarget, nullptr, false},
      {"the source itself, with the original", kSource, kTarget, &kSource, true},
      {"a tear before the version word", torn(kTarget, kSource, 10), kTarget, nullptr, false},
      // A copy front to back leaves the source's size until it is cut to
      // the target's, and then the input is the working file: the decision
      // tells a finished replace first.
      {"the conversion itself", kTarget, kTarget, nullptr, false},
      {"the conversion itself, with the original", kTarget, kTarget, &kSource, true},
      {"another scenario's conversion", input, kOtherTarget, nullptr, false},
      // Cut off where the two scenarios' bytes do not agree yet: what stands
      // before the first table is partly the other's.
      {"a tear of another conversion before the first table's bytes agree",
       torn(kOtherTarget, kSource, 5000), kOtherTarget, nullptr, false},
      {"a tail changed behind the tear", flipped(input, kSource.size() - 10), kTarget, &kSource,
       true},
      {"the original does not convert to the working file", input, kTarget, &kSource, false},
      {"the original is another scenario", input, kTarget, &kOtherSource, true},
      {"an input of neither size", input + "x", kTarget, nullptr, false},
      {"a working file that is no target", input, kSource, nullptr, false},
      {"a working file cut short", input, kTarget.substr(0, kTarget.size() - 1), nullptr, false},
      {"a near copy's conversion", input, sameToTheTablesTarget, nullptr, false},
      {"a near copy's conversion, with the original", input, sameToTheTablesTarget, &kSource, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tornReplace(c.input, c.working, c.original, c.convertsToWorking), false);
  }
}

TEST(ScenarioCheckTest, AFailedReadIsNoAnswer) {
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  for (const uint64_t failsAt : {uint64_t{5}, uint64_t{13703}, uint64_t{kFirstTable - 1}}) {
    SCOPED_TRACE(failsAt);
    StringReadable inputFile(input, failsAt);
    StringReadable workingFile(kTarget);
    EXPECT_EQ(isTornReplace(inputFile, workingFile, nullptr, false), std::nullopt);
    StringReadable failingWorking(kTarget, failsAt);
    StringReadable goodInput(input);
    EXPECT_EQ(isTornReplace(goodInput, failingWorking, nullptr, false), std::nullopt);
  }
}

std::optional<bool> tornListReplace(const std::string& list, const std::string& working) {
  StringReadable listFile(list);
  StringReadable workingFile(working);
  return isTornListReplace(listFile, workingFile);
}

// The list's replace empties it first: a replace cut off leaves a
// beginning of the rewritten list, which writing all of it over loses
// nothing of.
TEST(ConvertedListTest, TornListReplaces) {
  const struct {
    const char* name;
    std::string list;
    std::string working;
    bool isTorn;
  } cases[] = {
      {"a beginning of the rewrite", kRewritten.substr(0, 20), kRewritten, true},
      {"emptied", "", kRewritten, true},
      {"all but its last byte", kRewritten.substr(0, kRewritten.size() - 1), kRewritten, true},
      {"the rewrite itself", kRewritten, kRewritten, false},
      {"the list itself", kList, kRewritten, false},
      // An edit of a converted list beside an old working file, or a copy
      // over the list as it was.
      {"the rewrite with more behind it", kRewritten + "notes\r\n", kRewritten, false},
      {"the rewrite over the list's beginning", torn(kRewritten, kList, 20), kRewritten, false},
      {"a beginning of another list's rewrite", kOtherRewritten.substr(0, 40), kRewritten, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tornListReplace(c.list, c.working), c.isTorn);
  }
  const std::string begun = kRewritten.substr(0, 20);
  StringReadable failing(begun, 5);
  StringReadable working(kRewritten);
  EXPECT_EQ(isTornListReplace(failing, working), std::nullopt);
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

// A working file beside an input, the original kept beside it if any, and
// the folder's other files.
struct LeftoverCase {
  const char* name;
  std::string input;
  std::string working;
  Expected expected;
  std::optional<std::string> original = std::nullopt;
  std::vector<Named> others = {};
  bool unlisted = false;  // the folder cannot be listed
};

Leftover judge(LeftoverJudge& judge, const LeftoverCase& c, bool* othersListed = nullptr) {
  StringReadable input(c.input);
  StringReadable working(c.working);
  std::optional<StringReadable> original;
  if (c.original) original.emplace(*c.original);
  const OtherFiles others = [&]() -> std::optional<std::vector<OtherFile>> {
    if (othersListed != nullptr) *othersListed = true;
    if (c.unlisted) return std::nullopt;
    std::vector<OtherFile> files;
    for (const Named& other : c.others) {
      files.push_back({other.name, std::make_unique<StringReadable>(other.bytes)});
    }
    return files;
  };
  return judgeLeftover(judge, input, working, original ? &*original : nullptr, others);
}

std::string kindName(LeftoverKind kind) {
  switch (kind) {
    case LeftoverKind::kBeforeReplace:
      return "before the replace";
    case LeftoverKind::kReplaced:
      return "replaced";
    case LeftoverKind::kTornReplace:
      return "torn replace";
    case LeftoverKind::kUnproven:
      return "unproven";
    case LeftoverKind::kReadFailed:
      return "read failed";
  }
  return "?";
}

void expectCase(LeftoverJudge& worker, const LeftoverCase& c) {
  SCOPED_TRACE(c.name);
  const Leftover found = judge(worker, c);
  EXPECT_EQ(kindName(found.kind), kindName(c.expected.kind));
  EXPECT_EQ(found.belongsTo, c.expected.belongsTo);
  EXPECT_EQ(found.complete, c.expected.complete);
  EXPECT_EQ(found.folderUnseen, c.expected.folderUnseen);
}

template <size_t N>
void expectCases(LeftoverJudge& worker, const LeftoverCase (&cases)[N]) {
  for (const LeftoverCase& c : cases) expectCase(worker, c);
}

constexpr LeftoverKind kBefore = LeftoverKind::kBeforeReplace;  // 1
constexpr LeftoverKind kReplaced = LeftoverKind::kReplaced;     // 2
constexpr LeftoverKind kTorn = LeftoverKind::kTornReplace;      // 3
constexpr LeftoverKind kUnproven = LeftoverKind::kUnproven;     // 4

TEST(LeftoverTest, ScenarioCases) {
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  const std::string changedTail = flipped(input, kSource.size() - 5);
  const std::string random = pattern(kTarget.size(), 9);
  // A complete conversion of a scenario that is not in the folder.
  const std::string stranger = *referenceConvert(smallScenario(3));
  const std::vector<Named> other = {{"war2.scn", kOtherSource}, {"notes.txt", "notes"}};
  const std::vector<Named> otherTorn = {{"war2.scn", torn(kOtherTarget, kOtherSource, 30000)}};
  const std::vector<Named> copy = {{"copy.scn", kSource}};
  const std::vector<Named> tornCopy = {{"copy.scn", input}};
  const std::vector<Named> twoOwners = {{"war2.scn", kOtherSource},
                                        {"war2 copy.scn", kOtherSource}};
  const Expected ofWar2 = {kUnproven, "war2.scn"};
  const Expected ofCopy = {kUnproven, "copy.scn"};
  const Expected unseen = {kUnproven, "", true, true};
  const LeftoverCase cases[] = {
      {"a prefix of the conversion", kSource, kTarget.substr(0, 20000), {kBefore}},
      {"the whole conversion beside an unconverted input", kSource, kTarget, {kBefore}},
      {"the whole conversion, with the original", kSource, kTarget, {kBefore}, kSource},
      {"input equal to the working file", kTarget, kTarget, {kReplaced}},
      // A copy of anything else proves no replace.
      {"input equal to a working file that is no conversion",
       kSource,
       kSource,
       {kUnproven, "", false}},
      {"torn input", input, kTarget, {kTorn}},
      {"torn input, with the original", input, kTarget, {kTorn}, kSource},
      {"torn input, an intact copy among the others", input, kTarget, {kTorn}, {}, copy},
      {"torn input, tail changed, with the original", changedTail, kTarget, {kUnproven}, kSource},
      {"another's conversion, it among the others", kSource, kOtherTarget, ofWar2, {}, other},
      {"another's conversion, it torn by it", kSource, kOtherTarget, ofWar2, {}, otherTorn},
      {"the whole conversion, a file torn by it", kSource, kTarget, ofCopy, {}, tornCopy},
      {"two files it may belong to", kSource, kOtherTarget, {kUnproven}, {}, twoOwners},
      {"random bytes", kSource, random, {kUnproven, "", false}},
      {"a complete conversion of nothing here", kSource, stranger, {kUnproven}, {}, other},
      // A folder that cannot be listed shows no other file: what the input
      // proves is finished; a working file it does not prove is unseen.
      {"a prefix of the conversion, the folder unlisted",
       kSource,
       kTarget.substr(0, kTarget.size() / 2),
       {kBefore},
       {},
       {},
       true},
      {"the whole conversion, the folder unlisted", kSource, kTarget, {kBefore}, {}, {}, true},
      {"torn input, the folder unlisted", input, kTarget, {kTorn}, {}, {}, true},
      {"a complete conversion of nothing, the folder unlisted",
       kSource,
       stranger,
       unseen,
       {},
       {},
       true},
      {"random bytes, the folder unlisted", kSource, random, {kUnproven, "", false}, {}, {}, true},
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
      {"a prefix of the rewrite", kList, kRewritten.substr(0, 30), {kBefore}},
      {"the whole rewrite beside an unconverted list", kList, kRewritten, {kBefore}},
      {"list equal to the working file", kRewritten, kRewritten, {kReplaced}},
      {"torn list, emptied and begun", kRewritten.substr(0, 20), kRewritten, {kTorn}},
      {"torn list, emptied and begun, with the original",
       kRewritten.substr(0, 20),
       kRewritten,
       {kTorn},
       kList},
      // A copy over the list as it was, or an edit of it: not a replace by it.
      {"the rewrite over the list's beginning", half, kRewritten, {kUnproven}},
      {"the whole rewrite with more behind it", whole, kRewritten, {kUnproven}},
      {"another list's rewrite, it among the others", kList, kOtherRewritten, ofOther, {}, other},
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
      {{"before the replace", kSource, kTarget, {kBefore}}, true},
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
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  const struct {
    const char* name;
    const std::string& bytes;
    uint64_t failsAt;
    bool withOriginal;
  } cases[] = {
      {"source, at its start", kSource, 3, false},
      {"source, in its grid header", kSource, 13000, false},
      {"source, in its tables", kSource, kFirstTable + 100, false},
      {"torn input, at its start", input, 3, false},
      {"torn input, before its first table", input, 13000, false},
      // Only the original makes the bytes past the first table count.
      {"torn input, past the tear, with the original", input, kSource.size() - 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReadable failing(c.bytes, c.failsAt);
    StringReadable working(kTarget);
    StringReadable original(kSource);
    const Leftover found =
        judgeLeftover(*worker, failing, working, c.withOriginal ? &original : nullptr,
                      [] { return std::vector<OtherFile>{}; });
    EXPECT_EQ(kindName(found.kind), kindName(LeftoverKind::kReadFailed));
  }
}

// Two files torn by the same working file: it is neither's proven copy, and
// neither may be named as its owner, or each run would send the user to
// the other.
TEST(LeftoverTest, TwoTornFilesNameNoOwner) {
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  const std::vector<Named> copy = {{"copy.scn", torn(kTarget, kSource, kFirstTable + 900)}};
  const LeftoverCase scenarios{
      "torn input, a second torn copy beside it", input, kTarget, {kUnproven}, {}, copy};
  expectCase(*makeScenarioWorker(), scenarios);
  const std::string begun = kRewritten.substr(0, 20);
  const std::vector<Named> listCopy = {{"copy.txt", kRewritten.substr(0, 30)}};
  const LeftoverCase lists{
      "torn list, a second torn copy beside it", begun, kRewritten, {kUnproven}, {}, listCopy};
  expectCase(*makeLabelWorker(), lists);
}

// A scenario converted by an earlier run, beside the working file of a run
// on a near copy of it that was cut off before its replace: the working
// file is the copy's, and must not be written over the converted file.
TEST(LeftoverTest, AConvertedScenarioIsNoTearOfANearCopysConversion) {
  const std::string nearCopy = withByte(kSource, kFirstTable + 1, 'x');
  const std::string nearTarget = *referenceConvert(nearCopy);
  ASSERT_NE(nearTarget, kTarget);
  EXPECT_EQ(tornReplace(kTarget, nearTarget, nullptr, false), false);
  const std::vector<Named> folder = {{"war2.scn", nearCopy}};
  const Expected ofWar2 = {kUnproven, "war2.scn"};
  const LeftoverCase converted{
      "converted input, the near copy beside it", kTarget, nearTarget, ofWar2, {}, folder};
  expectCase(*makeScenarioWorker(), converted);
}

}  // namespace
}  // namespace brennick
