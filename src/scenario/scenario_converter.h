// Converts a scenario of format version 44 into format version 40 by a fixed
// copy plan over the layouts in scenario_format.h.
#ifndef BRENNICK_SCENARIO_SCENARIO_CONVERTER_H_
#define BRENNICK_SCENARIO_SCENARIO_CONVERTER_H_

#include <cstdint>
#include <memory>

#include "io/input_stream.h"
#include "io/output_stream.h"

namespace brennick {

// What went wrong with the streams of a conversion, if anything.
enum class ConverterFailure {
  kNone,
  kRead,   // the source could not be read, or ended before its measured size
  kWrite,  // the working file could not be written, flushed or closed
};

// Use: attach, recognise, and only when that returned 3, convert; then close
// in every case. Results are plain integers: 1 done, -1 not attached;
// recognise gives 3 for a version-44 source. failure() tells afterwards
// whether the streams let the work through.
class ScenarioConverter {
 public:
  // What recognise returns for a version-44 source.
  static constexpr int kRecognised = 3;

  ScenarioConverter() = default;
  ScenarioConverter(const ScenarioConverter&) = delete;
  ScenarioConverter& operator=(const ScenarioConverter&) = delete;

  // The input must stand at the start of the source, the output at the start
  // of an empty file. Takes both streams over.
  int attach(std::unique_ptr<InputStream> in, std::unique_ptr<OutputStream> out);

  // 3 when the source is a version-44 scenario that holds the blocks its
  // counts and grid words claim, after measuring it; -1 otherwise. Writes
  // nothing.
  int recognise();

  // Writes the version-40 copy of a recognised source to the output.
  int convert();

  // Closes the input, then the output (syncing it to disk). Returns 1.
  int close();

  int copyBlock(int32_t count, unsigned char inWords);
  int copyFixedRecord();
  int copyGrid();
  int copyTableARecord();
  int copyTableBRecord();

  ConverterFailure failure() const;

  // Set by recognise.
  int32_t tableACount = 0;
  int32_t tableBCount = 0;
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;

  std::unique_ptr<InputStream> input;
  std::unique_ptr<OutputStream> output;
  bool isOpen = false;

  // Set by recognise: the layout values of the recognised version and the
  // measurement, in 64-bit arithmetic so that no product wraps.
  int32_t fixedPartSize = 0;
  int32_t gridHeaderOffset = 0;
  int64_t variableLength = 0;
  int64_t fileSize = 0;

 private:
  // Copies `length` bytes from input to output. Where the input ends early
  // (at its measured size: recognise has measured it), the missing bytes
  // are written as zero bytes, which is how the tail's last two bytes come
  // about; where a stream has failed, nothing more is copied, since the
  // working file is then thrown away.
  void copyBytes(uint64_t length);
  bool readWordAt(int64_t offset, uint16_t* word);
};

}  // namespace brennick

#endif  // BRENNICK_SCENARIO_SCENARIO_CONVERTER_H_
