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
// What --help shows after the usage text, and its last line, which says
// where the messages are explained: the manual page, or on Windows the
// README beside the program.
constexpr char kHelp[] =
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
    "Every scenario of a folder: brennick --each maps\n";
constexpr char kHelpManual[] = "See man brennick for the messages and what each means.\n";
constexpr char kHelpReadme[] =
    "See README.txt beside brennick.exe for the messages and what each means.\n";
constexpr char kScenarioFile[] = "Ixol Scenario File: %s\n";
constexpr char kWaiting[] = "Waiting for another run in this folder to finish\n";
constexpr char kConversionTerminated[] = "Conversion Terminated\n";
// Where the window would close with the run (started from the desktop).
constexpr char kPressEnter[] = "Press Enter to close this window.\n";
// Under a line that follows a failed system call: the system's reason, in
// its own words.
constexpr char kReason[] = "  %s\n";

// What is wrong with the options. %s: the option as given.
constexpr char kUnknownOption[] = "Error! Unknown option %s\n";
constexpr char kGivenTwice[] = "Error! %s is given twice\n";
constexpr char kCheckTakesNothing[] = "Error! --check changes nothing and takes no -k or --each\n";
constexpr char kAlone[] = "Error! %s goes alone\n";
// %s: the argument, then the argument again.
constexpr char kIsFolder[] =
    "Error! %s is a folder; brennick --each %s converts every scenario in it\n";

// --each. %d: the scenarios converted, then those named; then those found
// in their new form already.
constexpr char kConvertedCount[] = "Converted %d of %d scenarios\n";
constexpr char kConvertedCountOne[] = "Converted %d of %d scenario\n";
constexpr char kConvertedAndDone[] =
    "Converted %d of %d scenarios (%d were already in format version 40)\n";
constexpr char kConvertedAndOneDone[] =
    "Converted %d of %d scenarios (%d was already in format version 40)\n";
constexpr char kConvertedOneAndDone[] =
    "Converted %d of %d scenario (%d was already in format version 40)\n";
// %s: the paths as given, separated by commas.
constexpr char kNotConverted[] = "Not converted: %s\n";
constexpr char kListsNotRewritten[] = "Label lists not rewritten: %s\n";
constexpr char kInterruptedEach[] = "Interrupted\n";
// %s: a folder as given.
constexpr char kInFolder[] = "In %s:\n";
// %s: the working file named among the scenarios.
constexpr char kSkippedWorkingFile[] = "%s is a working file and is skipped\n";
constexpr char kAlreadyDone[] = "%s is already in format version 40\n";

// A step that an earlier run began and that was cut off, finished.
constexpr char kFinishedConversion[] = "Finished the conversion of %s that an earlier run began\n";
constexpr char kFinishedRewrite[] = "Finished the rewrite of %s that an earlier run began\n";
// %s: the scenario.
constexpr char kDoneByOtherRun[] = "%s was converted by another run at the same time\n";
constexpr char kListDoneByOtherRun[] = "%s was rewritten by another run at the same time\n";
// The list as found, left alone: the user must be able to tell.
constexpr char kListLeftAlone[] = "%s is already converted and is left as it is\n";
constexpr char kListNoHeapLine[] =
    "%s has no @STRINGHEAP line; it is left as it is, since every later run would drop another "
    "of its lines\n";
// %s: the list, then the scenario as the run's argument gives its folder,
// with the run's -k.
constexpr char kListNotYet[] = "%s is not converted yet; brennick --each %s rewrites it\n";
// The replace leaves other names on the original. %s: the scenario or list.
constexpr char kOtherNamesKept[] =
    "%s had other names (hard links); they keep the version-44 original\n";
constexpr char kListOtherNamesKept[] =
    "%s had other names (hard links); they keep the original list\n";

// The failures. Each "%s" is a file name, filled in order from the names
// the phase's report gives (driver/reports.h): the input (the scenario, or
// the label list as found), its working file, its backup.
constexpr char kUnableToFind[] = "Error! Unable to find %s file\n";
constexpr char kInUse[] = "Error! %s is in use by another program; nothing was changed\n";
constexpr char kLabelsInUse[] =
    "Error! %s is in use by another program; the label list was not rewritten\n";
constexpr char kIsDevice[] = "Error! %s is a device, not a scenario file\n";
constexpr char kIsBackup[] =
    "Error! %s is a backup of a version-44 original; copy it to a new name to convert it\n";
constexpr char kUnableToCreate[] = "Error! Unable to create %s file\n";
// The reason under that line where what has the working file's name is
// nothing a run makes (a link, a folder, a FIFO, a file of other names).
// %s: the working file.
constexpr char kNotMadeHere[] = "%s is no file this tool made; move it away, then run again";
constexpr char kIsWorkingFile[] = "Error! %s cannot be converted: %s is the working file\n";
constexpr char kNotOwned[] = "Error! %s belongs to another user; nothing was changed\n";
constexpr char kLabelsNotOwned[] =
    "Error! %s belongs to another user; the label list was not rewritten\n";
constexpr char kAccessNotKept[] =
    "Error! The group or access list of %s cannot be kept; nothing was changed\n";
constexpr char kLabelsAccessNotKept[] =
    "Error! The group or access list of %s cannot be kept; the label list was not rewritten\n";
// %s: the working file, then the input.
constexpr char kStillWritten[] =
    "Error! %s is still being written by another run; %s is left as it is\n";
// A working file that an earlier run left and that proves nothing. %s: the
// working file, then what it was found to be.
constexpr char kLeftOfOtherFile[] =
    "Error! %s holds the conversion of %s from another run that is still going or was cut off; "
    "run the tool on %s to finish it\n";
