/*
 * Runs the test page that sends a test SMS or MMS through the gateway and opens its web interface.
 * SendTestSms and SendTestMms make sure the services are there, write request files into the queue
 * folders under a tag taken from the tick count, set the pending state in state_ and wake the
 * service interfaces. Tick is called repeatedly: it derives which controls are enabled from the
 * service states in site_ and state_, and for each pending test the Follow methods check whether
 * its file is still queued (retry or connection error shown) or gone (pending ends and the outcome
 * is looked up in the day's log by the test's message ID). Cancel and Withdraw delete queued test
 * files; SystemTestSenderSite links the site calls to the real services, clock and URL opener.
 */
#include "queues/TestSender.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/WaitCursor.h"
#include "queues/MessageFiles.h"
#include "services/ServiceController.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace tarv {
namespace {

// Passed to ReadProfileString as the room for each value read.
constexpr std::size_t kRetryValueCapacity = 250;
constexpr std::size_t kWebAddressCapacity = 500;
constexpr std::size_t kWebPortCapacity = 32;
constexpr std::size_t kWebAuthCapacity = 32;

constexpr const char kSmsRequestError[] = "Error creating SMS request file in queue";
constexpr const char kMmsRequestError[] = "Error creating MMS request file in queue";
constexpr const char kTemplateMissingCaption[] = "Error locating MMS message template file";
constexpr const char kNoAccountsQuestion[] =
    "No user accounts are defined.\r\nCreate a user account to access the web interface?";

// F_OK tests only that the path exists; it is passed to std::none_of in Withdraw as a predicate.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The modem named Modem1 is used both for its connection error file and as the connection woken
// for SMSOut.
std::string ModemName() {
    return ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", kModemNameChars + 1);
}

void ShowError(const std::string& text, void* owner, const std::string& caption = kProgramTitle) {
    MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = MessageIcon::Error;
    request.owner = owner;
    ShowMessageBox(request);
}

// snprintf keeps the text within the buffer, sized as the format plus the room for the retry
// value.
std::string RetryStatus(const std::string& count) {
    char text[sizeof kStatusRetryFormat + kRetryValueCapacity];
    std::snprintf(text, sizeof text, kStatusRetryFormat, count.c_str());
    return text;
}

// A test whose file is still queued: the retry count and last error the service noted in section
// of file. Before the first retry only the detail is cleared.
void ShowRetry(const std::string& file, const char* section, std::optional<std::string>& status,
               std::optional<std::string>& detail) {
    // No RetryCount means the service has not retried yet; the status is then left as it was, for
    // example the waiting text.
    std::string count = ReadProfileString(file, section, "RetryCount", "", kRetryValueCapacity);
    if (count.empty()) {
        detail = "";
        return;
    }
    status = RetryStatus(count);
    detail = kLastErrorPrefix + ReadProfileString(file, section, "LastErrorInfo", "", kRetryValueCapacity);
}

// A test whose file the service has taken: cleared, then its outcome when the day's log names it.
void ShowOutcome(const LogOutcome& outcome, std::optional<std::string>& status,
                 std::optional<std::string>& detail) {
    // Both are cleared first, so a test the log does not name shows blank status and detail.
    status = "";
    detail = "";
    if (outcome.found) {
        status = outcome.ok ? kStatusSent : kStatusError;
        detail = outcome.ok ? "" : outcome.detail;
    }
}

// Copies the template into a hidden temporary file beside the message file and renames it into
// place, so that the service never picks up half a message. False when the file could not be
// created; the copy's own result is not looked at, as the gateway's console never did.
bool WriteMessageFromTemplate(const std::string& path, int templateFd) {
    // The process ID and the counter keep temporary names apart, and O_EXCL refuses one that
    // already exists. For ".../abc" the name is ".../.abc.<pid>.<n>.tmp"; with no slash,
    // find_last_of gives npos, npos + 1 is 0, and the temporary goes in the current directory.
    static std::atomic<unsigned> sequence{0};
    std::size_t slash = path.find_last_of('/');
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                            std::to_string(::getpid()) + "." + std::to_string(sequence++) + ".tmp";
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The copy starts at the template's current position, which is its start because SendTestMms
    // has just opened it.
    CopyFileContents(templateFd, fd);
    bool closed = ::close(fd) == 0;
    // On a failed close or rename the temporary is removed, so no half-written file is left
    // behind.
    if (!closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// One optional leading '+', then at least one digit and nothing else: "+123" passes, while "+" and
// "12-34" fail.
bool IsValidPhoneNumber(std::string_view number) {
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    if (number.empty())
        return false;
    for (char c : number)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The buffer halves from kCopyBufferBytes until an allocation succeeds, giving up below
// kCopyBufferMinimum. A read returning 0 or an error ends the loop; only a short write makes the
// result false.
bool CopyFileContents(int source, int destination) {
    std::uint32_t size = kCopyBufferBytes;
    char* buffer = nullptr;
    while (size >= kCopyBufferMinimum && (buffer = new (std::nothrow) char[size]) == nullptr)
        size /= 2;
    if (buffer == nullptr)
        return false;
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(source, buffer, size);
        if (got <= 0)
            break;
        if (WriteText(destination, std::string_view(buffer, static_cast<std::size_t>(got))) !=
            static_cast<std::size_t>(got)) {
            ok = false;
            break;
        }
    }
    delete[] buffer;
    if (!ok)
        return false;
    // What lay in the destination beyond the copy goes.
    off_t end = ::lseek(destination, 0, SEEK_CUR);
    // The truncation result is ignored; the copy counts as done either way.
    if (end >= 0) [[maybe_unused]]
        int truncated = ::ftruncate(destination, end);
    return true;
}

// With these hooks and WebAuth on, OpenWebInterface asks its question, the add fails, the second
// check still finds no record, and it returns false.
UserAccountHooks NoAccountsKnown() {
    UserAccountHooks hooks;
    hooks.openUserFile = [] { return true; };
    hooks.firstRecordExists = [] { return false; };
    hooks.addNewRecord = [](void*) { return false; };
    hooks.closeUserFile = [] {};
    return hooks;
}

// The tag from TickCount names the files and also gives TestMessageId, which the Follow methods
// look for in the logs.
std::string TestRequestPath(std::uint32_t tag) {
    return QueueDirectory() + TestRequestFileName(tag);
}
std::string TestMmsMessagePath(std::uint32_t tag) {
    return VaspQueueDirectory() + TestMmsMessageFileName(tag);
}
std::string TestMmsControlPath(std::uint32_t tag) {
    return VaspQueueDirectory() + TestMmsControlFileName(tag);
}

std::string WebInterfaceUrl() {
    std::string ini = SmsIniPath();
    // Both an unparsable or "0" port and one over 32 bits fall back to kDefaultWebPort.
    unsigned long port = ParseDecimal(ReadProfileString(ini, "SMSGW", "WebPort", "8800", kWebPortCapacity));
    if (port == 0 || port > 0xFFFFFFFFul)
        port = kDefaultWebPort;
    std::string address = ReadProfileString(ini, "SMSGW", "IPAddress", "", kWebAddressCapacity);
    if (address.empty())
        address = kDefaultWebAddress;
    char url[kWebAddressCapacity + 32];
    std::snprintf(url, sizeof url, "http://%s:%u/", address.c_str(), static_cast<unsigned>(port));
    return url;
}

// ---- The tick ---------------------------------------------------------------------------------

TestView TestSender::Tick(std::string_view number) {
    // The enable flags are worked out before FollowSms and FollowMms may clear the pending flags,
    // so a test that ends in this tick unlocks its controls on the next one.
    TestView view;
    TestServiceStates services = site_.Services();
    bool smsUp = services.smsInstalled && services.smsActive;
    view.webInterfaceEnabled = smsUp;
    view.numberEnabled = smsUp && !state_.smsPending;
    // The number is cut to kPhoneNumberCapacity the same way the Send methods cut it, so both
    // judge the same text.
    bool valid = smsUp && IsValidPhoneNumber(number.substr(0, kPhoneNumberCapacity));
    view.sendSmsEnabled = valid && !state_.smsPending;
    view.sendMmsEnabled = valid && services.mmscInstalled && services.mmscActive && !state_.mmsPending;
    view.cancelVisible = CancelVisible();
    if (state_.smsPending)
        FollowSms(view);
    if (state_.mmsPending)
        FollowMms(view);
    if (state_.pageActive)
        view.wizardFinishEnabled = FinishAvailable();
    return view;
}

// While the request file is still there, a connection error for the modem takes precedence over
// the retry details. Once the service has taken it, pending ends and the outcome comes from the
// SMS-out log named for the time of this tick.
void TestSender::FollowSms(TestView& view) {
    std::string request = TestRequestPath(state_.smsTag);
    if (Exists(request)) {
        std::string error = ReadErrorFile(ModemName(), ErrorSource::Connection);
        if (!error.empty()) {
            view.smsStatus = kStatusModemOffLine;
            view.smsDetail = error;
        } else {
            ShowRetry(request, "ErrorDetail", view.smsStatus, view.smsDetail);
        }
        return;
    }
    state_.smsPending = false;
    state_.smsDone = true;
    ShowOutcome(FindSmsOutLogOutcome(GetProgramDataDirectory() + SmsOutLogFileNameFor(site_.Now()),
                                     TestMessageId(state_.smsTag)),
                view.smsStatus, view.smsDetail);
}

// Errors are read for the test route, retry details from the control file's Routing section, and
// the outcome from the MMSC log named for the time of this tick.
void TestSender::FollowMms(TestView& view) {
    std::string message = TestMmsMessagePath(state_.mmsTag);
    if (Exists(message)) {
        std::string error = ReadErrorFile(kTestMmsRoute, ErrorSource::MmscRoute);
        if (!error.empty()) {
            view.mmsStatus = kStatusConnectionError;
            view.mmsDetail = error;
        } else {
            ShowRetry(TestMmsControlPath(state_.mmsTag), "Routing", view.mmsStatus, view.mmsDetail);
        }
        return;
    }
    state_.mmsPending = false;
    state_.mmsDone = true;
    ShowOutcome(FindMmscLogOutcome(GetProgramDataDirectory() + MmscLogFileNameFor(site_.Now()),
                                   TestMessageId(state_.mmsTag)),
                view.mmsStatus, view.mmsDetail);
}

// Finishing needs no test still pending and at least one test that has completed.
bool TestSender::FinishAvailable() const {
    return !state_.smsPending && !state_.mmsPending && (state_.smsDone || state_.mmsDone);
}

// ---- Sending ----------------------------------------------------------------------------------

// Installing and starting wait for the services: the wait cursor shows it.
void TestSender::EnsureSmsService() {
    // Services is queried again after the install, so a service the install left stopped is still
    // started.
    if (!site_.Services().smsInstalled) {
        ScopedWaitCursor wait;
        site_.InstallServices();
    }
    if (!site_.Services().smsActive) {
        ScopedWaitCursor wait;
        site_.StartServices();
    }
}

void TestSender::EnsureMmscService() {
    if (!site_.Services().mmscInstalled) {
        ScopedWaitCursor wait;
        site_.InstallServices();
    }
    if (!site_.Services().mmscActive) {
        ScopedWaitCursor wait;
        site_.StartServices();
    }
}

// An invalid number or a failed write returns the default view and leaves state_ unchanged; the
// test becomes pending only once its request file exists.
TestView TestSender::SendTestSms(std::string_view number, void* owner) {
    TestView view;
    number = number.substr(0, kPhoneNumberCapacity);
    if (!IsValidPhoneNumber(number))
        return view;
    EnsureSmsService();
    std::uint32_t tag = site_.TickCount();
    if (!WriteMessageFile(TestRequestPath(tag), TestSmsRequestText(number))) {
        ShowError(kSmsRequestError, owner);
        return view;
    }
    state_.smsTag = tag;
    state_.smsPending = true;
    view.smsStatus = kStatusWaiting;
    view.smsDetail = "";
    // Waking the modem's SMSOut interface lets the service notice the new request.
    site_.Wake("SMSOut", ModemName());
    return view;
}

TestView TestSender::SendTestMms(std::string_view number, void* owner) {
    TestView view;
    number = number.substr(0, kPhoneNumberCapacity);
    if (!IsValidPhoneNumber(number))
        return view;
    EnsureMmscService();
    std::string templatePath = GetRealProgramDirectory() + kMmsTemplateFileName;
    int templateFd = ::open(templatePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (templateFd < 0) {
        ShowError(templatePath, owner, kTemplateMissingCaption);
        return view;
    }
    std::uint32_t tag = site_.TickCount();
    std::string control = TestMmsControlPath(tag);
    // The control file first: the service takes a message file only once its control file is
    // there, and the message file appears whole, by a rename.
    if (!WriteMessageFile(control, TestMmsControlText(tag, number))) {
        ShowError(kMmsRequestError, owner);
        ::close(templateFd);
        return view;
    }
    // If the message cannot be written, the control file is removed, so no control file is left
    // without its message.
    if (!WriteMessageFromTemplate(TestMmsMessagePath(tag), templateFd)) {
        ::unlink(control.c_str());
        ShowError(kMmsRequestError, owner);
        ::close(templateFd);
        return view;
    }
    state_.mmsTag = tag;
    state_.mmsPending = true;
    view.mmsStatus = kStatusWaiting;
    view.mmsDetail = "";
    std::string modem = ModemName();
    // The prefix is compared without regard to case; when the modem's name has it, the rest of the
    // name is woken too, and the test route is woken in every case.
    if (StartsWithNoCase(modem, kNetworkModemPrefix))
        site_.Wake("VASPOut", modem.substr(std::string_view(kNetworkModemPrefix).size()));
    site_.Wake("VASPOut", kTestMmsRoute);
    ::close(templateFd);
    return view;
}

// Pending flags are not cleared here; the next Tick finds the files gone and ends the test through
// the Follow methods and their log lookup.
void TestSender::Cancel() {
    if (state_.smsPending)
        Withdraw({TestRequestPath(state_.smsTag)});
    if (state_.mmsPending)
        Withdraw({TestMmsMessagePath(state_.mmsTag), TestMmsControlPath(state_.mmsTag)});
}

// Deletes a test's files; a file that will not go is deleted again with the services stopped for
// a moment.
void TestSender::Withdraw(std::initializer_list<std::string> files) {
    // Services are stopped only when a file survived the first attempt; after the second deletion,
    // the pause of kCancelPauseMs comes before they are started again.
    ScopedWaitCursor wait;
    for (const std::string& file : files)
        ::unlink(file.c_str());
    if (std::none_of(files.begin(), files.end(), Exists))
        return;
    site_.StopServices();
    for (const std::string& file : files)
        ::unlink(file.c_str());
    site_.SleepMs(kCancelPauseMs);
    site_.StartServices();
}

// ---- The web interface ------------------------------------------------------------------------

bool TestSender::OpenWebInterface(const UserAccountHooks& accounts, void* owner) {
    // The SMS service is ensured even when the account check then refuses.
    EnsureSmsService();
    if (IsYes(ReadProfileString(SmsIniPath(), "SMSGW", "WebAuth", "Yes", kWebAuthCapacity))) {
        // A failed open returns at once; closeUserFile is called only after a successful open.
        if (!accounts.openUserFile())
            return false;
        bool exists = accounts.firstRecordExists();
        if (!exists) {
            MessageBoxRequest question;
            question.text = kNoAccountsQuestion;
            question.icon = MessageIcon::Question;
            question.buttons = MessageButtons::YesNo;
            question.owner = owner;
            if (ShowMessageBox(question) == MessageAnswer::Yes)
                accounts.addNewRecord(owner);
            // The result of addNewRecord is not used: whether a record now exists is checked again
            // instead.
            exists = accounts.firstRecordExists();
        }
        // The user file is closed whichever way the check went.
        accounts.closeUserFile();
        if (!exists)
            return false;
    }
    return site_.OpenUrl(WebInterfaceUrl());
}

// ---- The running site -------------------------------------------------------------------------

TestServiceStates SystemTestSenderSite::Services() {
    // Activity is queried only for an installed service; one not installed counts as inactive.
    TestServiceStates states;
    states.smsInstalled = IsSmsServiceInstalled();
    states.smsActive = states.smsInstalled && IsSmsServiceActive();
    states.mmscInstalled = IsMmscServiceInstalled();
    states.mmscActive = states.mmscInstalled && IsMmscServiceActive();
    return states;
}
void SystemTestSenderSite::InstallServices() {
    tarv::InstallServices(ServiceMode::Interactive);
}
void SystemTestSenderSite::StartServices() {
    tarv::StartServices(ServiceMode::Interactive);
}
void SystemTestSenderSite::StopServices() {
    tarv::StopServices(ServiceMode::Interactive);
}
std::uint32_t SystemTestSenderSite::TickCount() {
    // The milliseconds are cut to 32 bits, so the tag wraps around.
    return static_cast<std::uint32_t>(SystemClock().NowMs());
}
std::time_t SystemTestSenderSite::Now() {
    return std::time(nullptr);
}
void SystemTestSenderSite::SleepMs(unsigned ms) {
    SystemClock().SleepMs(ms);
}
void SystemTestSenderSite::Wake(std::string_view interfaceName, std::string_view connection) {
    SetEventForInterface(interfaceName, connection);
}
bool SystemTestSenderSite::OpenUrl(const std::string& url) {
    return OpenWithCommand(GetPlatformConfig().openerCommand, url, "./");
}

} // namespace tarv
