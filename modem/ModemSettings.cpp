/*
 * Turns the modem page's values into files and back. LoadModemSettings reads SMSGW.INI, asks the
 * phone for network modems and checks whether the account's VASP.INI exists. SaveModemSettings
 * writes SMSGW.INI, the account's VASP.INI and MMSC.INI, and adds or removes the outbound VASP
 * account. Both depend on ModemSectionName and MmsAccountName mapping a modem name to the same
 * section and account each time. RefusedField is checked before anything is written.
 * RunConnectionTest writes MODEMTEST.INI for a child run with /MODEMTEST and reads its result
 * back.
 */
#include "modem/ModemSettings.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "libs/vasp/VaspLib.h"
#include "modem/GprsConnectionTest.h"
#include "modem/NetModemClient.h"
#include "platform/Elevation.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "services/ServiceController.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarv {

// Set here by a passing RunConnectionTest and cleared by TakeOperatorSettings when a field
// changes.
bool MmsSettingsTested = false;

namespace {

constexpr char kSmsSection[] = "SMSGW";
constexpr char kVaspSection[] = "VASP";
constexpr char kMmscSection[] = "MMSC";
constexpr char kRoutingSection[] = "Outbound MMS Routing";
constexpr char kModemTestSection[] = "ModemTest";
// Modem1 and the connection test's fields are cut to this many characters.
constexpr std::size_t kModemNameLimit = 249;
constexpr std::size_t kValueCapacity = 250;

std::string Read(const std::string& file, std::string_view section, std::string_view key) {
    return ReadProfileString(file, section, key, "", kValueCapacity);
}

// Collects the first file that could not be written.
struct Writer {
    SaveResult& result;
    // Only the first failure is recorded, so failedFile names the earliest file that could not be
    // written; later writes still run.
    void operator()(bool written, const std::string& file) {
        if (!written && result.failedFile.empty()) {
            result.ok = false;
            result.failedFile = file;
        }
    }
};

void CreateEmptyFileIfMissing(const std::string& path) {
    // O_CREAT without O_TRUNC creates the file when it is absent and leaves an existing file's
    // content alone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

bool IsNetModemName(std::string_view name) {
    return StartsWithNoCase(name, kNetModemPrefix);
}

bool IsOtherRouteName(std::string_view name) {
    for (std::string_view prefix : {"SMPP - ", "HTTP - ", "UCP - ", "CIMD - "})
        if (StartsWithNoCase(name, prefix))
            return true;
    return false;
}

std::string ModemSectionName(std::string_view name) {
    std::string section;
    if (!IsOtherRouteName(name) && !IsNetModemName(name))
        section = "Modem - ";
    for (char c : name) {
        if (c == '[')
            section += "\\x5B";
        else if (c == ']')
            section += "\\x5D";
        else
            section += c;
    }
    return section;
}

std::string MmsAccountName(std::string_view modemName) {
    // A bare prefix with nothing after it falls back to the default account, like any non-network
    // name.
    if (!IsNetModemName(modemName) || modemName.size() == std::strlen(kNetModemPrefix))
        return kDefaultMmsAccount;
    std::string_view rest = modemName.substr(std::strlen(kNetModemPrefix));
    return std::string(rest.substr(0, rest.find(':')));
}

std::string MmsAccountDirectory(std::string_view account) {
    return GetProgramDataDirectory() + "VASPOUT/" + std::string(account) + "/";
}

std::string MmsAccountVaspIni(std::string_view account) {
    return MmsAccountDirectory(account) + "VASP.INI";
}

bool IsSafeAccountName(std::string_view account) {
    // The account becomes one path component under VASPOUT, so names that would not form a single
    // directory are refused.
    if (account.empty() || account == "." || account == "..")
        return false;
    for (char c : account)
        if (c == '/' || static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

std::string ModemConnectionEntry(std::string_view modem) {
    return kModemConnectionPrefix + std::string(modem);
}

ModemSettings LoadModemSettings(const std::vector<std::string>& connections,
                                const ModemSettingsHooks& hooks) {
    const std::string sms = SmsIniPath();
    ModemSettings s;
    std::string modem = Read(sms, kSmsSection, "Modem1");
    // A route of another kind in Modem1 is shown as no modem, so none of its section is read.
    if (IsOtherRouteName(modem))
        modem.clear();
    // Cut to kModemNameLimit before it names the section and the account.
    s.modem = modem.substr(0, std::min(modem.size(), kModemNameLimit));
    if (!s.modem.empty()) {
        const std::string section = ModemSectionName(s.modem);
        s.isNetModem = IsNetModemName(s.modem);
        if (s.isNetModem) {
            std::string phoneUrl, phoneProxy;
            const std::string device = s.modem.substr(std::strlen(kNetModemPrefix));
            const bool answered = hooks.queryMmsSettings
                                      ? hooks.queryMmsSettings(device, phoneUrl, phoneProxy)
                                      : QueryMmsSettings(device, phoneUrl, phoneProxy);
            // A phone that does not answer contributes no values, which also keeps useDefaultMms
            // false.
            if (!answered)
                phoneUrl.clear(), phoneProxy.clear();
            s.url = Read(sms, section, "TarvsmsModemMMSURL");
            s.proxy = Read(sms, section, "TarvsmsModemMMSProxy");
            // The section's own values win; the phone's values fill in only what is empty.
            if (s.url.empty())
                s.url = phoneUrl;
            if (s.proxy.empty())
                s.proxy = phoneProxy;
            // Default settings count as in use only when the phone gave a URL and both resulting
            // values equal the phone's, case ignored; with empty INI keys and a phone URL, the
            // fields become the phone's and this is true.
            s.useDefaultMms =
                !phoneUrl.empty() && EqualsNoCase(s.url, phoneUrl) && EqualsNoCase(s.proxy, phoneProxy);
        } else {
            const std::string receiveTo = Read(sms, section, "ReceiveTo");
            s.storage = EqualsNoCase(receiveTo, "ME")       ? SmsStorage::DeviceMemory
                        : EqualsNoCase(receiveTo, "SM")     ? SmsStorage::SimCard
                        : EqualsNoCase(receiveTo, "Direct") ? SmsStorage::Direct
                                                            : SmsStorage::Default;
            const std::string access = Read(sms, section, "SMSAccess");
            s.smsAccess = EqualsNoCase(access, "GPRS")  ? SmsAccess::Gprs
                          : EqualsNoCase(access, "GSM") ? SmsAccess::Gsm
                                                        : SmsAccess::Default;
            s.apn = Read(sms, section, "APN");
            s.apnLogin = Read(sms, section, "APNLogin");
            s.apnPassword = Read(sms, section, "APNPass");
            s.proxy = Read(sms, section, "WAPGatewayIP");
            s.url = Read(sms, section, "MMSURL");
            const std::string profile = Read(sms, section, "DialUpProfile");
            // The modem's own entry ("Modem: " + modem) counts as standard; any other profile is
            // taken only when it matches a listed connection exactly, case included, so a profile
            // not in the list leaves the standard connection.
            if (!profile.empty() && !EqualsNoCase(profile, ModemConnectionEntry(s.modem))) {
                for (const std::string& entry : connections) {
                    if (entry == profile) {
                        s.nonStandardConnection = true;
                        s.connection = entry;
                        break;
                    }
                }
            }
        }
        // A missing ReceiveSMS key reads as "Yes", so a modem with no section receives SMS.
        s.receiveSms = IsYes(ReadProfileString(sms, section, "ReceiveSMS", "Yes", kValueCapacity));
    } else {
        // Without a modem nothing of its section is read: nothing is received.
        s.receiveSms = false;
    }
    // For no modem the account is the default one, so sendMms reflects whether the default
    // account's VASP.INI exists.
    s.sendMms = FileExists(MmsAccountVaspIni(MmsAccountName(s.modem)));
    const std::string receiveMms =
        s.modem.empty() ? std::string() : Read(sms, ModemSectionName(s.modem), "ReceiveMMS");
    // A section with no ReceiveMMS key that still receives SMS turns on both MMS directions, even
    // without a VASP.INI.
    if (receiveMms.empty() && s.receiveSms) {
        s.sendMms = true;
        s.receiveMms = true;
    } else {
        s.receiveMms = IsYes(receiveMms);
    }
    // Receiving MMS needs both sending MMS and receiving SMS; otherwise it is forced off.
    if (!(s.sendMms && s.receiveSms))
        s.receiveMms = false;
    return s;
}

bool UsesOtherConnection(const ModemSettings& s) {
    // With modem "COM3", "Modem: COM3" is its own connection (false), while "Modem: COM4" and
    // "Office VPN" are other ones (true).
    if (!s.nonStandardConnection || s.connection.empty())
        return false;
    if (!s.connection.starts_with(kModemConnectionPrefix))
        return true;
    return s.connection.substr(std::strlen(kModemConnectionPrefix)) != s.modem;
}

std::string RefusedField(const ModemSettings& s) {
    const std::array<std::pair<const char*, const std::string*>, 7> fields{{
        {"GSM/GPRS Modem", &s.modem},
        {"MMS APN", &s.apn},
        {"APN Login Name", &s.apnLogin},
        {"APN Password", &s.apnPassword},
        {"MMS Proxy Address", &s.proxy},
        {"MMS Server URL", &s.url},
        {"Network Connection", &s.connection},
    }};
    // Fields are checked in the order listed, so the first refused label is the one reported.
    for (const auto& [label, value] : fields)
        if (!IsStorableProfileValue(*value))
            return label;
    // Even a storable modem name is refused when its account would not form one directory, as with
    // "TarvSMSModem - a/b".
    if (!s.modem.empty() && !IsSafeAccountName(MmsAccountName(s.modem)))
        return "GSM/GPRS Modem";
    return {};
}

std::string RefusedFieldMessage(const std::string& label) {
    return "The value of \"" + label +
           "\" cannot be saved: it holds a line break or a character a file or account name cannot "
           "hold.\r\nNothing was saved.";
}

SaveResult SaveModemSettings(const ModemSettings& s, const ModemSettingsHooks& hooks) {
    SaveResult result;
    // With no modem the result stays ok and no file is touched.
    if (s.modem.empty())
        return result;
    result.refusedField = RefusedField(s);
    // The refusal comes before the first write, so nothing is half saved.
    if (!result.refusedField.empty()) {
        result.ok = false;
        return result;
    }
    Writer write{result};
    const std::string sms = SmsIniPath();
    const std::string mmsc = MmscIniPath();
    const std::string& name = s.modem;
    const bool net = IsNetModemName(name);
    const std::string section = ModemSectionName(name);
    const std::string account = MmsAccountName(name);
    auto addAccount = [&](const std::string& a) {
        return hooks.addAccount ? hooks.addAccount(a) : VASPOutAddUser(a.c_str()) != 0;
    };
    auto deleteAccount = [&](const std::string& a) {
        return hooks.deleteAccount ? hooks.deleteAccount(a) : VASPOutDeleteUser(a.c_str()) != 0;
    };

    // A changed account: the old one's directory, VASP account and route go.
    const std::string old = Read(mmsc, kMmscSection, "DefaultOutboundRoute");
    // The old route name is compared without case, so only a real account change removes the old
    // one; its directory is deleted only when the stored name is a single safe component.
    if (!old.empty() && !EqualsNoCase(old, account)) {
        if (IsSafeAccountName(old))
            DeleteTree(MmsAccountDirectory(old));
        deleteAccount(old);
        write(DeleteProfileKey(mmsc, kRoutingSection, old), mmsc);
    }

    write(WriteProfileString(sms, kSmsSection, "Modem1", name), sms);
    if (!net) {
        // Default storage, like default access below, maps to an empty value for
        // WriteOrDeleteProfileString.
        const char* receiveTo = s.storage == SmsStorage::DeviceMemory ? "ME"
                                : s.storage == SmsStorage::SimCard    ? "SM"
                                : s.storage == SmsStorage::Direct     ? "Direct"
                                                                      : "";
        write(WriteOrDeleteProfileString(sms, section, "ReceiveTo", receiveTo), sms);
    }
    write(WriteProfileString(sms, section, "ReceiveSMS", s.receiveSms ? "Yes" : "No"), sms);
    if (!net) {
        const char* access = s.smsAccess == SmsAccess::Gprs  ? "GPRS"
                             : s.smsAccess == SmsAccess::Gsm ? "GSM"
                                                             : "";
        write(WriteOrDeleteProfileString(sms, section, "SMSAccess", access), sms);
    }
    // ReceiveMMS is "Yes" only when both send and receive MMS are on, the same rule applied on
    // load.
    write(WriteProfileString(sms, section, "ReceiveMMS", s.sendMms && s.receiveMms ? "Yes" : "No"), sms);

    // Turning MMS sending off removes the account's directory, its VASP account and the whole
    // outbound routing section, then stops, so none of the VASP.INI keys below are written.
    if (!s.sendMms) {
        DeleteTree(MmsAccountDirectory(account));
        deleteAccount(account);
        write(DeleteProfileSection(mmsc, kRoutingSection), mmsc);
        return result;
    }

    // The account, its default route, its directory and an empty VASP.INI are set up before any
    // VASP.INI key is written.
    addAccount(account);
    write(WriteProfileString(mmsc, kMmscSection, "DefaultOutboundRoute", account), mmsc);
    MakeDirectories(MmsAccountDirectory(account), 0775);
    const std::string vasp = MmsAccountVaspIni(account);
    CreateEmptyFileIfMissing(vasp);
    // Both files get the same value for these keys.
    auto both = [&](std::string_view key, std::string_view value) {
        write(WriteOrDeleteProfileString(sms, section, key, value), sms);
        write(WriteOrDeleteProfileString(vasp, kVaspSection, key, value), vasp);
    };
    write(WriteProfileString(vasp, kVaspSection, "Protocol", "MM1"), vasp);
    write(WriteProfileString(vasp, kVaspSection, "ForceSenderAddress", "Yes"), vasp);
    // Network modems get an empty UseDial value, local modems "Yes".
    both("UseDial", net ? "" : "Yes");
    if (net) {
        write(WriteProfileString(vasp, kVaspSection, "Server",
                                 kNetModemHostPrefix + name.substr(std::strlen(kNetModemPrefix))),
              vasp);
        // An MMSVersion already in VASP.INI is kept; 1.2 is written only when the key is missing.
        if (Read(vasp, kVaspSection, "MMSVersion").empty())
            write(WriteProfileString(vasp, kVaspSection, "MMSVersion", "1.2"), vasp);
        // Network modems return here, so the dial-up and APN keys below are written only for local
        // modems.
        both("TarvsmsModemMMSURL", s.url);
        both("TarvsmsModemMMSProxy", s.proxy);
        return result;
    }
    if (UsesOtherConnection(s)) {
        const bool modemEntry = s.connection.starts_with(kModemConnectionPrefix);
        // A "Modem: " entry names the dialling modem after its prefix; any other entry leaves
        // UseModem empty.
        both("UseModem", modemEntry ? s.connection.substr(std::strlen(kModemConnectionPrefix)) : "");
        both("DialUpProfile", s.connection);
    } else {
        both("UseModem", name);
        both("DialUpProfile", ModemConnectionEntry(name));
    }
    both("APN", s.apn);
    both("APNLogin", s.apnLogin);
    both("APNPass", s.apnPassword);
    both("WAPGatewayIP", s.proxy);
    // The same URL goes to SMSGW.INI as MMSURL and to VASP.INI as Server.
    write(WriteOrDeleteProfileString(sms, section, "MMSURL", s.url), sms);
    write(WriteOrDeleteProfileString(vasp, kVaspSection, "Server", s.url), vasp);
    return result;
}

ModemControlStates ComputeControlStates(const ModemSettings& s) {
    ModemControlStates c;
    c.storageEnabled = s.receiveSms;
    // A network modem using the phone's default MMS settings has the MMS fields disabled even when
    // sending MMS.
    c.mmsBlockEnabled = s.sendMms && !(s.isNetModem && s.useDefaultMms);
    c.receiveMmsEnabled = s.sendMms && s.receiveSms;
    c.networkConnectionEnabled = s.nonStandardConnection;
    c.gsmRowsVisible = !s.isNetModem;
    c.useDefaultVisible = s.isNetModem;
    return c;
}

ConnectionTestResult RunConnectionTest(const ModemSettings& s, const ConnectionTestHooks& hooks) {
    ConnectionTestResult result;
    auto refuse = [&](const char* text, ConnectionTestField field) {
        ShowErrorBox(hooks.owner, text);
        result.missing = field;
        return result;
    };
    // Required fields are checked in the order URL, modem, proxy, and the first empty one is
    // reported.
    if (s.url.empty())
        return refuse("MMS Server URL is Required!", ConnectionTestField::Url);
    if (s.modem.empty())
        return refuse("Please select a modem", ConnectionTestField::Modem);
    if (s.proxy.empty())
        return refuse("MMS Proxy Address is Required!", ConnectionTestField::Proxy);
    auto cut = [](const std::string& text) { return text.substr(0, std::min(text.size(), kModemNameLimit)); };
    std::string proxy = cut(s.proxy);
    if (StartsWithNoCase(proxy, "http://"))
        proxy.erase(0, 7);

    const std::string file = ModemTestIniPath();
    ::unlink(file.c_str());
    const std::array<std::pair<const char*, std::string>, 5> values{{
        {"WAPGatewayIP", proxy},
        {"APN", cut(s.apn)},
        {"APNLogin", cut(s.apnLogin)},
        {"APNPass", cut(s.apnPassword)},
        {"ModemName", s.modem},
    }};
    // Each write is attempted even after one fails, because the call comes before && written.
    bool written = true;
    for (const auto& [key, value] : values)
        written = WriteProfileString(file, kModemTestSection, key, value) && written;
    if (UsesOtherConnection(s))
        written = WriteProfileString(file, kModemTestSection, "DialUpProfile", s.connection) && written;
    if (!written) {
        // A field the file cannot hold (or a file that cannot be written): the child would test
        // other settings than the page shows.
        ::unlink(file.c_str());
        const std::string refused = RefusedField(s);
        ShowErrorBox(hooks.owner, refused.empty() ? "Unable to write " + file : RefusedFieldMessage(refused));
        return result;
    }

    const bool hasRights = hooks.hasAdminRights ? hooks.hasAdminRights() : HasAdminRights();
    bool run = true;
    // Without admin rights the operator is asked to elevate; declining skips the child entirely,
    // and result.ran stays false.
    if (!hasRights)
        run = hooks.askToElevate ? hooks.askToElevate() : AskToElevate();
    while (run) {
        if (hooks.openWaitWindow)
            hooks.openWaitWindow();
        if (hooks.runChild) {
            hooks.runChild(!hasRights, kConnectionTestLimitMs);
        } else if (!hasRights) {
            SystemElevator().RunElevated({"/MODEMTEST"}, kConnectionTestLimitMs);
        } else {
            RunAndWait({ExecutablePath(), "/MODEMTEST"}, kConnectionTestLimitMs);
        }
        if (hooks.closeWaitWindow)
            hooks.closeWaitWindow();
        result.ran = true;
        const std::string text = ReadModemTestResult(file);
        // An empty result, such as from a child that wrote nothing, ends the loop without a
        // message box.
        if (text.empty())
            break;
        MessageBoxRequest box;
        box.text = text;
        box.owner = hooks.owner;
        // A result holding "OK!" anywhere, case ignored, counts as a pass.
        if (FindNoCase(text, "OK!") != std::string::npos) {
            MmsSettingsTested = true;
            result.passed = true;
            box.icon = MessageIcon::Information;
            ShowMessageBox(box);
            break;
        }
        box.icon = MessageIcon::Error;
        box.buttons = MessageButtons::RetryCancel;
        // Retry runs the child again with the same MODEMTEST.INI; Cancel leaves the loop.
        run = ShowMessageBox(box) == MessageAnswer::Retry;
    }
    ::unlink(file.c_str());
    return result;
}

void TakeOperatorSettings(ModemSettings& s, const OperatorSettings& chosen) {
    auto take = [](std::string& field, const std::string& value) {
        // The comparison ignores case, so a value that differs only in case neither changes the
        // field nor clears the test flag.
        if (EqualsNoCase(field, value))
            return;
        field = value;
        MmsSettingsTested = false;
    };
    // Network modems keep their APN fields; only proxy and URL are taken.
    if (!s.isNetModem) {
        take(s.apn, chosen.apn);
        take(s.apnLogin, chosen.apnLogin);
        take(s.apnPassword, chosen.apnPassword);
    }
    take(s.proxy, chosen.proxy);
    // The URL is always replaced but never clears MmsSettingsTested.
    s.url = chosen.url;
}

} // namespace tarv
