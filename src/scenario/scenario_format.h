// The scenario file format: the source layout of format version 44 and the
// target layout of format version 40, as far as the converter reads and
// writes them. Offsets and sizes are in bytes; words are 16-bit little-endian.
//
// Source (version 44)                 Target (version 40)
//   0      header block, 2280           the same, version word 40
//   2280   8 fixed records of 1428      the same
//   13702  grid header, 14              the same (overlaps the 8th record)
//   13716  grid, 13·W·H                 the same
//   G      variable block, V            the same
//   M      middle block, 1024           the same
//   P      table A, 32·A                26·A: each record's last 6 dropped
//          table B, 88·B                84·B: each record's last 4 dropped
//          tail, 1939                   1941: two bytes no source supplies
#ifndef BRENNICK_SCENARIO_SCENARIO_FORMAT_H_
#define BRENNICK_SCENARIO_SCENARIO_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace brennick {
namespace scenario_format {

constexpr int kVersionOffset = 10;
constexpr unsigned char kSourceVersion = 44;
constexpr unsigned char kTargetVersionWord[2] = {0x28, 0x00};  // 40
constexpr int kTableACountOffset = 58;
constexpr int kTableBCountOffset = 60;

constexpr int kHeaderBlockSize = 2280;
constexpr int kFixedRecordCount = 8;
constexpr int kFixedRecordSize = 1428;
constexpr int kGridHeaderOffset = 13702;
constexpr int kGridHeaderSize = 14;
constexpr int kGridOffset = kGridHeaderOffset + kGridHeaderSize;  // 13716
constexpr int kGridCellSize = 13;
constexpr int kMiddleBlockSize = 1024;
constexpr int kTableARecordSize = 32;
constexpr int kTableARecordTargetSize = 26;
constexpr int kTableBRecordSize = 88;
constexpr int kTableBRecordTargetSize = 84;
constexpr int kTailSize = 1939;
constexpr int kTailTargetSize = 1941;

// The part of a source outside the grid, the variable block and the tables:
// 13716 bytes up to the grid, the middle block and the source's tail.
constexpr int kFixedPartSize = kGridOffset + kMiddleBlockSize + kTailSize;
static_assert(kFixedPartSize == 16679, "the measurement's fixed part");

// One step of the copy plan: `count` words when `inWords` is 1, else bytes.
struct CopyStep {
  int32_t count;
  unsigned char inWords;
};

constexpr unsigned char kWords = 1;
constexpr unsigned char kBytes = 0;

// Header block after the version word, offsets 12–2279.
constexpr CopyStep kHeaderSteps[] = {{26, kWords}, {7, kWords},   {94, kWords},
                                     {28, kWords}, {131, kWords}, {848, kWords}};
constexpr int kHeaderLeadWords = 5;  // offsets 0–9, before the version word

// A fixed record without its 16 pairs; then 16 times 2 words and 1 word.
constexpr CopyStep kFixedRecordSteps[] = {{50, kWords}, {1, kWords},   {6, kWords},
                                          {94, kBytes}, {675, kBytes}, {15, kWords},
                                          {1, kWords},  {51, kWords},  {315, kBytes}};
constexpr int kFixedRecordPairs = 16;

// The grid header, copied after the input has moved back to its start.
constexpr CopyStep kGridHeaderSteps[] = {{4, kWords}, {1, kWords}, {2, kWords}};

constexpr CopyStep kMiddleBlockSteps[] = {{8, kWords},   {8, kWords}, {16, kWords}, {4, kWords},
                                          {470, kWords}, {1, kWords}, {5, kWords}};

// Of a table-A record: three steps kept, then 3 words dropped.
constexpr CopyStep kTableARecordSteps[] = {{2, kWords}, {9, kWords}, {2, kWords}};
constexpr int kTableARecordDroppedWords = 3;

// Of a table-B record: 2 words, 26 words, 1 byte, 1 byte, 13 words kept, then
// 2 words dropped.
constexpr CopyStep kTableBRecordSteps[] = {
    {2, kWords}, {26, kWords}, {1, kBytes}, {1, kBytes}, {13, kWords}};
constexpr int kTableBRecordDroppedWords = 2;

// The tail; its last step asks for two bytes more than the source holds.
constexpr CopyStep kTailSteps[] = {{58, kWords}, {603, kWords}, {89, kWords}, {1, kWords},
                                   {1, kWords},  {48, kWords},  {341, kBytes}};

// The bytes a list of steps copies.
template <size_t N>
constexpr int bytesOf(const CopyStep (&steps)[N]) {
  int bytes = 0;
  for (const CopyStep& step : steps) bytes += step.inWords == kWords ? 2 * step.count : step.count;
  return bytes;
}

// The step tables and the block sizes describe one layout.
constexpr int kVersionWordSize = 2;
static_assert(2 * kHeaderLeadWords == kVersionOffset, "header steps before the version word");
static_assert(2 * kHeaderLeadWords + kVersionWordSize + bytesOf(kHeaderSteps) == kHeaderBlockSize,
              "header block");
static_assert(bytesOf(kFixedRecordSteps) + kFixedRecordPairs * 2 * (2 + 1) == kFixedRecordSize,
              "fixed record");
static_assert(kHeaderBlockSize + kFixedRecordCount * kFixedRecordSize == kGridHeaderOffset + 2,
              "the eighth fixed record ends in the grid header's first word");
static_assert(bytesOf(kGridHeaderSteps) == kGridHeaderSize, "grid header");
static_assert(bytesOf(kMiddleBlockSteps) == kMiddleBlockSize, "middle block");
static_assert(bytesOf(kTableARecordSteps) == kTableARecordTargetSize, "table-A record kept");
static_assert(kTableARecordTargetSize + 2 * kTableARecordDroppedWords == kTableARecordSize,
              "table-A record");
static_assert(bytesOf(kTableBRecordSteps) == kTableBRecordTargetSize, "table-B record kept");
static_assert(kTableBRecordTargetSize + 2 * kTableBRecordDroppedWords == kTableBRecordSize,
              "table-B record");
static_assert(bytesOf(kTailSteps) == kTailTargetSize && kTailTargetSize == kTailSize + 2,
              "tail: the source's and two bytes more");

}  // namespace scenario_format
}  // namespace brennick

#endif  // BRENNICK_SCENARIO_SCENARIO_FORMAT_H_
