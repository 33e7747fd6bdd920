#pragma once
// The test sender, without any window: it queues one test SMS and one test MMS for a phone number,
// wakes the services, and follows each test once a second until the service has finished with it.
// What the page shows is computed here as data; the page only puts the texts into its controls
// and shows the boxes raised here.

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tarv {

inline constexpr int kTestTickMs = 1000;
inline constexpr std::size_t kPhoneNumberCapacity = 4095;
inline constexpr std::size_t kModemNameChars = 249;
inline constexpr std::uint32_t kCopyBufferBytes = 32768;
inline constexpr std::uint32_t kCopyBufferMinimum = 16;
inline constexpr unsigned kCancelPauseMs = 1000;
inline constexpr unsigned kDefaultWebPort = 8800;
inline constexpr const char kDefaultWebAddress[] = "127.0.0.1";
inline constexpr const char kNetworkModemPrefix[] = "TarvSMSModem - ";

inline constexpr const char kStatusWaiting[] = "Status:  Waiting";
inline constexpr const char kStatusModemOffLine[] = "Status:  Modem Off-Line";
inline constexpr const char kStatusConnectionError[] = "Status:  Connection Error";
inline constexpr const char kStatusRetryFormat[] = "Status:  Retry pending, %s attempts";
inline constexpr const char kLastErrorPrefix[] = "Last Error Info:  ";
inline constexpr const char kStatusSent[] = "Status:  OK -- Message Sent";
inline constexpr const char kStatusError[] = "Status:  ERROR";

// A number is valid when, after at most one leading "+", it has at least one character and every
// character is a decimal digit. Only valid numbers are ever written into a queue file.
bool IsValidPhoneNumber(std::string_view number);

// Copies what can be read from source (an open descriptor, from its position) to destination,
// through a buffer of 32768 bytes (halved while it cannot be had, down to 16), then truncates
// the destination at its position. False when no buffer could be had or a write failed or was
// short; a failed read ends the copy like the end of the file.
bool CopyFileContents(int source, int destination);

// The state of the two tests, kept for the life of the program: it survives closing the sheet
// and moving from the wizard to the main sheet.
struct TestMessageState {
    bool smsPending = false;
    bool mmsPending = false;
    bool smsDone = false;
    bool mmsDone = false;
    std::uint32_t smsTag = 0;
    std::uint32_t mmsTag = 0;
    bool pageActive = false;
};

struct TestServiceStates {
    bool smsInstalled = false;
    bool smsActive = false;
    bool mmscInstalled = false;
    bool mmscActive = false;
};

// Where the sender reaches the site: the service controller (interactive mode), the tick count,
// the local clock and the wake signal. The system implementation uses the real ones; tests hand
// in their own.
class TestSenderSite {
  public:
    virtual ~TestSenderSite() = default;
    virtual TestServiceStates Services() = 0;
    virtual void InstallServices() = 0;
    virtual void StartServices() = 0;
    virtual void StopServices() = 0;
    virtual std::uint32_t TickCount() = 0;
    virtual std::time_t Now() = 0;
    virtual void SleepMs(unsigned ms) = 0;
    virtual void Wake(std::string_view interfaceName, std::string_view connection) = 0;
    // Opens the gateway's web interface at url (the configured opener).
    virtual bool OpenUrl(const std::string& url) = 0;
};

class SystemTestSenderSite : public TestSenderSite {
  public:
    TestServiceStates Services() override;
    void InstallServices() override;
    void StartServices() override;
    void StopServices() override;
    std::uint32_t TickCount() override;
    std::time_t Now() override;
    void SleepMs(unsigned ms) override;
    void Wake(std::string_view interfaceName, std::string_view connection) override;
    bool OpenUrl(const std::string& url) override;
};

// The gateway's user accounts, as the web interface needs them. The account library's user file
// is reached only through these operations; until the console carries the account work, the
// default wiring knows no accounts and cannot create one.
struct UserAccountHooks {
    std::function<bool()> openUserFile;            // SMSOpenUserFile, read and write; false: no file
    std::function<bool()> firstRecordExists;       // SMSGetUserRecord for index 0 found a record
    std::function<bool(void* owner)> addNewRecord; // the account editor on a cleared record, and
                                                   // SMSAddUser when it ended with OK; true when added
    std::function<void()> closeUserFile;           // SMSCloseUserFile
};
UserAccountHooks NoAccountsKnown();

// What one tick, send or cancel asks the page to show. A text that is nullopt stays as it is.
struct TestView {
    bool webInterfaceEnabled = false;
    bool numberEnabled = false;
    bool sendSmsEnabled = false;
    bool sendMmsEnabled = false;
    bool cancelVisible = false;
    std::optional<std::string> smsStatus, smsDetail, mmsStatus, mmsDetail;
    // Set only while the page is its sheet's active page: whether the wizard's Finish is available
    // (Back stays available either way).
    std::optional<bool> wizardFinishEnabled;
};

// The files of a test, by its tag: the request in the SMS queue directory, the message and
// control files in the MMS queue directory.
std::string TestRequestPath(std::uint32_t tag);
std::string TestMmsMessagePath(std::uint32_t tag);
std::string TestMmsControlPath(std::uint32_t tag);

class TestSender {
  public:
    TestSender(TestMessageState& state, TestSenderSite& site) : state_(state), site_(site) {}

    // One tick: enables the controls and follows the pending tests. number is the phone number
    // field's text; it is looked at only while the SMS service is up.
    TestView Tick(std::string_view number);

    // The send buttons after the number field changed: both on for a valid number, else both off.
    static bool SendButtonsEnabledFor(std::string_view number) { return IsValidPhoneNumber(number); }

    // The send buttons. Nothing happens for an invalid number. A file that cannot be created is
    // reported in an error box owned by owner; the view then changes nothing.
    TestView SendTestSms(std::string_view number, void* owner);
    TestView SendTestMms(std::string_view number, void* owner);

    // Withdraws the pending tests: deletes their files (stopping the services for a moment when a
    // file will not go). The next tick finds them gone and completes the tests.
    void Cancel();

    // "Test Using Web Interface": installs or starts the SMS service when needed; with web logins
    // required, makes sure an account exists (offering to create the first one); then opens the
    // interface. False when nothing was opened.
    bool OpenWebInterface(const UserAccountHooks& accounts, void* owner);

    // The wizard's Finish is available once a test has completed (a cancelled one too) and none
    // is pending.
    bool FinishAvailable() const;
    bool CancelVisible() const { return state_.smsPending || state_.mmsPending; }

  private:
    void EnsureSmsService();
    void EnsureMmscService();
    void FollowSms(TestView& view);
    void FollowMms(TestView& view);
    void Withdraw(std::initializer_list<std::string> files);

    TestMessageState& state_;
    TestSenderSite& site_;
};

// "http://%s:%u/" from SMSGW.INI [SMSGW] IPAddress (empty: 127.0.0.1) and WebPort (0 or no
// number: 8800).
std::string WebInterfaceUrl();

} // namespace tarv
