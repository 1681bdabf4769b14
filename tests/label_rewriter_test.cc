/*
 * Puts label lists through the rewriter on an in-memory disk and compares the written bytes
 * exactly, line ends included. One table of lists is crossed with several buffer sizes, so the
 * same output must come out however the input is cut up into reads. The expected bytes also have
 * to match a separate reference rewrite. Two further tests cover a rewriter with nothing attached
 * and how far one reads, and a last table checks which lists count as converted, with a failed
 * read as a third answer.
 */
#include "labels/label_rewriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "labels/converted_list.h"
#include "memory_disk.h"
#include "memory_files.h"
#include "reference_rewrite.h"

namespace brennick {
namespace {

// Rewrites `list` (bytes on disk) with stream buffers of `bufferSize` bytes
// and returns the bytes written.
std::string rewriteList(const std::string& list, size_t bufferSize) {
  // The disk and both files are declared before the rewriter, so they are destroyed after it; the
  // streams inside it are built on `*in` and `*out`.
  MemoryDisk disk;
  disk.addFile("in", list);
  const std::unique_ptr<WritableFile> in = disk.openForReading("in");
  const std::unique_ptr<WritableFile> out = disk.createForWriting("out");
  LabelRewriter rewriter;
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(*in, bufferSize)),
                  std::make_unique<TextWriter>(std::make_unique<OutputStream>(*out, bufferSize)));
  // The order matters: output passes through a buffer, so the disk's bytes are compared only after
  // close() has succeeded.
  EXPECT_EQ(rewriter.rewrite(), 1);
  EXPECT_EQ(rewriter.close(), 1);
  EXPECT_FALSE(rewriter.failed());
  return disk.bytes("out");
}

// A string literal with its zero bytes.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the literal's closing zero, hence N - 1: "a\0b" has N = 4 and gives 3 bytes. Without
  // the explicit length the string would stop at the first zero inside it.
  return std::string(literal, N - 1);
}

