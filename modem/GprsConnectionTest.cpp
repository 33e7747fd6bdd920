/*
 * Runs the GPRS dial test from the settings in the test INI file and writes the verdict back as
 * one escaped value. The inputs are read, the WAP link module loaded, the modem allocated, the
 * optional driver check run, the connection dialled and, on success, hung up, and the modem
 * released before DialResultText forms the verdict. Every path writes a Result; on the restart
 * path the modem stays allocated. The wait cursor is on during blocking stretches and off while a
 * question is shown.
 */
#include "modem/GprsConnectionTest.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"
#include "queues/SmsMessageRecord.h"

#include <cstdio>

namespace tarv {
namespace {

constexpr char kSection[] = "ModemTest";
// Each value is read with at most 249 characters.
constexpr std::size_t kValueCapacity = 250;
constexpr char kDefaultRebootCommand[] = "systemctl reboot";
constexpr unsigned kRebootWaitMs = 30000;
// Dial results in this range, both bounds included, get a numbered error line and the module's
// text for it.
constexpr int kFirstDialError = 600;
constexpr int kLastDialError = 799;
constexpr unsigned kErrorTextCapacity = 500;

constexpr char kTestOk[] = "Connection Test OK!";
constexpr char kGatewayUnreachable[] = "Unable to connect to WAP Gateway";
constexpr char kConnectionFailed[] = "Connection Failed";
constexpr char kModemInUse[] = "Unable to allocate modem, modem in use by TarvSMS";
constexpr char kInternalError[] = "Internal Error";
constexpr char kRestartFirst[] = "Please restart your system before continuing";
constexpr char kRebootQuestion[] =
    "TarvSMS has updated your modem driver settings to enable GPRS connectivity.\r\n\r\n"
    "Your system must be rebooted to apply these updates.\r\n\r\n"
    "Do you wish to reboot now?";

std::string ReadInput(const std::string& ini, const char* key) {
    return ReadProfileString(ini, kSection, key, "", kValueCapacity);
}

void WriteResult(const std::string& ini, std::string text) {
    // The INI holds one line per value, so CR and LF are escaped before writing; a write failure
    // is only reported on stderr and leaves the test's outcome unchanged.
    EscapeLineBreaks(text);
    if (!WriteProfileString(ini, kSection, "Result", text))
        std::fprintf(stderr, "%s: cannot write the result\n", ini.c_str());
}

void RunRebootCommand(const std::vector<std::string>& command) {
    if (!command.empty())
        RunAndWait(command, kRebootWaitMs);
}

// The driver check: when the modem lacks a context for the APN, the gateway's init string gains
// one, and a restart is offered. True when the operator chose to restart.
bool DriverCheckRestarts(const WapLinkEntryPoints& waplink, const std::string& modem, const std::string& apn,
                         const GprsTestHooks& hooks) {
    // The modem is asked with the wait cursor on; the question comes after it.
    int busy = BeginWaitCursor();
    bool updated = false;
    // A zero from the query with 0 counts as a missing context; the query with 1 must then give a
    // nonzero id that a second query with 0 does not report, and the init-string update must exist
    // and return nonzero, before a restart is offered.
    if (waplink.modemGetCIDForAPN(modem.c_str(), apn.c_str(), 0) == 0) {
        unsigned short cid = waplink.modemGetCIDForAPN(modem.c_str(), apn.c_str(), 1);
        updated = cid != 0 && cid != waplink.modemGetCIDForAPN(modem.c_str(), apn.c_str(), 0) &&
                  waplink.modemDriverUpdateInitStrings != nullptr &&
                  waplink.modemDriverUpdateInitStrings(modem.c_str(), apn.c_str()) != 0;
    }
    EndWaitCursor(busy);
    if (!updated)
        return false;
    if (ShowMessageBox(kRebootQuestion, MessageIcon::Question, MessageButtons::YesNo, kMessageForeground) !=
        MessageAnswer::Yes)
        return false;
    // A test hook replaces the real restart; either way true is returned, so the caller stops the
    // test.
    if (hooks.reboot)
        hooks.reboot(RebootCommand());
    else
        RunRebootCommand(RebootCommand());
    return true;
}

} // namespace

std::string DialResultText(int r, const std::string& errorText) {
    if (r == 0)
        return kTestOk;
    if (r == 1)
        return kGatewayUnreachable;
    std::string text = kConnectionFailed;
    // r 651 with module text T gives "Connection Failed\r\nRAS Error 651\r\nT"; r 2 or 900 gives
    // just "Connection Failed". The whole is then cut to kModemTestResultLimit characters.
    if (r >= kFirstDialError && r <= kLastDialError) {
        char line[32];
        std::snprintf(line, sizeof line, "\r\nRAS Error %u\r\n", static_cast<unsigned>(r));
        text += line;
        text += errorText;
    }
    if (text.size() > kModemTestResultLimit)
        text.resize(kModemTestResultLimit);
    return text;
}

std::vector<std::string> RebootCommand() {
    const std::string& conf = GetPlatformConfig().confFile;
    std::string command = kDefaultRebootCommand;
    if (!conf.empty())
        command = ReadProfileString(conf, "Commands", "Reboot", kDefaultRebootCommand, kValueCapacity);
    return SplitCommandLine(command);
}

std::string ReadModemTestResult(const std::string& modemTestIni) {
    // Room for twice the limit, since each escaped line break takes two characters where the
    // stored text had one.
    std::string text = ReadProfileString(modemTestIni, kSection, "Result", "", kModemTestResultLimit * 2);
    UnescapeLineBreaks(text);
    return text;
}

bool GprsConnectionTest(const GprsTestHooks& hooks) {
    std::string ini = ModemTestIniPath();
    std::string gateway = ReadInput(ini, "WAPGatewayIP");
    std::string apn = ReadInput(ini, "APN");
    std::string login = ReadInput(ini, "APNLogin");
    std::string password = ReadInput(ini, "APNPass");
    std::string modem = ReadInput(ini, "ModemName");
    std::string connection = ReadInput(ini, "DialUpProfile");
    // With no dial-up profile named, the connection is the WAP link modem prefix followed by the
    // modem name.
    if (connection.empty())
        connection = WAPLINK_MODEM_PREFIX + modem;

    const WapLinkEntryPoints* waplink = hooks.loadWapLink ? hooks.loadWapLink() : LoadWapLink();
    if (waplink == nullptr) {
        WriteResult(ini, kInternalError);
        return false;
    }
    // The hand-over and the dial block for as long as the service, the modem and the network take.
    int cursor = BeginWaitCursor();
    unsigned state = 0;
    unsigned long handle = waplink->modemAllocate(modem.c_str(), kModemAllocateWaitMs, &state);
    // A zero handle ends the test with kModemInUse; the cursor is ended first because nothing more
    // blocks.
    if (handle == 0) {
        EndWaitCursor(cursor);
        WriteResult(ini, kModemInUse);
        return false;
    }

    constexpr std::string_view kModemPrefix = WAPLINK_MODEM_PREFIX;
    // The check needs the query entry point, an APN and a modem connection; the modem name is the
    // connection text after the prefix, and the cursor is off because the check may question the
    // operator.
    if (waplink->modemGetCIDForAPN != nullptr && !apn.empty() && connection.starts_with(kModemPrefix)) {
        std::string dialModem = connection.substr(kModemPrefix.size());
        EndWaitCursor(cursor);
        // On the restart path the system is going down; the modem is not given back.
        if (DriverCheckRestarts(*waplink, dialModem, apn, hooks)) {
            WriteResult(ini, kRestartFirst);
            return false;
        }
        cursor = BeginWaitCursor();
    }

    int r = waplink->wspRasDial(connection.c_str(), apn.c_str(), login.c_str(), password.c_str(),
                                gateway.c_str());
    // Only a successful dial is hung up; the modem is released on every path that reaches the
    // dial.
    if (r == 0)
        waplink->wspRasHangUp(connection.c_str());
    waplink->modemRelease(handle);
    EndWaitCursor(cursor);

    std::string errorText;
    // The module's text is asked for only in the dial-error range and kept only when the call
    // returns nonzero; the buffer starts zeroed.
    if (r >= kFirstDialError && r <= kLastDialError && waplink->wspRasGetErrorString != nullptr) {
        char text[kErrorTextCapacity] = {};
        if (waplink->wspRasGetErrorString(static_cast<unsigned>(r), text, sizeof text) != 0)
            errorText = text;
    }
    WriteResult(ini, DialResultText(r, errorText));
    return r == 0;
}

} // namespace tarv
