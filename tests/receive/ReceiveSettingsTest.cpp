// The receive settings without a window: loading and saving the SMS and MMS choices with and
// without a modem, the enabling rule, the leaving checks, the user list from the user file, the
// character sets and the search for php-cgi.
#include "messaging/ReceiveSettings.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/UserFile.h"
#include "messaging/Mm7Settings.h"
#include "tests/messaging/settings/SettingsSite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarv {
namespace {

using testing::SettingsSite;
using Names = std::vector<std::string>;

std::string Smsgw(const std::string& section, const std::string& key) {
    return SettingsSite::Value(SmsIniPath(), section, key);
}

void AddUser(UserFileHandle file, const std::string& name, bool accepts) {
    UserRecord record{};
    SetRecordText(record, kUserNameOffset, kUserNameSlot, name);
    record.bytes[kAcceptReceivedOffset] = accepts ? 1 : 0;
    ASSERT_NE(SMSAddUser(file, &record), 0) << name;
}

class ReceiveSettingsTest : public ::testing::Test {
  protected:
    std::string Ini() const { return SmsIniPath(); }
    void Put(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_TRUE(WriteProfileString(Ini(), section, key, value));
    }
    const Names charsets_ = ReceiveCharsets();
    SettingsSite site_;
};

TEST_F(ReceiveSettingsTest, RouteKeysAreReadAndWrittenOnlyWithAModem) {
    // Without Modem1 the route keys of any section are ignored and left alone.
    Put("Modem - USB", "RouteLocal", "alice");
    Put("Modem - USB", "MMSRouting", "vuvorudurezoz7");
    Put("SMSGW", "ReceiveSMS", "Yes");
    ReceiveSettings settings = LoadReceiveSettings({"alice"}, charsets_);
    EXPECT_EQ(settings.smsRoute, SmsRoute::CommandProcessor);
    EXPECT_EQ(settings.mmsRoute, MmsRoute::MmsIn);
    EXPECT_EQ(settings.charset, "utf-8"); // the default when nothing is stored
    settings.mmsRoute = MmsRoute::TwoWay;
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw("SMSGW", "2WayMMSToSMS"), "<absent>");
    EXPECT_EQ(Smsgw("Modem - USB", "MMSRouting"), "vuvorudurezoz7");
    EXPECT_EQ(Smsgw("SMSGW", "ReceiveSMSCharset"), "utf-8");

    // With the modem, its section carries them; brackets in the name are escaped.
    Put("SMSGW", "Modem1", "USB [2]");
    EXPECT_EQ(RouteSection(), "Modem - USB \\x5B2\\x5D");
    Put(RouteSection(), "RouteLocal", "ALICE");
    Put(RouteSection(), "MMSRouting", "VUVORUDUREZOZ7");
    settings = LoadReceiveSettings({"alice"}, charsets_);
    EXPECT_EQ(settings.smsRoute, SmsRoute::LocalUser);
    EXPECT_EQ(settings.localUser, "alice");
    EXPECT_EQ(settings.mmsRoute, MmsRoute::Mm7);
}

TEST_F(ReceiveSettingsTest, EachMmsChoiceLoadsAndSaves) {
    Put("SMSGW", "Modem1", "GSM");
    Put("SMSGW", "ReceiveSMS", "Yes");
    Put("SMSGW", "ReceiveMMS", "Yes");
    const std::string route = RouteSection();

    Put(route, "MMSRouting", "ops@example.net");
    ReceiveSettings settings = LoadReceiveSettings({}, charsets_);
    EXPECT_EQ(settings.mmsRoute, MmsRoute::Email);
    EXPECT_EQ(settings.emailAddress, "ops@example.net");
    EXPECT_TRUE(settings.processMms);

    // Without "@" the address is not stored.
    settings.emailAddress = "ops.example.net";
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw(route, "MMSRouting"), "<absent>");

    // A stored upload URL shows the upload choice; a URL typed as host and path gets http://.
    Put(route, "2WayMMSPostURL", "https://up.example.net/in");
    settings = LoadReceiveSettings({}, charsets_);
    EXPECT_EQ(settings.mmsRoute, MmsRoute::Upload);
    EXPECT_TRUE(settings.uploadShown);
    settings.uploadUrl = "up.example.net/in";
    EXPECT_EQ(SaveReceiveSettings(settings), "http://up.example.net/in");
    EXPECT_EQ(Smsgw("SMSGW", "2WayMMSPostURL"), "http://up.example.net/in");

    // 2WayMMSToSMS wins over a stored URL; choosing it removes the URL and the routing.
    Put("SMSGW", "2WayMMSToSMS", "Yes");
    settings = LoadReceiveSettings({}, charsets_);
    EXPECT_EQ(settings.mmsRoute, MmsRoute::TwoWay);
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw("SMSGW", "2WayMMSPostURL"), "<absent>");
    EXPECT_EQ(Smsgw("SMSGW", "2WayMMSToSMS"), "Yes");

    settings.mmsRoute = MmsRoute::MmsIn;
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw("SMSGW", "2WayMMSToSMS"), "<absent>");
    EXPECT_EQ(Smsgw(route, "MMSRouting"), "<absent>");

    // A routing value that is neither the MM7 account nor an address selects MMS-IN.
    Put(route, "MMSRouting", "something-else");
    Put("SMSGW", "2WayMMSToSMS", "No");
    EXPECT_EQ(LoadReceiveSettings({}, charsets_).mmsRoute, MmsRoute::MmsIn);
}

