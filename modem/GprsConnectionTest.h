#pragma once
// The GPRS connection test that the elevated "/MODEMTEST" copy of the console runs: the modem
// page's MMS settings come in through MODEMTEST.INI [ModemTest], the modem is taken over from the
// SMS service, a data connection is dialled and the WAP gateway (MMS proxy) reached, and the
// outcome goes back as [ModemTest] Result.
//
// A result spans several lines when a dial error is explained. The INI file holds one line per
// value, so the line breaks are stored as the two-character escapes "\r" and "\n";
// ReadModemTestResult turns them back.

#include "platform/WapLink.h"

#include <functional>
#include <string>
#include <vector>

namespace tarv {

// What the test reaches outside itself; tests hand in their own.
struct GprsTestHooks {
    // The WAP link module's entry points, nullptr when it is missing (default: LoadWapLink).
    std::function<const WapLinkEntryPoints*()> loadWapLink;
    // Restarts the system with the configured command (default: runs RebootCommand()).
    std::function<void(const std::vector<std::string>& command)> reboot;
};

// The longest text the modem's data-connection test stores as its result.
inline constexpr std::size_t kModemTestResultLimit = 500;
// How long the SMS service may take to hand the modem over.
inline constexpr unsigned kModemAllocateWaitMs = 30000;

// Runs the test; true when the gateway was reached.
bool GprsConnectionTest(const GprsTestHooks& hooks = {});

// The result text for a dial result r; errorText is the module's text for a dial error, or empty.
std::string DialResultText(int r, const std::string& errorText);

// The system restart: tarvsms.conf [Commands] Reboot, split into words; "systemctl reboot" by
// default.
std::vector<std::string> RebootCommand();

// [ModemTest] Result of the file, with its line breaks restored.
std::string ReadModemTestResult(const std::string& modemTestIni);

} // namespace tarv
