// Every message the tool can print stands in the manual page's DIAGNOSTICS,
// as doc/brennick.1.in has it, so that the code and what users read cannot
// drift apart.
#include "driver/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/reports.h"
#include "labels/label_format.h"

namespace brennick {
namespace {

// A line of the page as groff prints it, for the escapes the page uses.
// An escape this does not know stays as it is, so that its message is not
// found.
std::string unescaped(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == '-' || next == ' ') {
      text += next;
    } else if (next == 'e') {
      text += '\\';
    } else if (next == '(' && line.compare(i + 1, 2, "aq") == 0) {
      text += '\'';
      i += 2;
    } else if (next != '&') {
      text += '\\';
      text += next;
    }
  }
  return text;
}

// The message entries of the page's DIAGNOSTICS: the lines of each
// .nf ... .fi block, each a .B line. A line that begins with "\ \ " goes on
// the line before it, as the page breaks a message line too long for it.
std::vector<std::vector<std::string>> manualEntries() {
  std::ifstream file(BRENNICK_MANUAL_SOURCE);
  std::vector<std::vector<std::string>> entries;
  bool inSection = false;
  bool inEntry = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH DIAGNOSTICS";
    if (!inSection) continue;
    if (line == ".nf") {
      entries.emplace_back();
      inEntry = true;
    } else if (line == ".fi") {
      inEntry = false;
    } else if (inEntry && line.rfind(".B ", 0) == 0) {
      std::vector<std::string>& entry = entries.back();
      const std::string text = line.substr(3);
      if (text.rfind("\\ \\ ", 0) == 0 && !entry.empty()) {
        entry.back() += " " + unescaped(text.substr(4));
      } else {
        entry.push_back(unescaped(text));
      }
    }
  }
  return entries;
}

std::vector<std::string> linesOf(const std::string& message) {
  std::vector<std::string> lines;
  std::istringstream text(message);
  for (std::string line; std::getline(text, line);) {
    // The page cannot show a space at the end of a line.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// The lines of `message` stand together, in order, in one entry.
void expectListed(const std::vector<std::vector<std::string>>& entries,
                  const std::string& message) {
  const std::vector<std::string> lines = linesOf(message);
  const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
    return std::search(entry.begin(), entry.end(), lines.begin(), lines.end()) != entry.end();
  });
  EXPECT_TRUE(listed) << "not in the manual page's DIAGNOSTICS:\n" << message;
}

// The names the manual page's entries use.
std::vector<std::string> shown(const Report& report, const std::string& input,
                               const std::string& working) {
  std::vector<std::string> names;
  for (const Named named : report.named) {
    switch (named) {
      case Named::kNothing:
        break;
      case Named::kInput:
        names.push_back(input);
        break;
      case Named::kWorkingFile:
        names.push_back(working);
        break;
      case Named::kBackup:
        names.push_back(input + kBackupExtension);
        break;
      case Named::kVariants:
        names.emplace_back("LABELS.TXT, Labels.txt");
        break;
      case Named::kOwner:
        names.emplace_back("war2.scn");
        break;
      case Named::kKept:
        names.push_back(working + kBackupExtension);
        break;
      case Named::kUndeleted:
        names.push_back(working);
        break;
    }
  }
  return names;
}

TEST(MessagesTest, EveryMessageIsInTheManualPage) {
  const std::vector<std::vector<std::string>> entries = manualEntries();
  ASSERT_FALSE(entries.empty()) << "no entries in the DIAGNOSTICS of " << BRENNICK_MANUAL_SOURCE;
  for (const Report& report : kScenarioReports) {
    if (report.message == nullptr) continue;
    // A backup's name is what this refusal names.
    const char* input = report.result == JobResult::kInputIsBackup ? "war1.scn.v44" : "war1.scn";
    expectListed(entries, messages::format(report.message, shown(report, input, "out.scn")));
  }
  for (const Report& report : kLabelReports) {
    if (report.message == nullptr) continue;
    expectListed(entries,
                 messages::format(report.message, shown(report, label_format::kLabelListName,
                                                        label_format::kWorkingLabelFileName)));
  }
  const struct {
    const char* message;
    std::vector<std::string> names;
  } others[] = {
      {messages::kUsage, {}},
      {messages::kScenarioFile, {"war1.scn"}},
      {messages::kWaiting, {}},
      {messages::kPressEnter, {}},
      {messages::kConversionTerminated, {}},
      {messages::kUnknownOption, {"-x"}},
      {messages::kGivenTwice, {"-k"}},
      {messages::kCheckTakesNothing, {}},
      {messages::kAlone, {"--help"}},
      {messages::kIsFolder, {"maps", "maps"}},
      {messages::kConvertedCount, {"2", "3"}},
      {messages::kConvertedCountOne, {"1", "1"}},
      {messages::kConvertedAndDone, {"5", "8", "2"}},
      {messages::kConvertedAndOneDone, {"5", "8", "1"}},
      {messages::kConvertedOneAndDone, {"0", "1", "1"}},
      {messages::kNotConverted, {"act1/notes.scn"}},
      {messages::kListsNotRewritten, {"act1/labels.txt"}},
      {messages::kInterruptedEach, {}},
      {messages::kInFolder, {"maps/act1"}},
      {messages::kSkippedWorkingFile, {"out.scn"}},
      {messages::kAlreadyDone, {"war1.scn"}},
      {messages::kListNotYet, {"labels.txt", "war1.scn"}},
      {messages::kOtherNamesKept, {"war1.scn"}},
      {messages::kListOtherNamesKept, {"labels.txt"}},
      {messages::kCheckListByEach, {"labels.txt"}},
      {messages::kCheckListNoHeapLine, {"labels.txt"}},
      {messages::kFinishedConversion, {"war1.scn"}},
      {messages::kFinishedRewrite, {"labels.txt"}},
      {messages::kCheckReady, {"war1.scn"}},
      {messages::kCheckConverted, {"war1.scn"}},
      {messages::kCheckNotAScenario, {"war1.scn"}},
      {messages::kCheckNotFound, {"war1.scn"}},
      {messages::kCheckCutOff, {"war1.scn"}},
      {messages::kCheckListRewritten, {"labels.txt"}},
      {messages::kCheckListConverted, {"labels.txt"}},
  };
  for (const auto& other : others)
    expectListed(entries, messages::format(other.message, other.names));
}

}  // namespace
}  // namespace brennick
