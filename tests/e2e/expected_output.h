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
    "brennick --each [-k] SCENARIO...\n"
    "brennick --check SCENARIO...\n"
    "Options:\n"
    "  -k, --keep-original  keep the scenario's original bytes in SCENARIO.v44\n"
    "                       and the label list's in labels.txt.v44\n"
    "      --each           convert every SCENARIO in turn, each as its own run\n"
    "      --check          tell what each SCENARIO is, changing nothing\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "      --               end the options: what follows is a SCENARIO\n"
    "Every scenario of a folder: brennick --each maps/*.scn\n"
    "See man brennick for the messages and what each means.\n";
inline const std::string kTerminated = "Conversion Terminated\n";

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
