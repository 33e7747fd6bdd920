#pragma once
// Start-up: the process-wide values every part of the console reads, set once before the command
// line's action or the interactive loop runs. They are kept where they are read: the INI paths by
// SetIniPaths (SmsIniPath, MmscIniPath), the quiet and help flags by the sheet state (QuietMode,
// HelpAvailable).

#include <functional>
#include <string>
#include <string_view>

namespace tarv {

// The steps before the command line's action, in order: the INI paths (on first run the data
// directories get the gateway's group access and SMSGW.INI is created empty; MMSC.INI is created
// when missing), handed to the account library; the manual; the one-time conversion of the old
// keyword list; QuietMode.
void RunStartup(std::string_view commandLine);

// The keyword-list conversion start-up runs: ConvertLegacyCommands unless replaced (tests).
void SetKeywordConversion(std::function<void()> conversion);

} // namespace tarv
