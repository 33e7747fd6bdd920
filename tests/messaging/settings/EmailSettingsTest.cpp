// The e-mail settings without a window: mailboxes in MMSC.INI, the page's options, the authorised
// senders, and the access rights of the file that holds the mailbox password.

#include "messaging/EmailSettings.h"
#include "SettingsSite.h"
#include "config/Directories.h"
#include "config/Profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::SettingsSite;

// Group id handed to the settings site in the permission test, which then expects MMSC.INI to
// belong to this group.
constexpr const char kGatewayGid[] = "12345";

// Builds a mailbox with every field filled with a non-default value, so a save writes each key.
// The server kind is left at its default, which the first test shows is stored as IMAPServer.
MailboxSettings Mailbox(const std::string& address) {
    MailboxSettings settings;
    settings.address = address;
    settings.fullName = "Gateway";
    settings.user = "gw";
    settings.password = "pw";
    settings.incomingHost = "imap.example.org";
    settings.incomingPort = "993";
    settings.useTls = true;
    settings.smtpHost = "smtp.example.org";
    settings.smtpPort = "587";
    settings.pollInterval = "60";
    return settings;
}

// Reads one key of MMSC.INI through the site helper, which answers "<absent>" for a missing key,
// so the tests can tell a removed key from one stored empty.
std::string Mmsc(const std::string& section, const std::string& key) {
    return SettingsSite::Value(MmscIniPath(), section, key);
}

TEST(EmailSettingsTest, MailboxIsStoredUnderItsAddressAndLoadsBack) {
    SettingsSite site;
    // The second argument is the address the mailbox was stored under before; empty means a first
    // save with no old section to move or drop.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("sms@example.org")));
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "sms@example.org");
    // Each mailbox's keys live in a section named after its address, while the MMSC section only
    // points to it.
    const std::string section = "Mailbox-sms@example.org";
    EXPECT_EQ(Mmsc(section, "EMailAddress"), "sms@example.org");
    // Host and port are joined into one key as host:port, and only the key of the chosen server
    // kind is written.
    EXPECT_EQ(Mmsc(section, "IMAPServer"), "imap.example.org:993");
    EXPECT_EQ(Mmsc(section, "POP3Server"), "<absent>");
    EXPECT_EQ(Mmsc(section, "UseSSL"), "Yes");
    EXPECT_EQ(Mmsc(section, "SMTPServer"), "smtp.example.org:587");
    EXPECT_EQ(Mmsc(section, "Password"), "pw");
    EXPECT_EQ(Mmsc(section, "PollInterval"), "60");
    // The MMS mailbox is a separate one.
    EXPECT_EQ(LoadMailboxSettings(MailboxKind::Mms).address, "");

    // Loading follows the SMSMailbox pointer to the section and splits the server key back into
    // host and port.
    MailboxSettings loaded = LoadMailboxSettings(MailboxKind::Sms);
    EXPECT_EQ(loaded.fullName, "Gateway");
    EXPECT_EQ(loaded.user, "gw");
    EXPECT_EQ(loaded.server, IncomingMailServer::Imap);
    EXPECT_EQ(loaded.incomingHost, "imap.example.org");
    EXPECT_EQ(loaded.incomingPort, "993");
    EXPECT_EQ(loaded.smtpHost, "smtp.example.org");
    EXPECT_TRUE(loaded.useTls);

    // Switched to POP3 without a poll interval: the IMAP key and the interval go.
    loaded.server = IncomingMailServer::Pop3;
    // With the port empty the server key holds the bare host, and a false TLS flag removes UseSSL
    // instead of storing No.
    loaded.incomingPort = "";
    loaded.pollInterval = "";
    loaded.useTls = false;
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "sms@example.org", loaded));
    EXPECT_EQ(Mmsc(section, "POP3Server"), "imap.example.org");
    EXPECT_EQ(Mmsc(section, "IMAPServer"), "<absent>");
    EXPECT_EQ(Mmsc(section, "UseSSL"), "<absent>");
    EXPECT_EQ(Mmsc(section, "PollInterval"), "<absent>");
}

