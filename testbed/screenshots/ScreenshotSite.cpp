#include "testbed/screenshots/ScreenshotSite.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "libs/acct/UserFile.h"
#include "platform/PlatformConfig.h"
#include "platform/RunitServiceManager.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"
#include "testbed/site/SiteTools.h"

#include <csignal>
#include <filesystem>

namespace tarv::screenshots {
namespace {

// The simulated services and the firewall tool, copied beside the site's own configuration so
// that the services find the site's data as the console does.
const char* const kSiblingPrograms[] = {"gwsvc", "mmscsvc", "fwconfig"};

// A few user accounts for the users page and the account editor to show.
void AddSampleAccounts() {
    struct Sample {
        const char* name;
        const char* fullName;
        std::uint8_t menu;
        bool admin, smpp;
        const char* routed;
    };
    const Sample samples[] = {
        {"admin", "Site Administrator", kWebMenuAllOptions, true, false, ""},
        {"alice", "Alice Martin", kWebMenuTextSmsOnly, false, true, "+15550100,+15550101"},
        {"helpdesk", "Help Desk", kWebMenuAllOptions, false, true, ""},
        {"sales", "Sales Team", kWebMenuTextSmsOnly, false, false, ""},
    };
    UserFileHandle file = nullptr;
    if (!SMSOpenUserFile(&file, kUserFileReadWrite))
        return;
    for (const Sample& s : samples) {
        UserRecord record{};
        SetRecordText(record, kUserNameOffset, kUserNameSlot, s.name);
        SetRecordText(record, kPasswordOffset, kPasswordSlot, "changeme");
        SetRecordText(record, kFullNameOffset, kFullNameSlot, s.fullName);
        record.bytes[kSmppLoginOffset] = s.smpp ? 1 : 0;
        record.bytes[kWebMenuOffset] = s.menu;
        record.bytes[kAdminAccessOffset] = s.admin ? kAdminAccessCode : 0;
        record.bytes[kAcceptReceivedOffset] = *s.routed ? 1 : 0;
        SMSAddUser(file, &record);
        if (*s.routed)
            WriteProfileString(SmsIniPath(), "Inbound SMS Routing", s.name, s.routed);
    }
    SMSCloseUserFile(file);
}

} // namespace

ScreenshotSite::ScreenshotSite(const std::string& root) : root_(root) {
    std::error_code error;
    std::filesystem::create_directories(root_, error);
    SetPlatformConfig(PlatformConfigForRoot(root_));
    const std::string data = GetProgramDataDirectory();
    SetIniPaths(data + "SMSGW.INI", data + "MMSC.INI");

    const std::string sms = SmsIniPath();
    const std::string modem = "Modem - Simulated GSM Modem";
    WriteProfileString(sms, "SMSGW", "Modem1", "Simulated GSM Modem");
    // Ports nobody listens on right now, so that the simulator's ports take none from others.
    WriteProfileString(sms, "SMSGW", "WebPort", FormatUnsigned(site::FreeLoopbackPort()));
    WriteProfileString(sms, "SMSGW", "SMPPPort", FormatUnsigned(site::FreeLoopbackPort()));
    WriteProfileString(sms, "SMSGW", "IPAddress", "127.0.0.1");
    WriteProfileString(sms, "SMSGW", "ReceiveSMS", "Yes");
    WriteProfileString(sms, "SMSGW", "Debug", "Yes");
    WriteProfileString(sms, modem, "ReceiveSMS", "Yes");
    WriteProfileString(sms, modem, "MMSURL", "http://mms.example.net/servlets/mms");
    WriteProfileString(sms, modem, "WAPGatewayIP", "10.10.10.10:8080");
    WriteProfileString(sms, modem, "APN", "mms.example.net");
    WriteProfileString(MmscIniPath(), "MMSC", "Debug", "Yes");
    // An SMS and an MMS mailbox, two authorised senders and an MM7 receiver, for the e-mail
    // dialogs and the MM7 dialog.
    const std::string mmsc = MmscIniPath();
    for (const auto& [key, address] : {std::pair{"SMSMailbox", "sms@gateway.example.net"},
                                       std::pair{"MMSMailbox", "mms@gateway.example.net"}}) {
        const std::string section = std::string("Mailbox-") + address;
        WriteProfileString(mmsc, "MMSC", key, address);
        WriteProfileString(mmsc, section, "EMailAddress", address);
        WriteProfileString(mmsc, section, "EMailFullName", "Tarv SMS Gateway");
        WriteProfileString(mmsc, section, "Username", "gateway");
        WriteProfileString(mmsc, section, "Password", "example");
        WriteProfileString(mmsc, section, "IMAPServer", "mail.example.net:993");
        WriteProfileString(mmsc, section, "UseSSL", "Yes");
        WriteProfileString(mmsc, section, "SMTPServer", "mail.example.net:587");
    }
    WriteProfileString(mmsc, "AuthEMailSMS", "User1", "office@example.net,Office");
    WriteProfileString(mmsc, "AuthEMailSMS", "User2", "alerts@example.net");
    const std::string vasp = data + "VASPOUT/vuvorudurezoz7/";
    std::filesystem::create_directories(vasp, error);
    WriteProfileString(vasp + "VASP.INI", "VASP", "Protocol", "MM7");
    WriteProfileString(vasp + "VASP.INI", "VASP", "Server", "https://apps.example.net/mm7/receive");
    WriteProfileString(vasp + "VASP.INI", "VASP", "VASPID", "tarv");
    WriteProfileString(vasp + "VASP.INI", "VASP", "MM7Version", "6.8.0");
    AddSampleAccounts();

    // The manual beside the site's programs, so that the sheets show their Help button.
    std::filesystem::copy_file(ExecutableDirectory() + kManualFileName, root_ + kManualFileName,
                               std::filesystem::copy_options::overwrite_existing, error);
    DetectManual();
}

bool ScreenshotSite::StartServices() {
    if (!site::RunitAvailable())
        return false;
    for (const char* program : kSiblingPrograms) {
        if (!site::PlaceProgram(ExecutableDirectory() + program, root_ + program))
            return false;
    }
    const std::string serviceDir = GetPlatformConfig().serviceDir;
    const bool supervised = runit::FindSupervisor(serviceDir) != 0;
    servicesInstalled_ = InstallServices(ServiceMode::NonInteractive);
    if (!supervised)
        supervisor_ = runit::FindSupervisor(serviceDir);
    return servicesInstalled_ && IsSmsServiceActive() && IsMmscServiceActive();
}

ScreenshotSite::~ScreenshotSite() {
    if (servicesInstalled_) {
        StopServices(ServiceMode::NonInteractive);
        RemoveServices(ServiceMode::NonInteractive);
    }
    // runsvdir ends on a hang-up, after telling each runsv it still has to end.
    if (supervisor_ > 0)
        ::kill(supervisor_, SIGHUP);
}

} // namespace tarv::screenshots