TEST_F(ReceiveSettingsTest, SmsOffWritesMmsOffAndAUserWhoNoLongerAcceptsIsDropped) {
    Put("SMSGW", "Modem1", "GSM");
    Put("SMSGW", "ReceiveMMS", "Yes");
    Put(RouteSection(), "RouteLocal", "bob");
    ReceiveSettings settings = LoadReceiveSettings({"alice"}, charsets_);
    EXPECT_FALSE(settings.processSms);
    EXPECT_FALSE(settings.processMms); // read only while SMS processing is on
    EXPECT_EQ(settings.smsRoute, SmsRoute::CommandProcessor);
    settings.processMms = true;
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw("SMSGW", "ReceiveSMS"), "No");
    EXPECT_EQ(Smsgw("SMSGW", "ReceiveMMS"), "No");
    EXPECT_EQ(Smsgw(RouteSection(), "RouteLocal"), "<absent>");

    // A RouteLocal the list knows ticks SMS processing even when ReceiveSMS is off.
    Put(RouteSection(), "RouteLocal", "alice");
    settings = LoadReceiveSettings({"alice"}, charsets_);
    EXPECT_TRUE(settings.processSms);
    EXPECT_EQ(settings.smsRoute, SmsRoute::LocalUser);
}

TEST_F(ReceiveSettingsTest, EnablingRuleFollowsTheTickedChoices) {
    ReceiveSettings s;
    ReceiveEnabling off = EnablingFor(s);
    EXPECT_FALSE(off.smsChoices || off.userList || off.keywordControls || off.mmsChoices || off.configure ||
                 off.emailField || off.uploadField);
    s.processSms = true;
    s.mmsRoute = MmsRoute::Mm7;
    ReceiveEnabling sms = EnablingFor(s);
    EXPECT_TRUE(sms.smsChoices && sms.keywordControls);
    EXPECT_FALSE(sms.userList || sms.mmsChoices || sms.configure);
    s.processMms = true;
    s.smsRoute = SmsRoute::LocalUser;
    ReceiveEnabling both = EnablingFor(s);
    EXPECT_TRUE(both.userList && both.mmsChoices && both.configure);
    EXPECT_FALSE(both.keywordControls || both.emailField || both.uploadField);
    s.mmsRoute = MmsRoute::Email;
    EXPECT_TRUE(EnablingFor(s).emailField);
    s.mmsRoute = MmsRoute::Upload;
    EXPECT_TRUE(EnablingFor(s).uploadField);
}

TEST_F(ReceiveSettingsTest, LeavingNeedsAUserAndAnMm7Server) {
    ReceiveSettings s;
    s.smsRoute = SmsRoute::LocalUser;
    EXPECT_EQ(CheckLeavingReceivePage(s), ""); // nothing is checked with SMS processing off
    s.processSms = true;
    EXPECT_EQ(CheckLeavingReceivePage(s), kNoLocalUser);
    s.localUser = "alice";
    s.processMms = true;
    s.mmsRoute = MmsRoute::Mm7;
    EXPECT_EQ(CheckLeavingReceivePage(s), kMm7NotConfigured);
    SettingsSite::Put(VaspIniPath(), "[VASP]\r\nServer=http://127.0.0.1:9/mm7\r\n");
    EXPECT_EQ(CheckLeavingReceivePage(s), "");
}

