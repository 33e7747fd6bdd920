#include "testbed/screenshots/ScreenshotSite.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "libs/acct/UserFile.h"
#include "modem/ModemTranscript.h"
#include "platform/Clock.h"
#include "platform/PlatformConfig.h"
#include "platform/RunitServiceManager.h"
#include "platform/ui/SheetState.h"
#include "queues/QueueScanner.h"
#include "services/ServiceController.h"
#include "status/DailyCounter.h"
#include "testbed/gwsim/MessageStoreModule.h"
#include "testbed/site/SiteTools.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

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

// What the running simulator puts into the four stores, so that the queue windows show rows: a
// slow modem's queue, received messages in the day's folder.
const char* const kSmsStoreCommands[] = {
    "Action=Queue\nUser=webshop\nNumber=+4791234567\nText=Your order has shipped\nRetries=2\n"
    "Error=Modem not responding",
    "Action=Queue\nFolder=web\nUser=alerts\nNumber=+4790011223\nText=Disk space low on server 3",
    "Action=Queue\nUser=admin\nNumber=+4798765432\nText=Meeting moved to 14:00",
    "Action=Receive\nFolder=20140615\nFrom=+4791234567\nTo=+4790000000\nText=STOP",
    "Action=Receive\nFolder=20140615\nFrom=+4795550100\nTo=+4790000000\nText=Yes, see you at 14:00",
};
const char* const kMmscStoreCommands[] = {
    "Action=Queue\nFrom=shop@example.net\nNumber=+4791234567\nRetries=1\nError=WAP gateway timeout",
    "Action=Queue\nFrom=news@example.net\nNumber=+4790011223",
    "Action=Receive\nFolder=20140615\nFrom=+4795550100\nTo=+4790000000\nSubject=Holiday picture\n"
    "Text=Greetings from the coast",
};

bool StoresFilled() {
    return ScanOutboundSms().rows.size() >= 3 && ScanReceivedSms().rows.size() >= 2 &&
           ScanOutboundMms().rows.size() >= 2 && ScanReceivedMms().rows.size() >= 1;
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

    // A month of sent messages for the status page's chart, and the transcript of a modem test for
    // the Debug Logs page.
    WriteSampleStatistics();
    WriteSampleTranscript();

    // The manual beside the site's programs, so that the sheets show their Help button.
    std::filesystem::copy_file(ExecutableDirectory() + kManualFileName, root_ + kManualFileName,
                               std::filesystem::copy_options::overwrite_existing, error);
    DetectManual();
}

void ScreenshotSite::WriteSampleStatistics() {
    const std::string privateDir = GetPlatformConfig().privateDataDir;
    std::error_code error;
    std::filesystem::create_directories(privateDir + "STATS", error);
    const CalendarDate today = LocalToday();
    for (int year : {today.year - 1, today.year}) {
        std::string bytes;
        for (unsigned day = 1; day <= kCounterDays; ++day) {
            // A working-week rhythm: busy weekdays, quiet weekends.
            std::uint32_t count = day % 7 < 2 ? 40 + day % 13 : 180 + (day * 37) % 90;
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<char>((count >> shift) & 0xFF));
        }
        int fd = ::open(CounterFilePath(privateDir, "SMSSENT", year).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            WriteText(fd, bytes);
            ::close(fd);
        }
    }
}

void ScreenshotSite::WriteSampleTranscript() {
    // The dialogue of a passing test on a PDU modem, as the modem test records it.
    FakeClock clock;
    ModemTranscript transcript("Simulated GSM Modem", clock);
    const std::pair<const char*, const char*> dialogue[] = {
        {"\r", "\r"},
        {"ATE0V1\r", "ATE0V1\r\r\nOK\r\n"},
        {"AT+CFUN?\r", "\r\n+CFUN: 1\r\n\r\nOK\r\n"},
        {"AT+CPIN?\r", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
        {"AT+CPIN=\"1234\"\r", "\r\nOK\r\n"},
        {"AT+CSMS=0\r", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
        {"AT+COPS?\r", "\r\n+COPS: 0,0,\"Example Net\"\r\n\r\nOK\r\n"},
        {"AT+CMGF=0\r", "\r\nOK\r\n"},
        {"AT+CMGS=86\r", "\r\n> "},
        {"\x1b", "\r\nOK\r\n"},
    };
    transcript.Speed(115200);
    for (const auto& [sent, received] : dialogue) {
        transcript.Sent(sent);
        clock.Advance(140);
        transcript.Received(received);
        clock.Advance(20);
        if (std::string_view(sent) == "ATE0V1\r")
            transcript.Box("Initialised modem at 115200 bps");
    }
    transcript.Box("Modem successfully tested!");
    transcript.Finish(true);
    WriteModemTranscript(ModemTranscriptDirectory(), transcript.Text());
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
    if (!servicesInstalled_ || !IsSmsServiceActive() || !IsMmscServiceActive())
        return false;
    for (const char* command : kSmsStoreCommands)
        gwsim::SendStoreCommand(gwsim::Role::Sms, command);
    for (const char* command : kMmscStoreCommands)
        gwsim::SendStoreCommand(gwsim::Role::Mmsc, command);
    // The queue windows' pictures show these rows; without them the windows are merely empty.
    site::WaitUntil(StoresFilled, std::chrono::seconds(20));
    return true;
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