TEST(EmailSettingsTest, BothServerKeysOpenAsImapAndSavingDropsPop3) {
    SettingsSite site;
    // Both server keys are present and only the POP3 one carries a port, to show that IMAP wins on
    // load even when the other key has more detail.
    SettingsSite::Put(MmscIniPath(), "[MMSC]\r\nSMSMailbox=a@b.c\r\n[Mailbox-a@b.c]\r\nEMailAddress=a@b.c\r\n"
                                     "POP3Server=pop.b.c:1110\r\nIMAPServer=imap.b.c\r\n");
    MailboxSettings loaded = LoadMailboxSettings(MailboxKind::Sms);
    EXPECT_EQ(loaded.server, IncomingMailServer::Imap);
    EXPECT_EQ(loaded.incomingHost, "imap.b.c");
    EXPECT_EQ(loaded.incomingPort, "143"); // no port stored: the default
    // The defaulted port is written back with the host, so the saved key gains ":143".
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "a@b.c", loaded));
    EXPECT_EQ(Mmsc("Mailbox-a@b.c", "POP3Server"), "<absent>");
    EXPECT_EQ(Mmsc("Mailbox-a@b.c", "IMAPServer"), "imap.b.c:143");
}

TEST(EmailSettingsTest, DefaultsFillEmptyAndZeroFields) {
    struct Case {
        const char* stored; // the mailbox section's keys
        IncomingMailServer server;
        const char* incomingPort;
        const char* smtpPort;
        const char* poll;
    } cases[] = {
        {"", IncomingMailServer::Imap, "143", "25", "120"},
        {"UseSSL=Yes\r\nIMAPServer=h:0\r\nSMTPServer=s:\r\nPollInterval=0\r\n", IncomingMailServer::Imap,
         "993", "587", "120"},
        {"UseSSL=1\r\nPOP3Server=h\r\n", IncomingMailServer::Pop3, "995", "587", "120"},
        {"POP3Server=h:2110\r\nSMTPServer=s:2525\r\nPollInterval=30\r\n", IncomingMailServer::Pop3, "2110",
         "2525", "30"},
    };
    // Defaults depend on server kind and TLS: IMAP 143 without TLS and 993 with it, POP3 995 with
    // TLS, SMTP 25 without TLS and 587 with it, polling 120. A port of 0, a port left empty after
    // the colon and an interval of 0 all count as empty, and UseSSL=1 counts as on, like Yes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new site per case, so no file from the previous case leaks into this one.
        SettingsSite site;
        SettingsSite::Put(MmscIniPath(),
                          std::string("[MMSC]\r\nSMSMailbox=x@y\r\n[Mailbox-x@y]\r\n") + c.stored);
        MailboxSettings loaded = LoadMailboxSettings(MailboxKind::Sms);
        EXPECT_EQ(loaded.server, c.server);
        EXPECT_EQ(loaded.incomingPort, c.incomingPort);
        EXPECT_EQ(loaded.smtpPort, c.smtpPort);
        EXPECT_EQ(loaded.pollInterval, c.poll);
    }
    // Nothing configured at all: the IMAP and SMTP defaults without TLS.
    SettingsSite site;
    // The MMS kind is read with no MMSC.INI written at all, so the defaults must come without any
    // section.
    MailboxSettings empty = LoadMailboxSettings(MailboxKind::Mms);
    EXPECT_EQ(empty.incomingPort, "143");
    EXPECT_EQ(empty.smtpPort, "25");
    EXPECT_EQ(empty.pollInterval, "120");
}

