#pragma once
// Start-up: the process-wide values every part of the console reads, set once before the command
// line's action or the interactive loop runs.

#include <functional>
#include <string>
#include <string_view>

namespace tarv {

// What start-up finds beyond the values it sets elsewhere: the INI paths are held by
// SetIniPaths (SmsIniPath, MmscIniPath), the quiet and help flags by the sheet state (QuietMode,
// HelpAvailable).
struct StartupValues {
    std::string manualPath; // real program directory + "TarvSMS Lite.pdf"
};

const StartupValues& GetStartupValues();

// The steps before the command line's action, in order: the INI paths (on first run the data
// directories get the gateway's group access and SMSGW.INI is created empty; MMSC.INI is created
// when missing), handed to the account library; the manual; the one-time conversion of the old
// keyword list; QuietMode.
void RunStartup(std::string_view commandLine);

// The keyword-list conversion start-up runs (installed by the part that owns the keyword table).
void SetKeywordConversion(std::function<void()> conversion);

} // namespace tarv