constexpr char kLeftComplete[] =
    "Error! %s is left from an earlier run and may hold a converted copy; nothing was changed\n"
    "%s is a complete version-40 scenario that matches no file here. If an older version of this "
    "tool was cut off while it copied it over a scenario here, that scenario is damaged and %s is "
    "its conversion: move %s in its place. Otherwise move %s away\n";
constexpr char kLeftUnseen[] =
    "Error! %s is left from an earlier run and may hold a converted copy; nothing was changed\n"
    "%s is a complete version-40 scenario, and this folder cannot be listed to find the file it "
    "belongs to\n";
constexpr char kLeftIncomplete[] =
    "Error! %s is left from an earlier run and may hold a converted copy; nothing was changed\n"
    "%s is incomplete\n";
constexpr char kLabelsLeft[] =
    "Error! %s is left from an earlier run and may hold a converted copy; the label list was not "
    "rewritten\n"
    "%s does not hold the rewrite of %s\n";
// %s: the input, then the working file, then it again.
constexpr char kGoneComplete[] =
    "Error! %s is missing; %s, left from an earlier run, is a complete version-40 scenario that "
    "matches no original here: if it is the conversion of %s, move it in its place\n";
constexpr char kGoneIncomplete[] =
    "Error! %s is missing; %s, left from an earlier run, is incomplete and is left as it is\n";
constexpr char kLabelsGone[] =
    "Error! %s is missing; %s, left from an earlier run, is left as it is\n";
// %s: the kept name, then the input.
constexpr char kLabelsKeptLeft[] =
    "Error! %s is left from an earlier run and is not the original of %s; the label list was "
    "not rewritten\n";
constexpr char kKeptLeft[] =
    "Error! %s is left from an earlier run and is not the original of %s; nothing was changed\n";
constexpr char kBackupExists[] = "Error! %s is already there; the original is not converted\n";
constexpr char kUnableToBackUp[] = "Error! Unable to write %s; the original is not converted\n";
constexpr char kNotAScenario[] =
    "Error converting %s SCN file\n"
    "probably file is not an Ixol scenario\n";
constexpr char kAlreadyVersion40[] =
    "Error converting %s SCN file\n"
    "probably file is not an Ixol scenario\n"
    "%s is already in format version 40\n";
constexpr char kReadOnly[] = "Error! %s is read-only; nothing was changed\n";
constexpr char kLabelsReadOnly[] = "Error! %s is read-only; the label list was not rewritten\n";
constexpr char kUnableToRead[] = "Error! Unable to read %s file\n";
constexpr char kUnableToWrite[] = "Error! Unable to write %s file\n";
constexpr char kChanged[] = "Error! %s changed during the conversion and is left as it is\n";
// %s: the working file, then the input.
constexpr char kWorkingFileTaken[] = "Error! Another run took %s; %s is left as it is\n";
constexpr char kInterrupted[] = "Conversion interrupted; %s is left as it is\n";
constexpr char kUnableToReplace[] = "Error! Unable to replace %s; it is left as it was\n";
// %s: the input, then where its original is, then the working file.
constexpr char kReplacedWrong[] =
    "Error! %s does not hold the converted scenario after its replace; the original is in %s\n";
constexpr char kLabelsReplacedWrong[] =
    "Error! %s does not hold the rewritten list after its replace; the original is in %s\n";
constexpr char kUnableToReadBack[] =
    "Error! Unable to read %s back after its replace; the original is in %s\n";
constexpr char kInputLost[] =
    "Error! Unable to replace %s, which is missing now: the original is in %s and the converted "
    "scenario in %s\n";
constexpr char kLabelsLost[] =
    "Error! Unable to replace %s, which is missing now: the original is in %s and the rewritten "
    "list in %s\n";
constexpr char kUnableToDelete[] = "Error! Unable to delete %s file\n";
constexpr char kUnableToRewriteLabels[] = "Error! Unable to rewrite %s file\n";
// %s: the names that differ only in letter case.
constexpr char kAmbiguousLabels[] =
    "Error! Unable to rewrite the label list: %s name it in different letter case\n";
constexpr char kLabelsChanged[] = "Error! %s changed during the rewrite and is left as it is\n";

// What --check says of each file. %s: the scenario or the list as given.
constexpr char kCheckReady[] = "%s: version 44, ready to convert\n";
constexpr char kCheckConverted[] = "%s: already version 40\n";
constexpr char kCheckNotAScenario[] = "%s: not an Ixol scenario\n";
constexpr char kCheckNotFound[] = "%s: not found\n";
constexpr char kCheckCutOff[] = "%s: an earlier run was cut off; running the tool finishes it\n";
constexpr char kCheckListRewritten[] = "%s: will be rewritten\n";
constexpr char kCheckListByEach[] =
    "%s: not converted yet; brennick --each rewrites it, a run on a converted scenario does not\n";
constexpr char kCheckListConverted[] = "%s: already converted\n";
constexpr char kCheckListNoHeapLine[] = "%s: has no @STRINGHEAP line, and is left as it is\n";

// The message with its "%s" and "%d" slots filled by `names`, in order; a
// slot without a name is left empty.
std::string format(const char* message, const std::vector<std::string>& names);

// `name` as a terminal shows it without being driven by it: control
// characters become \xHH.
std::string escapeControls(const std::string& name);

}  // namespace messages
}  // namespace brennick

#endif  // BRENNICK_DRIVER_MESSAGES_H_