TEST(EmailSettingsTest, ChangedAddressMovesTheSectionButALetterCaseChangeKeepsIt) {
    SettingsSite site;
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("old@example.org")));
    // A key the save never writes marks the section, so the checks can tell whether the section
    // was kept or moved.
    WriteProfileString(MmscIniPath(), "Mailbox-old@example.org", "Extra", "kept");

    // Only the letter case differs from the old address, so the section stays and only the MMSC
    // pointer takes the new spelling.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "old@example.org", Mailbox("OLD@example.org")));
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "OLD@example.org");
    EXPECT_EQ(Mmsc("Mailbox-OLD@example.org", "Extra"), "kept"); // the same section

    // A real change of address drops the whole old section, the foreign Extra key included, and
    // writes the new one.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "OLD@example.org", Mailbox("new@example.org")));
    EXPECT_EQ(Mmsc("Mailbox-old@example.org", "Extra"), "<absent>");
    EXPECT_EQ(Mmsc("Mailbox-new@example.org", "Password"), "pw");

    // An empty address stores no settings and drops the old section.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "new@example.org", Mailbox("")));
    // The pointer stays as an empty value, not a removed key, and no section named with an empty
    // address is made.
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "");
    EXPECT_EQ(Mmsc("Mailbox-new@example.org", "Password"), "<absent>");
    EXPECT_EQ(Mmsc("Mailbox-", "Password"), "<absent>");
}

TEST(EmailSettingsTest, AddressesThatWouldBreakTheFileAreRefused) {
    SettingsSite site;
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("good@example.org")));
    const std::string before = SettingsSite::Contents(MmscIniPath());
    // Each address holds a character that would end the section name or the line: a closing
    // bracket, a line break that starts a new section, a bare newline, or a NUL.
    for (std::string address : {std::string("a]b@example.org"), std::string("a@b\r\n[SMSGW]"),
                                std::string("a@b\n"), std::string("a\0b@example.org", 15)}) {
        SCOPED_TRACE(address);
        // The problem text is non-empty for each refused address, and the refused save returns
        // false.
        EXPECT_FALSE(MailboxAddressProblem(address).empty());
        EXPECT_FALSE(SaveMailboxSettings(MailboxKind::Sms, "good@example.org", Mailbox(address)));
    }
    // A refused save writes nothing, so the file stays byte for byte as before.
    EXPECT_EQ(SettingsSite::Contents(MmscIniPath()), before);
    // Dots and a plus sign are accepted.
    EXPECT_TRUE(MailboxAddressProblem("first.last+sms@example.org").empty());

    // Blanks around an address would not survive a read of the key; they are not stored.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "good@example.org", Mailbox("  spaced@example.org ")));
    EXPECT_EQ(LoadMailboxSettings(MailboxKind::Sms).address, "spaced@example.org");
    EXPECT_EQ(Mmsc("Mailbox-spaced@example.org", "Password"), "pw");
}

TEST(EmailSettingsTest, RemoveDropsSectionAndKeyOfItsKindOnly) {
    SettingsSite site;
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("sms@example.org")));
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Mms, "", Mailbox("mms@example.org")));
    // Removing deletes the kind's pointer key outright, not just its value, together with its
    // whole section.
    RemoveMailboxSettings(MailboxKind::Sms);
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "<absent>");
    EXPECT_EQ(Mmsc("Mailbox-sms@example.org", "Username"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "MMSMailbox"), "mms@example.org");
    // The MMS mailbox, saved into the same file, keeps its pointer and section.
    EXPECT_EQ(Mmsc("Mailbox-mms@example.org", "Username"), "gw");
    RemoveMailboxSettings(MailboxKind::Sms); // nothing configured: nothing happens
}

TEST(EmailSettingsTest, SectionWithoutItsAddressKeyKeepsTheConfiguredAddress) {
    SettingsSite site;
    SettingsSite::Put(MmscIniPath(),
                      "[MMSC]\r\nSMSMailbox=hand@made\r\n[Mailbox-hand@made]\r\nUsername=u\r\n");
    // EMailAddress is missing from the section, so the address comes from the MMSC pointer key.
    EXPECT_EQ(LoadMailboxSettings(MailboxKind::Sms).address, "hand@made");
}

