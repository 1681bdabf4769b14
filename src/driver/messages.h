// Every text the tool prints. "%s" stands for the scenario file name.
#ifndef BRENNICK_DRIVER_MESSAGES_H_
#define BRENNICK_DRIVER_MESSAGES_H_

#include <string>

#include "brennick_version.h"

namespace brennick {
namespace messages {

constexpr char kBanner[] = "Brennick V" BRENNICK_VERSION
                           "\n"
                           "Converts Ixol scenarios from format version 44 to version 40\n";
constexpr char kUsage[] =
    "Usage: Brennick <nomefile> \n"
    "where <nomefile> is the name of Ixol scenario to convert\n";
constexpr char kScenarioFile[] = "Ixol Scenario File: %s\n";
constexpr char kUnableToFind[] = "Error! Unable to find %s file\n";
constexpr char kUnableToCreate[] = "Error! Unable to create out.scn file\n";
constexpr char kIsWorkingFile[] = "Error! %s cannot be converted: out.scn is the working file\n";
constexpr char kNotAScenario[] =
    "Error converting %s SCN file\n"
    "probably file is not an Ixol scenario\n";
constexpr char kUnableToRead[] = "Error! Unable to read %s file\n";
constexpr char kUnableToWrite[] = "Error! Unable to write out.scn file\n";
constexpr char kUnableToReplace[] =
    "Error! Unable to replace %s; the converted scenario is in out.scn\n";
constexpr char kUnableToDeleteWorkingFile[] = "Error! Unable to delete out.scn file\n";
constexpr char kUnableToRewriteLabels[] = "Error! Unable to rewrite labels.txt file\n";
constexpr char kUnableToReplaceLabels[] =
    "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n";
constexpr char kUnableToDeleteLabelWorkingFile[] = "Error! Unable to delete outlabels2.txt file\n";
constexpr char kConversionTerminated[] = "Conversion Terminated\n";

// The message with its "%s", if any, replaced by `fileName`.
std::string format(const char* message, const std::string& fileName);

}  // namespace messages
}  // namespace brennick

#endif  // BRENNICK_DRIVER_MESSAGES_H_