struct ListCase {
  const char* name;
  // Bytes exactly as stored, so CR, LF, 0x1A and zero bytes count.
  std::string list;      // on disk
  std::string expected;  // on disk
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListCase. Without it a failure message would dump the struct's raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// The parameter is a tuple because testing::Combine yields one: the list first, the buffer size
// second.
class LabelRewriterTest : public testing::TestWithParam<std::tuple<ListCase, size_t>> {};

TEST_P(LabelRewriterTest, RewritesTheList) {
  const ListCase& c = std::get<0>(GetParam());
  EXPECT_EQ(rewriteList(c.list, std::get<1>(GetParam())), c.expected);
  // The reference rewrite the fuzz target holds the rewriter against agrees.
  EXPECT_EQ(referenceRewrite(c.list).disk, c.expected);
}

// Shows the whole path: the title line is dropped, 12345 becomes 16368, 123 becomes 606, and
// copying stops after the end marker line, so its last two lines are lost.
const std::string kNormal =
    "Label list\r\n@STRINGHEAP\r\n12345\r\nheap text\r\n@LABELS\r\n123\r\nL1 0 0\r\n"
    "Rename Default Values\r\nbehind the end\r\nmore\r\n";
// A line is taken in pieces of at most 479 characters, its line end counting as one. 478
// characters and the line end fill one piece; after 479 the line end is a piece of its own, which
// is why dropping the first piece of such a line leaves an empty line.
const std::string k479(479, 'x');
// Longer than one piece: the first 479 nines get 16368 over their first five, and the other 121
// are copied unchanged.
const std::string k600(600, '9');
// Takes the rewriter past both numbers, so that what a case appends is searched for the end
// marker.
const std::string kLabelsHead = "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n123\r\n";
// What kLabelsHead turns into: "h" is gone and both numbers are replaced.
const std::string kRewrittenHead = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n";

// A new number overwrites only as many characters as it has: 1234567 becomes 1636867, and
// "@LABELS" in the heap line's place becomes "16368LS"; a shorter line is replaced whole. The
// first line is dropped but still counts as a marker. One more CR LF closes the output in every
// case, so text without a final line end gains one and text with one gains an empty line.
INSTANTIATE_TEST_SUITE_P(
    Lists, LabelRewriterTest,
    testing::Combine(
        testing::Values(
            ListCase{"Empty", "", "\r\n"},
            ListCase{"EndOfTextFirst", "\x1A@STRINGHEAP\r\n", "\r\n"},
            ListCase{"OneLine", "only line\r\n", "\r\n"},
            ListCase{"Normal", kNormal,
                     "@STRINGHEAP\r\n16368\r\nheap text\r\n@LABELS\r\n606\r\nL1 0 0\r\n"
                     "Rename Default Values\r\n\r\n"},
            ListCase{"HeapMarkerFirst",
                     "@STRINGHEAP\r\n12345\r\n@LABELS\r\n999\r\nRename Default Values\r\n",
                     "16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n"},
            ListCase{"LineAfterMarkerRewrittenWhateverItHolds",
                     "h\r\n@STRINGHEAP\r\n@LABELS\r\n@LABELS\r\n7\r\n",
                     "@STRINGHEAP\r\n16368LS\r\n@LABELS\r\n606\r\n\r\n"},
            ListCase{"LongNumbersKeepTheirLastDigits",
                     "h\r\n@STRINGHEAP\r\n1234567\r\n@LABELS\r\n1234\r\n",
                     "@STRINGHEAP\r\n1636867\r\n@LABELS\r\n6064\r\n\r\n"},
            ListCase{"ShortNumbersAreReplacedWhole", "h\r\n@STRINGHEAP\r\n12\r\n@LABELS\r\n\r\n",
                     "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n\r\n"},
            ListCase{"ShortNumberWithoutLineEnd", "h\r\n@STRINGHEAP\r\n12",
                     "@STRINGHEAP\r\n16368\r\n"},
            ListCase{"MarkersNotWhole", "h\r\n@STRINGHEAP \r\n@stringheap\r\n12345\r\n@STRINGHEAP",
                     "@STRINGHEAP \r\n@stringheap\r\n12345\r\n@STRINGHEAP\r\n"},
            ListCase{"EndMarkerWithoutLineEnd",
                     "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values",
                     "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n"},
            ListCase{"LineFeedOnly",
                     "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\nx\n",
                     "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n"},
            ListCase{"LoneCarriageReturns", "h\r\na\rb\r\nc\r\r\nd\r", "a\rb\r\nc\r\r\nd\r\r\n"},
            ListCase{"EndOfTextAfterCarriageReturn", "h\r\nab\r\x1A@STRINGHEAP\r\n", "ab\r\r\n"},
            ListCase{"EndOfTextInsideALine",
                     "h\r\n@STRINGHEAP\r\n12\x1A"
                     "345\r\n",
                     "@STRINGHEAP\r\n16368\r\n"},
            // A run ends at the first of LF, CR and 0x1A, whichever of them
            // comes first in the bytes held.
            ListCase{"LineEndsOfEveryKindMixed", "h\r\na\nb\r\nc\rd\n\re\r\r\nf",
                     "a\r\nb\r\nc\rd\r\n\re\r\r\nf\r\n"},
            ListCase{"EndOfTextAtALineStart", "h\r\nab\n\x1A@STRINGHEAP\r\n", "ab\r\n\r\n"},
            ListCase{"NoEndMarker", "h\r\n@STRINGHEAP\r\n54321\r\n@LABELS\r\n321\r\na\r\nb\r\n",
                     "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\na\r\nb\r\n\r\n"},
            ListCase{"EndsAfterHeapMarker", "h\r\n@STRINGHEAP\r\n", "@STRINGHEAP\r\n\r\n"},
            ListCase{"EndsAfterLabelMarker", "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n",
                     "@STRINGHEAP\r\n16368\r\n@LABELS\r\n\r\n"},
            ListCase{"ZeroByteIsCopied", bytes("h\r\na\0b\r\n"), bytes("a\0b\r\n\r\n")},
            ListCase{"ZeroByteInAMarkerLine", bytes("h\r\n@STRING\0HEAP\r\n12345\r\n"),
                     bytes("@STRING\0HEAP\r\n12345\r\n\r\n")},
            ListCase{"FirstLineOf478IsOnePiece", std::string(478, 'f') + "\r\nsecond\r\n",
                     "second\r\n\r\n"},
            ListCase{"FirstLineOf479LeavesItsLineEnd", k479 + "\r\nsecond\r\n",
                     "\r\nsecond\r\n\r\n"},
            ListCase{"FirstLineOf480LeavesItsLastCharacter", k479 + "y\r\n", "y\r\n\r\n"},
            ListCase{"LineOf479IsCopiedUnbroken", "h\r\n" + k479 + "\r\n", k479 + "\r\n\r\n"},
            ListCase{"LongHeapSizeLineChangesOnlyItsFirstPiece",
                     "h\n@STRINGHEAP\n" + k600 + "\n@LABELS\n123\n",
                     "@STRINGHEAP\r\n16368" + k600.substr(5) + "\r\n@LABELS\r\n606\r\n\r\n"},
            ListCase{"SecondPieceOfALongLineCanBeTheLabelMarker",
                     "h\n@STRINGHEAP\n12345\n" + k479 + "@LABELS\n123\nRename Default Values\n",
                     "@STRINGHEAP\r\n16368\r\n" + k479 +
                         "@LABELS\r\n606\r\nRename Default Values\r\n\r\n"},
            // Lines that write back as they are stored are copied by the
            // run, which must find the same pieces and markers.
            ListCase{"LastPieceOfALongCrLfLineCanBeTheEndMarker",
                     kLabelsHead + k479 + k479 + "Rename Default Values\r\nbehind\r\n",
                     kRewrittenHead + k479 + k479 + "Rename Default Values\r\n\r\n"},
            ListCase{"EndMarkerTextOffAPieceStartIsNoMarker",
                     kLabelsHead + k479.substr(1) + "Rename Default Values\r\nbehind\r\n",
                     kRewrittenHead + k479.substr(1) + "Rename Default Values\r\nbehind\r\n\r\n"},
            ListCase{"LastPieceOfALongLfLineCanBeTheEndMarker",
                     "h\n@STRINGHEAP\n1\n@LABELS\n1\na\n\n" + k479 + "Rename Default Values\nb\n",
                     kRewrittenHead + "a\r\n\r\n" + k479 + "Rename Default Values\r\n\r\n"},
            ListCase{"EndOfTextAmongCrLfLines",
                     kLabelsHead + "a\r\nb\nc\r\nd\x1A\r\nRename Default Values\r\n",
                     kRewrittenHead + "a\r\nb\r\nc\r\nd\r\n"}),
        // Buffers that split CR LF pairs at every position, buffers that end
        // runs of whole lines inside a list, and the default.
        testing::Values(size_t{1}, size_t{2}, size_t{3}, size_t{64}, size_t{481},
                        InputStream::kDefaultBufferSize)),
    [](const testing::TestParamInfo<std::tuple<ListCase, size_t>>& param) {
      // GoogleTest needs unique names made of letters, digits and underscores, as in
      // "Empty_Buffer1". Case names must therefore keep to those characters, and no two buffer
      // sizes may be equal.
      return std::string(std::get<0>(param.param).name) + "_Buffer" +
             std::to_string(std::get<1>(param.param));
    });

// A plain TEST can share the fixture's name because the parameterized suite is registered as
// Lists/LabelRewriterTest.
TEST(LabelRewriterTest, UnattachedRewriterTouchesNothing) {
  LabelRewriter rewriter;
  EXPECT_FALSE(rewriter.isOpen);
  // -1 sets this apart from the 1 that a completed rewrite returns.
  EXPECT_EQ(rewriter.rewrite(), -1);
}

TEST(LabelRewriterTest, ReadsNoFurtherThanTheEndMarker) {
  MemoryDisk disk;
  const std::string head = "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\n";
  // The head is 54 bytes, so reads fail from offset 118. The first 64-byte buffer already holds
  // the whole head, while reading on through the z's would run into the failure.
  disk.addFile("in", head + std::string(100000, 'z'))->readFailsAt = head.size() + 64;
  const std::unique_ptr<WritableFile> in = disk.openForReading("in");
  const std::unique_ptr<WritableFile> out = disk.createForWriting("out");
  LabelRewriter rewriter;
  // The input buffer has to stay small: one fill of more than 118 bytes could reach the failing
  // offset even if the rewriter stopped at the marker.
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(*in, 64)),
                  std::make_unique<TextWriter>(std::make_unique<OutputStream>(*out)));
  rewriter.rewrite();
  rewriter.close();
  EXPECT_FALSE(rewriter.failed());
  EXPECT_EQ(disk.bytes("out"),
            "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n");
}

