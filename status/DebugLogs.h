#pragma once
// The debug-log switches of the gateway's three components: one "Debug" key each in its own INI
// file, and the debug log file each component writes into the program-data directory.

#include <array>
#include <cstddef>
#include <string>

namespace tarv {

inline constexpr std::size_t kDebugValueCapacity = 1024;
inline constexpr unsigned kDebugViewRefreshMs = 5000;

enum class DebugComponent { SmsGateway, Mmsc, OperatorMmsc };
inline constexpr std::size_t kDebugComponentCount = 3;

struct DebugLogSwitch {
    DebugComponent component;
    const char* label;   // the check box
    const char* section; // the section holding "Debug"
    const char* logFile; // in the program-data directory
};

// In the order the page shows them and saves them (SMSGW.INI, MMSC.INI, MMSWAP.INI).
inline constexpr std::array<DebugLogSwitch, kDebugComponentCount> kDebugLogSwitches = {{
    {DebugComponent::SmsGateway, "SMS Gateway (smsdebug.log, smppdebug.log, etc.)", "SMSGW", "SMSDEBUG.LOG"},
    {DebugComponent::Mmsc, "MMSC (mmscdebug.log)", "MMSC", "MMSCDEBUG.LOG"},
    {DebugComponent::OperatorMmsc, "Operator MMSC over GPRS (mmswapdebug.log)", "MMSWAP", "MMSWAPDEBUG.LOG"},
}};

// The INI file that holds a component's switch.
std::string DebugIniPath(DebugComponent component);

// Whether each switch is on (IsYes of its key; a missing key is off), in kDebugLogSwitches order.
std::array<bool, kDebugComponentCount> LoadDebugSwitches();

// Writes "Yes" for a switch that is on and removes the key of one that is off, in file order.
void SaveDebugSwitches(const std::array<bool, kDebugComponentCount>& on);

// The component's debug log in the program-data directory; the name as the table gives it, or
// the entry of that directory whose name matches it without regard to case (the services are
// free to write "smsdebug.log"). Empty when there is none.
std::string FindDebugLog(DebugComponent component);

} // namespace tarv
