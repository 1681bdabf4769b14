// What the tool prints, as its users read it, and the label list the
// end-to-end tests give it.
#ifndef BRENNICK_TESTS_E2E_EXPECTED_OUTPUT_H_
#define BRENNICK_TESTS_E2E_EXPECTED_OUTPUT_H_

#include <string>

namespace brennick {

inline const std::string kBanner =
    "Brennick V1.0\n"
    "Converts Ixol scenarios from format version 44 to version 40\n";
// What --version prints after the banner.
inline const std::string kCopyrightAndLicence =
    "Copyright (c) 2026 The Brennick developers\n"
    "This is free software under the MIT licence; there is no warranty.\n";
inline const std::string kUsage =
    "Usage: Brennick <nomefile> \n"
    "where <nomefile> is the name of Ixol scenario to convert\n";
// What --help shows after the usage text.
inline const std::string kHelp =
    "brennick [-k] SCENARIO\n"
    "brennick --each [-k] SCENARIO|FOLDER...\n"
    "brennick --check SCENARIO|FOLDER...\n"
    "Options:\n"
    "  -k, --keep-original  keep the scenario's original bytes in SCENARIO.v44\n"
    "                       and the label list's in labels.txt.v44\n"
    "      --each           convert every SCENARIO in turn, each as its own run;\n"
    "                       a FOLDER stands for every scenario in it\n"
    "      --check          tell what each SCENARIO is, changing nothing\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "      --               end the options: what follows is a SCENARIO\n"
    "Every scenario of a folder: brennick --each maps\n"
#ifdef _WIN32
    "See README.txt beside brennick.exe for the messages and what each means.\n";
#else
    "See man brennick for the messages and what each means.\n";
#endif
inline const std::string kTerminated = "Conversion Terminated\n";
// Stands in an expected output for the line that gives the system's reason
// for a failure, in its own words, which differ between systems.
inline const std::string kReason = "  <reason>\n";

// `expected` with each kReason line taken from `output` where that has a
// reason line, two blanks and some words, at its place: what `output` must
// equal. Line ends may be CR LF, as consoles show them.
inline std::string withReasons(const std::string& expected, const std::string& output) {
  static const std::string kMark = "  <reason>";
  std::string filled;
  size_t from = 0;  // in expected
  size_t at = 0;    // in output, where `filled` ends
  for (size_t mark = expected.find(kMark); mark != std::string::npos;
       mark = expected.find(kMark, from)) {
    filled += expected.substr(from, mark - from);
    at += mark - from;
    const size_t markEnd = expected.find('\n', mark);
    const size_t lineEnd = output.find('\n', at);
    const bool reason = output.compare(at, 2, "  ") == 0 && lineEnd != std::string::npos &&
                        output.find_first_not_of(" \r", at) < lineEnd;
    const std::string line =
        reason ? output.substr(at, lineEnd + 1 - at) : expected.substr(mark, markEnd + 1 - mark);
    filled += line;
    at += line.size();
    from = markEnd + 1;
  }
  return filled + expected.substr(from);
}

inline std::string scenarioLine(const std::string& name) {
  return "Ixol Scenario File: " + name + "\n";
}

// A label list with every mark and a line that ends in LF alone, and the
// list the tool rewrites it into.
inline const std::string kList =
    "Ixol labels\r\n@STRINGHEAP\r\n20000\r\nheap\r\n@LABELS\r\n0412\r\nL1 3 4\n"
    "Rename Default Values\r\nleft behind\r\n";
inline const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\nheap\r\n@LABELS\r\n6062\r\nL1 3 4\r\n"
    "Rename Default Values\r\n\r\n";

}  // namespace brennick

#endif  // BRENNICK_TESTS_E2E_EXPECTED_OUTPUT_H_
