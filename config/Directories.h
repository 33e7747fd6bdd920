#pragma once
// The gateway's files and working directories. Every directory returned ends in "/".

#include <string>
#include <string_view>

namespace tarv {

// The INI paths fixed at start-up (program-data directory + file name). Until SetIniPaths is
// called they are derived from the current program-data directory.
void SetIniPaths(const std::string& smsIni, const std::string& mmscIni);
std::string SmsIniPath();       // SMSGW.INI
std::string MmscIniPath();      // MMSC.INI
std::string MmswapIniPath();    // MMSWAP.INI, built where used
std::string ModemTestIniPath(); // MODEMTEST.INI, built where used

// [SMSGW] QDir, else <program-data>Q/ (created). With a non-empty subdirectory name, that
// subdirectory with ":", "/" and "\" replaced by "-", created when missing; when it cannot be
// created, the queue directory itself.
std::string QueueDirectory(std::string_view subdirectory = {});
std::string SmsInDirectory();     // [SMSGW] SmsInDir, else <program-data>SMS-IN/ (not created)
std::string MmsInDirectory();     // [SMSGW] MMSDir, else <program-data>MMS-IN/ (created)
std::string VaspQueueDirectory(); // [MMSC] VASPQDir, else <program-data>VASPQ/ (created)
std::string PhpDirectory();       // [SMSGW] PHPDir, else <program-data>PHP/ (not created)

// A name made safe as a single file or directory name: ":", "/" and "\" become "-". Used for
// the per-connection queue subdirectories and the per-modem error files.
std::string FileSystemSafeName(std::string_view name);

} // namespace tarv
