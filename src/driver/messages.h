// Every text the tool prints. "%s" stands for the file the message is
// about: the scenario file name unless the message says otherwise.
#ifndef BRENNICK_DRIVER_MESSAGES_H_
#define BRENNICK_DRIVER_MESSAGES_H_

#include <string>
#include <vector>

#include "brennick_version.h"

namespace brennick {
namespace messages {

constexpr char kBanner[] = "Brennick V" BRENNICK_VERSION
                           "\n"
                           "Converts Ixol scenarios from format version 44 to version 40\n";
// After the banner, --version tells who holds the copyright and under which
// licence the tool may be passed on.
constexpr char kCopyright[] = BRENNICK_COPYRIGHT "\n";
constexpr char kLicence[] = "This is free software under the MIT licence; there is no warranty.\n";
constexpr char kUsage[] =
    "Usage: Brennick <nomefile> \n"
    "where <nomefile> is the name of Ixol scenario to convert\n";
constexpr char kUsageOptions[] =
    "Options:\n"
    "  -k, --keep-original  keep the scenario's original bytes in <nomefile>.v44\n"
    "                       and the label list's in labels.txt.v44\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n";
constexpr char kScenarioFile[] = "Ixol Scenario File: %s\n";
constexpr char kWaiting[] = "Waiting for another run in this folder to finish\n";
constexpr char kConversionTerminated[] = "Conversion Terminated\n";
// Where the window would close with the run (started from the desktop).
constexpr char kPressEnter[] = "Press Enter to close this window.\n";

// The failures. Each "%s" is a file name, filled in order from the names
// the phase's report gives (driver/reports.h): the input (the scenario, or
// the label list as found), its working file, its backup.
constexpr char kUnableToFind[] = "Error! Unable to find %s file\n";
constexpr char kInUse[] = "Error! %s is in use by another program\n";
constexpr char kIsDevice[] = "Error! %s is a device, not a scenario file\n";
constexpr char kUnableToCreate[] = "Error! Unable to create %s file\n";
constexpr char kIsWorkingFile[] = "Error! %s cannot be converted: %s is the working file\n";
constexpr char kLeftFromEarlierRun[] =
    "Error! %s is left from an earlier run and may hold a converted copy; nothing was changed\n";
constexpr char kBackupExists[] = "Error! %s is already there; the original is not converted\n";
constexpr char kUnableToBackUp[] = "Error! Unable to write %s; the original is not converted\n";
constexpr char kNotAScenario[] =
    "Error converting %s SCN file\n"
    "probably file is not an Ixol scenario\n";
constexpr char kUnableToRead[] = "Error! Unable to read %s file\n";
constexpr char kUnableToWrite[] = "Error! Unable to write %s file\n";
constexpr char kChanged[] = "Error! %s changed during the conversion and is left as it is\n";
constexpr char kInterrupted[] = "Conversion interrupted; %s is left as it is\n";
constexpr char kInterruptedAfterScenario[] =
    "Conversion interrupted after %s; the label list is left as it is\n";
constexpr char kUnableToReplace[] =
    "Error! Unable to replace %s; the converted scenario is in %s\n";
constexpr char kReplaceDamaged[] =
    "Error! Unable to replace %s, which is now damaged; the converted scenario is in %s\n";
constexpr char kUnableToDelete[] = "Error! Unable to delete %s file\n";
constexpr char kUnableToRewriteLabels[] = "Error! Unable to rewrite %s file\n";
// %s: the names that differ only in letter case.
constexpr char kAmbiguousLabels[] =
    "Error! Unable to rewrite the label list: %s name it in different letter case\n";
constexpr char kLabelsChanged[] = "Error! %s changed during the rewrite and is left as it is\n";
constexpr char kUnableToReplaceLabels[] =
    "Error! Unable to replace %s; the rewritten list is in %s\n";
constexpr char kLabelsReplaceDamaged[] =
    "Error! Unable to replace %s, which is now damaged; the rewritten list is in %s\n";

// The message with its "%s" slots filled by `names`, in order; a slot
// without a name is left empty.
std::string format(const char* message, const std::vector<std::string>& names);

// `name` as a terminal shows it without being driven by it: control
// characters become \xHH.
std::string escapeControls(const std::string& name);

}  // namespace messages
}  // namespace brennick

#endif  // BRENNICK_DRIVER_MESSAGES_H_
