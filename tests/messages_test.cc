// Every message the tool can print is in the README's table of messages,
// so that the code and what users read cannot drift apart.
#include "driver/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/reports.h"
#include "labels/label_format.h"

namespace brennick {
namespace {

// The README's section on messages, up to the next section of its level.
std::string messagesSection() {
  std::ifstream file(BRENNICK_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const size_t start = readme.find("\n## Messages\n");
  const size_t end = readme.find("\n## ", start + 1);
  return start == std::string::npos ? "" : readme.substr(start, end - start);
}

// Each line of a message stands in the table between backticks.
void expectListed(const std::string& section, const std::string& message) {
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(section.find("`" + line + "`"), std::string::npos) << "not in README: " << line;
  }
}

// The names the README's examples use.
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

TEST(MessagesTest, EveryMessageIsInTheReadme) {
  const std::string section = messagesSection();
  ASSERT_FALSE(section.empty()) << BRENNICK_README;
  for (const Report& report : kScenarioReports) {
    if (report.message == nullptr) continue;
    // A backup's name is what this refusal names.
    const char* input = report.result == JobResult::kInputIsBackup ? "war1.scn.v44" : "war1.scn";
    expectListed(section, messages::format(report.message, shown(report, input, "out.scn")));
  }
  for (const Report& report : kLabelReports) {
    if (report.message == nullptr) continue;
    expectListed(section,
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
    expectListed(section, messages::format(other.message, other.names));
}

}  // namespace
}  // namespace brennick