TEST(EmailSettingsTest, MailboxPasswordFileIsReadableByOwnerAndGatewayGroupOnly) {
    // Changing a file's group to one the user is not in needs root, so the test is skipped
    // otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a file to another group needs root";
    // The site is set up with the gateway group id, which saves hand the file to.
    SettingsSite site(kGatewayGid);
    // An existing file that everyone could read.
    SettingsSite::Put(MmscIniPath(), "[MMSC]\r\nDebug=Yes\r\n", 0644);
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("sms@example.org")));
    struct stat st = SettingsSite::Stat(MmscIniPath());
    // The save narrows the mode to owner and group read-write and gives the file the gateway
    // group, while the file's other keys stay.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(std::stoul(kGatewayGid)));
    EXPECT_EQ(Mmsc("MMSC", "Debug"), "Yes");

    // A file made by the save itself is never readable by others either.
    SettingsSite fresh(kGatewayGid);
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Mms, "", Mailbox("mms@example.org")));
    // Only the bits for others are checked here: whatever mode the new file gets, none of them may
    // be set.
    EXPECT_EQ(SettingsSite::Stat(MmscIniPath()).st_mode & 0007, 0u);
    EXPECT_EQ(Mmsc("Mailbox-mms@example.org", "Password"), "pw");
}

TEST(EmailSettingsTest, OptionsLoadAndSaveByTheirRules) {
    SettingsSite site;
    // With nothing stored: one SMS per e-mail, the default template, every flag off.
    EmailOptions defaults = LoadEmailOptions();
    EXPECT_EQ(defaults.smsPerEmail, "1");
    EXPECT_EQ(defaults.smsTemplate, kDefaultSmsEmailTemplate);
    EXPECT_FALSE(defaults.trackSender || defaults.receiptRequested || defaults.useMms || defaults.forceMms);

    struct Case {
        const char* count;
        const char* storedCount;
        const char* smsTemplate;
        const char* storedTemplate;
    } cases[] = {
        {"", "1", "@@Text@@", "@@Text@@"},
        {"0", "1", "@@fromaddress@@ /@@SUBJECT@@ /@@Text@@", "<absent>"},
        {"abc", "1", "", "<absent>"},
        {"5", "5", "Free: @@Text@@", "Free: @@Text@@"},
    };
    // An empty, zero or non-numeric count is stored as 1; an empty template and the second case's
    // template leave no key, while other templates are written as given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EmailOptions options;
        options.smsPerEmail = c.count;
        options.smsTemplate = c.smsTemplate;
        // Each case saves over the previous one, so the checks also show that a key written before
        // is removed again.
        SaveEmailOptions(options);
        EXPECT_EQ(Mmsc("MMSC", "SMSPerEMail"), c.storedCount);
        EXPECT_EQ(Mmsc("MMSC", "SMSEMailTemplate"), c.storedTemplate);
    }

    // Delivery reports only with reply routing; routing also switches on receiving in SMSGW.INI.
    EmailOptions options;
    options.receiptRequested = true;
    options.useMms = true;
    SaveEmailOptions(options);
    // Without trackSender the delivery-report flag is not written, and ReceiveSMS in SMSGW.INI is
    // left alone.
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailReceiptRequested"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTrackSender"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailUseMMS"), "Yes");
    // SMSEMail is No while no SMS mailbox has been saved; once the mailbox is saved below, the
    // next options save writes Yes.
    EXPECT_EQ(Mmsc("MMSC", "SMSEMail"), "No");
    EXPECT_EQ(SettingsSite::Value(SmsIniPath(), "SMSGW", "ReceiveSMS"), "<absent>");

    // The SMS mailbox is saved first so that the next options save finds one configured.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", Mailbox("sms@example.org")));
    options.trackSender = true;
    options.useMms = false;
    // forceMms with useMms off: the UseMMS key is removed and ForceMMS written.
    options.forceMms = true;
    SaveEmailOptions(options);
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailReceiptRequested"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTrackSender"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailUseMMS"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailForceMMS"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMail"), "Yes");
    // trackSender switches ReceiveSMS on in SMSGW.INI.
    EXPECT_EQ(SettingsSite::Value(SmsIniPath(), "SMSGW", "ReceiveSMS"), "Yes");

    EmailOptions loaded = LoadEmailOptions();
    EXPECT_TRUE(loaded.trackSender && loaded.receiptRequested && loaded.forceMms);
    // A stored delivery-report flag does not count while reply routing is off.
    DeleteProfileKey(MmscIniPath(), "MMSC", "SMSEMailTrackSender");
    EXPECT_FALSE(LoadEmailOptions().receiptRequested);
    // Routing switched off later never clears receiving.
    SaveEmailOptions(EmailOptions());
    EXPECT_EQ(SettingsSite::Value(SmsIniPath(), "SMSGW", "ReceiveSMS"), "Yes");
}

