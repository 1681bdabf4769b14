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

// `over`, with the first `k` bytes of `copy` written over it: a replace by
// `copy` that was cut off after `k` bytes. The file keeps its size unless
// the copy went past it.
std::string torn(const std::string& copy, const std::string& over, size_t k) {
  return copy.substr(0, k) + (k < over.size() ? over.substr(k) : "");
}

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
const std::string kOtherList = "Other\r\n@STRINGHEAP\r\n54321\r\nheap\r\n@LABELS\r\n321\r\n";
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
      // Without the original, the conversion itself passes for a replace
      // cut off after its copy; the decision tells a finished replace first.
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

std::optional<bool> tornListReplace(const std::string& list, const std::string& working,
                                    const std::string* original, bool rewritesToWorking) {
  StringReadable listFile(list);
  StringReadable workingFile(working);
  if (original == nullptr) return isTornListReplace(listFile, workingFile, nullptr, false);
  StringReadable originalFile(*original);
  return isTornListReplace(listFile, workingFile, &originalFile, rewritesToWorking);
}

TEST(ConvertedListTest, TornListReplaces) {
  ASSERT_LT(kRewritten.size(), kList.size());
  const std::string whole = torn(kRewritten, kList, kRewritten.size());
  const std::string half = torn(kRewritten, kList, 20);
  const struct {
    const char* name;
    std::string list;
    std::string working;
    const std::string* original;
    bool rewritesToWorking;
    bool isTorn;
  } cases[] = {
      // Without the original only a whole copy that was not cut to size
      // proves itself.
      {"whole copy, not cut", whole, kRewritten, nullptr, false, true},
      {"whole copy, not cut, with the original", whole, kRewritten, &kList, true, true},
      {"copy cut off", half, kRewritten, nullptr, false, false},
      {"copy cut off, with the original", half, kRewritten, &kList, true, true},
      {"copy of one byte, with the original", torn(kRewritten, kList, 1), kRewritten, &kList, true,
       true},
      {"the list itself", kList, kRewritten, nullptr, false, false},
      {"the list itself, with the original", kList, kRewritten, &kList, true, false},
      {"the rewrite itself", kRewritten, kRewritten, nullptr, false, false},
      {"another list's rewrite", whole, kOtherRewritten, nullptr, false, false},
      {"tail changed behind the copy, with the original", flipped(half, kList.size() - 3),
       kRewritten, &kList, true, false},
      {"the original does not rewrite to it", half, kRewritten, &kList, false, false},
      {"the original is another list", half, kRewritten, &kOtherList, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tornListReplace(c.list, c.working, c.original, c.rewritesToWorking), c.isTorn);
  }
  StringReadable failing(whole, 5);
  StringReadable working(kRewritten);
  EXPECT_EQ(isTornListReplace(failing, working, nullptr, false), std::nullopt);
}

// ---- The decision ----

struct Named {
  std::string name;
  std::string bytes;
};

struct Expected {
  LeftoverKind kind;
  std::string belongsTo;
  bool complete;
};

struct LeftoverCase {
  const char* name;
  std::string input;
  std::string working;
  std::optional<std::string> original;
  std::vector<Named> others;
  Expected expected;
};

