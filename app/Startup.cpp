#include "app/Startup.h"

#include "app/CommandLine.h"
#include "config/Directories.h"
#include "config/Files.h"
#include "libs/acct/AcctLib.h"
#include "messaging/KeywordTable.h"
#include "platform/ui/SheetState.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarv {
namespace {

// The older keyword list is converted once the INI files are known, before any page is shown.
std::function<void()> keywordConversion = ConvertLegacyCommands;

// Creates the file empty when it is missing; a failure is ignored (later reads see empty values).
void CreateEmptyFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd >= 0)
        ::close(fd);
}

void SetTrusteesOn(std::string directory) {
    if (directory.empty() || directory.back() != '/')
        return;
    directory.pop_back();
    SetTarvSMSTrustees(directory);
}

} // namespace

void SetKeywordConversion(std::function<void()> conversion) {
    keywordConversion = std::move(conversion);
}

void RunStartup(std::string_view commandLine) {
    // Handed to the account library, which holds them for the rest of the process.
    SetIniPaths(GetProgramDataDirectory() + "SMSGW.INI", GetProgramDataDirectory() + "MMSC.INI");
    const std::string smsIni = SmsIniPath();
    const std::string mmscIni = MmscIniPath();

    if (!FileExists(smsIni)) {
        SetTrusteesOn(GetProgramDataDirectory());
        SetTrusteesOn(GetPrivateDataDirectory());
        CreateEmptyFile(smsIni);
    }
    if (!FileExists(mmscIni))
        CreateEmptyFile(mmscIni);

    // There is no per-user virtualised copy of the data directory to clean on Linux (the store
    // that made them does not exist here), so the manual comes next.
    DetectManual(); // sets HelpAvailable

    if (keywordConversion)
        keywordConversion();

    QuietMode = HasQuietSwitch(commandLine);
}

} // namespace tarv