TEST(EmailSettingsTest, SendersLoadUntilTheFiftiethMissAndSaveInListOrder) {
    SettingsSite site;
    // User2 is empty, User52 lies far past a gap and User60 further still, to find where the walk
    // stops.
    SettingsSite::Put(MmscIniPath(),
                      "[AuthEMailSMS]\r\nUser1=zed@x\r\nUser2=\r\nUser3=Amy@x,Amy\r\nUser52=bob@x\r\n"
                      "User60=lost@x\r\n");
    // Misses count over the whole walk, not in a row: User4 to User51 already make 48, so the walk
    // ends a few keys after User52 and never reaches User60. Entries come back sorted, not in key
    // order.
    std::vector<std::string> senders = LoadAuthorisedSenders();
    EXPECT_EQ(senders, (std::vector<std::string>{"Amy@x,Amy", "bob@x", "zed@x"}));

    // An address matching an entry regardless of letter case replaces that entry, and the index of
    // the changed entry is returned.
    EXPECT_EQ(AddAuthorisedSender(senders, "AMY@X,new name"), 0);
    EXPECT_EQ(senders, (std::vector<std::string>{"AMY@X,new name", "bob@x", "zed@x"}));
    // A new address goes in at its sorted place, between bob and zed; an empty one returns -1 and
    // leaves the list as it is.
    EXPECT_EQ(AddAuthorisedSender(senders, "carl@x"), 2);
    EXPECT_EQ(AddAuthorisedSender(senders, ""), -1);

    // Saving writes User1 upward in list order and removes keys past the list's end that the walk
    // reaches, such as User52.
    SaveAuthorisedSenders(senders);
    const std::string file = MmscIniPath();
    EXPECT_EQ(SettingsSite::Value(file, "AuthEMailSMS", "User1"), "AMY@X,new name");
    EXPECT_EQ(SettingsSite::Value(file, "AuthEMailSMS", "User4"), "zed@x");
    EXPECT_EQ(SettingsSite::Value(file, "AuthEMailSMS", "User5"), "<absent>");
    EXPECT_EQ(SettingsSite::Value(file, "AuthEMailSMS", "User52"), "<absent>");
    // Beyond the walk's reach the old key stays in the file, but it is never read.
    EXPECT_EQ(SettingsSite::Value(file, "AuthEMailSMS", "User60"), "lost@x");
    // A save followed by a load gives the same list.
    EXPECT_EQ(LoadAuthorisedSenders(), senders);
}

TEST(EmailSettingsTest, RemovingASenderSelectsTheOneBefore) {
    std::vector<std::string> senders{"a", "b", "c"};
    // Removing index 2 of three returns 1, the entry before it; removing index 0 returns 0, since
    // no entry lies before the first.
    EXPECT_EQ(RemoveAuthorisedSender(senders, 2), 1);
    EXPECT_EQ(RemoveAuthorisedSender(senders, 0), 0);
    EXPECT_EQ(senders, std::vector<std::string>{"b"});
    // An index past the end returns -1 and removes nothing; removing the only remaining entry also
    // returns -1, as nothing is left to select.
    EXPECT_EQ(RemoveAuthorisedSender(senders, 5), -1);
    EXPECT_EQ(RemoveAuthorisedSender(senders, 0), -1);
    EXPECT_TRUE(senders.empty());
}

} // namespace
} // namespace tarv