Leftover judge(LeftoverJudge& judge, const LeftoverCase& c, bool* othersListed = nullptr) {
  StringReadable input(c.input);
  StringReadable working(c.working);
  std::optional<StringReadable> original;
  if (c.original) original.emplace(*c.original);
  const OtherFiles others = [&] {
    if (othersListed != nullptr) *othersListed = true;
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

void expectCases(LeftoverJudge& worker, const std::vector<LeftoverCase>& cases) {
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Leftover found = judge(worker, c);
    EXPECT_EQ(kindName(found.kind), kindName(c.expected.kind));
    EXPECT_EQ(found.belongsTo, c.expected.belongsTo);
    EXPECT_EQ(found.complete, c.expected.complete);
  }
}

constexpr LeftoverKind kBefore = LeftoverKind::kBeforeReplace;
constexpr LeftoverKind kReplaced = LeftoverKind::kReplaced;
constexpr LeftoverKind kTorn = LeftoverKind::kTornReplace;
constexpr LeftoverKind kUnproven = LeftoverKind::kUnproven;

TEST(LeftoverTest, ScenarioCases) {
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  const std::string random = pattern(kTarget.size(), 9);
  // A complete conversion of a scenario that is not in the folder.
  const std::string stranger = *referenceConvert(smallScenario(3));
  const std::unique_ptr<Worker> worker = makeScenarioWorker();
  expectCases(
      *worker,
      {
          {"a prefix of the conversion",
           kSource,
           kTarget.substr(0, 20000),
           {},
           {},
           {kBefore, "", true}},
          {"the whole conversion beside an unconverted input",
           kSource,
           kTarget,
           {},
           {},
           {kBefore, "", true}},
          {"the whole conversion, with the original",
           kSource,
           kTarget,
           kSource,
           {},
           {kBefore, "", true}},
          {"input equal to the working file", kTarget, kTarget, {}, {}, {kReplaced, "", true}},
          {"torn input", input, kTarget, {}, {}, {kTorn, "", true}},
          {"torn input, with the original", input, kTarget, kSource, {}, {kTorn, "", true}},
          {"torn input, with the original, an intact copy among the others",
           input,
           kTarget,
           kSource,
           {{"copy.scn", kSource}},
           {kTorn, "", true}},
          {"torn input whose tail changed, with the original",
           flipped(input, kSource.size() - 5),
           kTarget,
           kSource,
           {},
           {kUnproven, "", true}},
          {"another scenario's conversion, with that scenario among the others",
           kSource,
           kOtherTarget,
           {},
           {{"war2.scn", kOtherSource}, {"notes.txt", "notes"}},
           {kUnproven, "war2.scn", true}},
          {"another scenario's conversion, with that scenario torn by it",
           kSource,
           kOtherTarget,
           {},
           {{"war2.scn", torn(kOtherTarget, kOtherSource, 30000)}},
           {kUnproven, "war2.scn", true}},
          {"the whole conversion, and another file torn by it",
           kSource,
           kTarget,
           {},
           {{"copy.scn", input}},
           {kUnproven, "copy.scn", true}},
          {"random bytes", kSource, random, {}, {}, {kUnproven, "", false}},
          {"a complete conversion of nothing here",
           kSource,
           stranger,
           {},
           {{"war2.scn", kOtherSource}},
           {kUnproven, "", true}},
          {"two files it may belong to",
           kSource,
           kOtherTarget,
           {},
           {{"war2.scn", kOtherSource}, {"war2 copy.scn", kOtherSource}},
           {kUnproven, "", true}},
      });
}

TEST(LeftoverTest, ListCases) {
  const std::string whole = torn(kRewritten, kList, kRewritten.size());
  const std::string half = torn(kRewritten, kList, 20);
  const std::unique_ptr<Worker> worker = makeLabelWorker();
  expectCases(
      *worker,
      {
          {"a prefix of the rewrite", kList, kRewritten.substr(0, 30), {}, {}, {kBefore, "", true}},
          {"the whole rewrite beside an unconverted list",
           kList,
           kRewritten,
           {},
           {},
           {kBefore, "", true}},
          {"list equal to the working file", kRewritten, kRewritten, {}, {}, {kReplaced, "", true}},
          {"torn list, whole copy not cut", whole, kRewritten, {}, {}, {kTorn, "", true}},
          {"torn list, with the original", half, kRewritten, kList, {}, {kTorn, "", true}},
          // A rewritten list has no mark of its own to tell it complete.
          {"torn list cut off, without the original",
           half,
           kRewritten,
           {},
           {},
           {kUnproven, "", false}},
          {"another list's rewrite, with that list among the others",
           kList,
           kOtherRewritten,
           {},
           {{"other.txt", kOtherList}},
           {kUnproven, "other.txt", false}},
          {"random bytes", kList, pattern(300, 10), {}, {}, {kUnproven, "", false}},
          {"a complete rewrite of nothing here",
           kList,
           kOtherRewritten,
           {},
           {},
           {kUnproven, "", false}},
      });
}

TEST(LeftoverTest, TheOtherFilesAreListedOnlyWhenNeeded) {
  const std::unique_ptr<Worker> worker = makeScenarioWorker();
  const struct {
    LeftoverCase c;
    bool listed;
  } cases[] = {
      {{"replaced", kTarget, kTarget, {}, {}, {}}, false},
      {{"before the replace", kSource, kTarget, {}, {}, {}}, true},
      {{"unproven", kSource, kOtherTarget, {}, {}, {}}, true},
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
  const std::unique_ptr<Worker> scenario = makeScenarioWorker();
  const std::string input = torn(kTarget, kSource, kFirstTable + 200);
  expectCases(*scenario, {{"torn input, a second torn copy among the others",
                           input,
                           kTarget,
                           {},
                           {{"copy.scn", torn(kTarget, kSource, kFirstTable + 900)}},
                           {kUnproven, "", true}}});
  const std::unique_ptr<Worker> list = makeLabelWorker();
  const std::string whole = torn(kRewritten, kList, kRewritten.size());
  expectCases(*list, {{"torn list, a second torn copy among the others",
                       whole,
                       kRewritten,
                       {},
                       {{"copy.txt", whole}},
                       {kUnproven, "", false}}});
}

// A scenario converted by an earlier run, beside the working file of a run
// on a near copy of it that was cut off before its replace: the working
// file is the copy's, and must not be written over the converted file.
TEST(LeftoverTest, AConvertedScenarioIsNoTearOfANearCopysConversion) {
  const std::string nearCopy = withByte(kSource, kFirstTable + 1, 'x');
  const std::string nearTarget = *referenceConvert(nearCopy);
  ASSERT_NE(nearTarget, kTarget);
  EXPECT_EQ(tornReplace(kTarget, nearTarget, nullptr, false), false);
  const std::unique_ptr<Worker> scenario = makeScenarioWorker();
  expectCases(*scenario, {{"converted input, the near copy among the others",
                           kTarget,
                           nearTarget,
                           {},
                           {{"war2.scn", nearCopy}},
                           {kUnproven, "war2.scn", true}}});
}

}  // namespace
}  // namespace brennick
