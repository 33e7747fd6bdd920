#pragma once
// The simulator's modules for what the console's status monitoring watches: the daily counter
// files, the modems' error files and the event log; and the test controls through which a test
// (or a demonstration) tells a running simulator to count, to raise or clear a modem error, or to
// report an event.
//
// Test controls: a command is a small INI file with a [Command] section, dropped into the role's
// control directory (<program-data>/gwsim/sms/ or .../mmsc/) under a name ending in ".cmd"; the
// simulator carries the commands out in name order within a tick and deletes them. Actions:
//   Action=Count       Counter=<name> Amount=<n, default 1>  adds to today's count of the counter
//   Action=ModemError  Modem=<name> Text=<error text>        writes the modem's error file; an
//                                                           empty Text removes it
//   Action=Event       Type=Error|Warning|Information|AuditSuccess|AuditFailure
//                      Source=<default TarvSMS> Text=<first insertion string>

#include "testbed/gwsim/Simulator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarv::gwsim {

inline constexpr const char kEventSource[] = "TarvSMS";

// The directory a role reads its commands from (created by the simulator at start).
std::string ControlDirectory(Role role);

// Writes one command file atomically (a temporary name, then the rename), so the simulator never
// sees half a command. The body is the [Command] section's lines ("Action=Count\nCounter=...").
bool SendCommand(Role role, const std::string& body);

// The command files of a directory: DropCommandFile writes one there whole (the directory is made
// when missing); CarryCommandFiles hands each ".cmd" file's path to carry, in name order, and
// deletes it; CommandValue reads one value of a command's [Command] section.
bool DropCommandFile(const std::string& directory, const std::string& body);
void CarryCommandFiles(const std::string& directory, const std::function<void(const std::string&)>& carry);
std::string CommandValue(const std::string& file, const char* key, const char* fallback = "");

// Writes an error file in the private-data directory (an empty text removes it).
void SetErrorFile(const std::string& fileName, const std::string& text);

// Adds amount to a counter's count of the given day (year, day of year from 1) in
// <privateDataDir>STATS/<name>-<year>.CTR, creating the file (1464 bytes) when missing.
bool AddToCounter(const std::string& privateDataDir, std::string_view name, int year, unsigned dayOfYear,
                  std::uint32_t amount);
// The same for today in local time, in this site's private-data directory.
bool AddToCounterToday(std::string_view name, std::uint32_t amount);

std::unique_ptr<Module> MakeEventModule();
std::unique_ptr<Module> MakeTestControlModule();

} // namespace tarv::gwsim
