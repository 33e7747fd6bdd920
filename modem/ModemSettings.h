#pragma once
// The modem page's settings without a window: naming the modem's section and MMS account, loading
// the page's values from SMSGW.INI, writing them back with the MMS account (VASP.INI, the outbound
// VASP account, MMSC.INI's routing), the enable and visibility rules, and the data-connection test
// in the elevated child. The pages in modem/pages bind these to their controls.

#include "modem/ConnectToHost.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr char kNetModemPrefix[] = "TarvSMSModem - ";
inline constexpr char kDefaultMmsAccount[] = "tarvsmslite";
inline constexpr char kModemConnectionPrefix[] = "Modem: ";
// The longest test the page waits for its child.
inline constexpr unsigned kConnectionTestLimitMs = 120000;

// True when the name begins, without regard to case, with "TarvSMSModem - ".
bool IsNetModemName(std::string_view name);
// True when the name is a route of another kind ("SMPP - ", "HTTP - ", "UCP - ", "CIMD - "),
// which the modem page shows as no modem.
bool IsOtherRouteName(std::string_view name);
// The SMSGW.INI section of a modem or route: "Modem - " in front unless the name begins with a
// route prefix, brackets escaped as \x5B and \x5D.
std::string ModemSectionName(std::string_view name);
// A network modem's MMS account: the text after the prefix up to its first ":"; any other modem
// (or an empty name) uses "tarvsmslite".
std::string MmsAccountName(std::string_view modemName);
// <program-data>VASPOUT/<account>/ and its VASP.INI.
std::string MmsAccountDirectory(std::string_view account);
std::string MmsAccountVaspIni(std::string_view account);
// True when an account name may serve as one directory under VASPOUT (not empty, not "." or "..",
// no "/" or control character).
bool IsSafeAccountName(std::string_view account);

enum class SmsAccess { Default, Gsm, Gprs };
enum class SmsStorage { Default, DeviceMemory, SimCard, Direct };

// The page's values.
struct ModemSettings {
    std::string modem; // empty: no modem
    bool isNetModem = false;
    SmsAccess smsAccess = SmsAccess::Default;
    bool receiveSms = true;
    SmsStorage storage = SmsStorage::Default;
    bool sendMms = false;
    bool receiveMms = false;
    bool useDefaultMms = false; // network modems: the phone's own settings, fields disabled
    std::string apn, apnLogin, apnPassword, proxy, url;
    bool nonStandardConnection = false;
    std::string connection; // the selected data-connection entry, empty when none
};

// What the page reaches outside the INI files; tests hand in their own.
struct ModemSettingsHooks {
    // The phone's MMS URL and proxy (QueryMmsSettings by default).
    std::function<bool(std::string_view device, std::string& url, std::string& proxy)> queryMmsSettings;
    // The outbound VASP accounts (VASPOutAddUser / VASPOutDeleteUser by default).
    std::function<bool(const std::string& account)> addAccount;
    std::function<bool(const std::string& account)> deleteAccount;
};

// The entry of the data-connection list for a modem's own connection.
std::string ModemConnectionEntry(std::string_view modem);

// Loads the page's values from SMSGW.INI, the phone (network modems) and the account's VASP.INI.
// connections are the entries of the data-connection list.
ModemSettings LoadModemSettings(const std::vector<std::string>& connections,
                                const ModemSettingsHooks& hooks = {});

// True when the data connection is another than the modem's own: the box ticked, an entry chosen,
// and the entry not "Modem: " + the modem itself.
bool UsesOtherConnection(const ModemSettings& settings);

// The outcome of a write: ok, or the label of the field that was refused (nothing written then),
// or a file that could not be written.
struct SaveResult {
    bool ok = true;
    std::string refusedField; // the field's label, when a value was refused
    std::string failedFile;   // a file that could not be written
};
// The first field that cannot be stored (a line break or NUL in it, or a modem name that makes no
// account directory); empty when all can.
std::string RefusedField(const ModemSettings& settings);
// The text shown for a refused field.
std::string RefusedFieldMessage(const std::string& label);

// Writes the settings (the page's Apply): SMSGW.INI, the MMS account and MMSC.INI. An empty modem
// writes nothing. When the account changed, the old account's directory, VASP account and routing
// key go.
SaveResult SaveModemSettings(const ModemSettings& settings, const ModemSettingsHooks& hooks = {});

// Enable and visibility of the page's controls.
struct ModemControlStates {
    bool storageEnabled = false;
    bool mmsBlockEnabled = false; // lookup, the five MMS fields with labels, test connection
    bool receiveMmsEnabled = false;
    bool networkConnectionEnabled = false;
    bool gsmRowsVisible = true;     // SMS access, storage, APN/login/password, connection rows, test
    bool useDefaultVisible = false; // "Use Default MMS Settings"
};
ModemControlStates ComputeControlStates(const ModemSettings& settings);

// Held for the whole process: the MMS settings passed the test, or the operator declined it.
extern bool MmsSettingsTested;

// The connection test in the child.
struct ConnectionTestHooks {
    std::function<bool()> hasAdminRights; // HasAdminRights by default
    std::function<bool()> askToElevate;   // AskToElevate by default
    // Runs "/MODEMTEST" in a child (through the elevation command when elevated is true) and waits
    // for it at most limitMs.
    std::function<void(bool elevated, unsigned limitMs)> runChild;
    std::function<void()> openWaitWindow; // with the wait cursor
    std::function<void()> closeWaitWindow;
    void* owner = nullptr; // the window the boxes belong to
};
enum class ConnectionTestField { None, Modem, Url, Proxy };
struct ConnectionTestResult {
    bool ran = false;                                        // the child was run at least once
    bool passed = false;                                     // its result held "OK!"
    ConnectionTestField missing = ConnectionTestField::None; // a required field was empty
};
// Checks the fields, writes MODEMTEST.INI afresh, runs the child (Retry repeats it), shows its
// result and deletes the file. Sets MmsSettingsTested when the test passed.
ConnectionTestResult RunConnectionTest(const ModemSettings& settings, const ConnectionTestHooks& hooks = {});

// Picks the chosen operator settings into the fields (Lookup Operator Settings). Clears
// MmsSettingsTested when the APN, login, password or proxy changed.
struct OperatorSettings {
    std::string apn, apnLogin, apnPassword, proxy, url;
};
void TakeOperatorSettings(ModemSettings& settings, const OperatorSettings& chosen);

} // namespace tarv