const std::string kList =
    "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n123\r\nRename Default Values\r\n";
// The result of rewriting kList. It begins with the heap marker, so a second rewrite would drop
// that line.
const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n";

// A list is converted when a rewrite would change none of its numbers;
// line ends and what follows the numbers do not matter.
TEST(ConvertedListTest, TheNumbersAfterTheMarkersDecide) {
  const std::string end = "Rename Default Values\r\n";
  const struct {
    const char* name;
    std::string list;
    // Empty means that no read fails.
    std::optional<uint64_t> readFailsAt;
    // Empty means that the list could not be judged.
    std::optional<bool> converted;
  } cases[] = {
      {"CR LF line ends", kRewritten, {}, true},
      {"LF line ends", "@STRINGHEAP\n16368\n@LABELS\n606\nRename Default Values\n\n", {}, true},
      {"last empty line trimmed", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + end, {}, true},
      {"no end marker", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1 0 0\r\n", {}, true},
      {"a tail behind the end marker", kRewritten + "more\r\nlines\r\n", {}, true},
      {"seven-digit heap line", "@STRINGHEAP\r\n1636867\r\n@LABELS\r\n606\r\n" + end, {}, true},
      {"lines before the heap marker", "x\r\ny\r\n" + kRewritten, {}, true},
      {"only a heap marker and its heap line", "@STRINGHEAP\r\n16368\r\n", {}, true},
      {"label line 606x", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606x\r\n" + end, {}, true},
      {"label line 123", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n123\r\n" + end, {}, false},
      {"heap line with another number",
       "@STRINGHEAP\r\n12345\r\n@LABELS\r\n606\r\n" + end,
       {},
       false},
      {"a version-44 list", kList, {}, false},
      {"no heap marker", "h\r\n16368\r\n@LABELS\r\n606\r\n" + end, {}, false},
      {"heap marker in other letter case", "@stringheap\r\n16368\r\n", {}, false},
      {"empty", "", {}, false},
      // The label marker is not reached before the read fails.
      {"read fails in the middle", kRewritten, 20, std::nullopt},
      {"read fails before the heap marker", "x\r\n" + kRewritten, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With buffers of 1 and 3 bytes, markers, numbers and CR LF pairs are spread over several
    // reads.
    for (const size_t bufferSize : {size_t{1}, size_t{3}, InputStream::kDefaultBufferSize}) {
      SCOPED_TRACE(bufferSize);
      // The check consumes its reader, so every pass starts with a new file and reader.
      StringReadable file(c.list, c.readFailsAt);
      TextReader list(std::make_unique<InputStream>(file, bufferSize));
      // This compares whole optionals, so an unknown answer does not pass for false.
      EXPECT_EQ(isConvertedList(list), c.converted);
    }
  }
}

}  // namespace
}  // namespace brennick