TEST_F(ReceiveSettingsTest, UserListHoldsTheAccountsAcceptingMessagesSorted) {
    EXPECT_EQ(ReceivingUsers(), Names{}); // no user file yet
    UserFileHandle file = nullptr;
    ASSERT_NE(SMSOpenUserFile(&file, kUserFileReadWrite), 0);
    AddUser(file, "zoe", true);
    AddUser(file, "Bob", true);
    AddUser(file, "carl", false);
    AddUser(file, "alice", true);
    SMSCloseUserFile(file);
    EXPECT_EQ(ReceivingUsers(), (Names{"alice", "Bob", "zoe"}));
}

TEST_F(ReceiveSettingsTest, CharacterSetsAreIconvsUnderTheirUsualNamesOnce) {
    ASSERT_FALSE(charsets_.empty());
    EXPECT_EQ(charsets_.front(), "(default)");
    for (const char* name : {"utf-8", "iso-8859-1", "windows-1252", "koi8-r", "shift_jis"})
        EXPECT_NE(std::find(charsets_.begin(), charsets_.end(), name), charsets_.end()) << name;
    std::set<std::string> seen(charsets_.begin(), charsets_.end());
    EXPECT_EQ(seen.size(), charsets_.size());
    for (const char* alias : {"latin1", "cp1252", "ISO_8859-1", "UTF8"})
        EXPECT_EQ(std::find(charsets_.begin(), charsets_.end(), alias), charsets_.end()) << alias;

    // A stored name is found without regard to case; an unknown one selects "(default)", which
    // deletes the key.
    Put("SMSGW", "ReceiveSMSCharset", "WINDOWS-1252");
    ReceiveSettings settings = LoadReceiveSettings({}, charsets_);
    EXPECT_EQ(settings.charset, "windows-1252");
    Put("SMSGW", "ReceiveSMSCharset", "x-unknown");
    settings = LoadReceiveSettings({}, charsets_);
    EXPECT_EQ(settings.charset, "(default)");
    SaveReceiveSettings(settings);
    EXPECT_EQ(Smsgw("SMSGW", "ReceiveSMSCharset"), "<absent>");
}

TEST_F(ReceiveSettingsTest, PhpCgiIsFoundStoredAndLookedForAgainWhenGone) {
    const std::string root = site_.Data();
    auto place = [&](const std::string& directory) {
        SettingsSite::Put(root + directory + "/php-cgi", "#!/bin/sh\n", 0755);
        return root + directory + "/php-cgi";
    };
    PhpCgiSearch search;
    search.path = root + "empty: " + root + "second:" + root + "third";
    std::string path, message;
    EXPECT_FALSE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(message, "PHP support not available, unable to locate php-cgi");
    EXPECT_EQ(Smsgw("SMSGW", "PHP-CGI.EXE"), "<absent>");

    // The second PATH element (after its leading space) is found before the third.
    const std::string second = place("second");
    place("third");
    ASSERT_TRUE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(path, second);
    EXPECT_EQ(Smsgw("SMSGW", "PHP-CGI.EXE"), second);

    // PHPRC comes before PATH, but the stored path wins while its file exists.
    search.phprc = root + "phprc/";
    place("phprc");
    ASSERT_TRUE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(path, second);
    std::filesystem::remove(second);
    ASSERT_TRUE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(path, root + "phprc/php-cgi");
    EXPECT_EQ(Smsgw("SMSGW", "PHP-CGI.EXE"), root + "phprc/php-cgi");

    // A stale stored path is removed when nothing else is found; the system directories are the
    // last place looked.
    std::filesystem::remove(root + "phprc/php-cgi");
    std::filesystem::remove(root + "third/php-cgi");
    EXPECT_FALSE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(Smsgw("SMSGW", "PHP-CGI.EXE"), "<absent>");
    search.systemDirectories = {root + "nothing", root + "system"};
    place("system");
    ASSERT_TRUE(LocatePhpCgi(path, message, search));
    EXPECT_EQ(path, root + "system/php-cgi");
}

TEST_F(ReceiveSettingsTest, PhpLabelNamesTheWebPortAndCreatesTheDirectory) {
    Put("SMSGW", "WebPort", "8123");
    const std::string label = PhpDirectoryLabel();
    EXPECT_EQ(label, "http://localhost:8123/php/ resolves to " + PhpDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(PhpDirectory()));
}

} // namespace
} // namespace tarv
