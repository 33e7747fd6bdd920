/*
 * Checks how modem settings are named, loaded, saved, shown and tested. SaveModemSettings writes
 * the modem's section in the SMS INI, the account's VASP file and the MMSC default outbound route,
 * while account add and delete calls go to recording hooks. LoadModemSettings reads these back,
 * and for a network modem it asks the phone for its MMS settings through a hook.
 * ComputeControlStates turns a record into the page's enable and visibility flags.
 * RunConnectionTest writes the modem test INI, runs a child through hooks and reads back its
 * Result.
 */
#include "modem/ModemSettings.h"

#include "ModemSite.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::ModemSite;
using testing::ScriptedMessageBoxes;

std::string Read(const std::string& file, const std::string& section, const std::string& key) {
    return ReadProfileString(file, section, key, "<none>", 256);
}

TEST(ModemNamesTest, SectionAndAccountNames) {
    struct Case {
        const char* modem;
        const char* section;
        const char* account;
    };
    // In this table, only a "TarvSMSModem - " prefix (in any case) followed by a device gives an
    // account named after the device, with the port cut off. Every other name, the bare prefix
    // included, falls back to "tarvsmslite". Section names get "Modem - " in front except route
    // names that carry their own prefix, and brackets are escaped.
    const Case cases[] = {
        {"USB Modem [2]", "Modem - USB Modem \\x5B2\\x5D", "tarvsmslite"},
        {"COM3:", "Modem - COM3:", "tarvsmslite"},
        {"TarvSMSModem - Phone1", "TarvSMSModem - Phone1", "Phone1"},
        {"tarvsmsmodem - 10.0.0.200:8990", "tarvsmsmodem - 10.0.0.200:8990", "10.0.0.200"},
        {"TarvSMSModem - ", "TarvSMSModem - ", "tarvsmslite"},
        {"smpp - Operator", "smpp - Operator", "tarvsmslite"},
        {"CIMD - [x]", "CIMD - \\x5Bx\\x5D", "tarvsmslite"},
        {"", "Modem - ", "tarvsmslite"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModemSectionName(c.modem), c.section) << c.modem;
        EXPECT_EQ(MmsAccountName(c.modem), c.account) << c.modem;
    }
    // The empty name and path-like names are refused as account names, so none of them can become
    // an account directory.
    for (const char* unsafe : {"..", ".", "a/b", ""})
        EXPECT_FALSE(IsSafeAccountName(unsafe)) << unsafe;
    EXPECT_TRUE(IsSafeAccountName("10.0.0.200"));
}

// A site with the outbound VASP accounts recorded instead of stored.
class ModemSettingsTest : public ::testing::Test {
  protected:
    ModemSettingsTest() {
        // The phone hook hands back whatever phoneUrl and phoneProxy hold, and it reports success
        // only when the URL is non-empty.
        hooks.queryMmsSettings = [this](std::string_view device, std::string& url, std::string& proxy) {
            queried.emplace_back(device);
            url = phoneUrl;
            proxy = phoneProxy;
            return !phoneUrl.empty();
        };
        // Account calls are recorded and always succeed, so no real account store is touched.
        hooks.addAccount = [this](const std::string& a) {
            added.push_back(a);
            return true;
        };
        hooks.deleteAccount = [this](const std::string& a) {
            deleted.push_back(a);
            return true;
        };
        // MmsSettingsTested is a global; clearing it here and in the destructor keeps one test's
        // result from leaking into the next.
        MmsSettingsTested = false;
    }
    ~ModemSettingsTest() override { MmsSettingsTested = false; }

    // A fully filled GSM record; each test changes only the fields it is about.
    ModemSettings Gsm() const {
        ModemSettings s;
        s.modem = "USB Modem";
        s.apn = "mms.example.net";
        s.apnLogin = "wap";
        s.apnPassword = "secret";
        s.proxy = "10.10.10.10:8080";
        s.url = "http://mms.example.net/mms";
        s.sendMms = true;
        s.receiveMms = true;
        s.storage = SmsStorage::SimCard;
        s.smsAccess = SmsAccess::Gprs;
        return s;
    }

    ModemSite site;
    ModemSettingsHooks hooks;
    std::string phoneUrl, phoneProxy;
    std::vector<std::string> queried, added, deleted;
    const std::string sms = SmsIniPath();
    const std::string mmsc = MmscIniPath();
};

TEST_F(ModemSettingsTest, GsmModemWritesSectionVaspIniAndRoute) {
    ModemSettings s = Gsm();
    // The modem's own connection picked in the list counts as the standard one.
    s.nonStandardConnection = true;
    s.connection = "Modem: USB Modem";
    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);

    const std::string section = "Modem - USB Modem";
    const std::string vasp = MmsAccountVaspIni("tarvsmslite");
    EXPECT_EQ(Read(sms, "SMSGW", "Modem1"), "USB Modem");
    EXPECT_EQ(Read(sms, section, "ReceiveTo"), "SM");
    EXPECT_EQ(Read(sms, section, "SMSAccess"), "GPRS");
    EXPECT_EQ(Read(sms, section, "ReceiveSMS"), "Yes");
    EXPECT_EQ(Read(sms, section, "ReceiveMMS"), "Yes");
    // The dial and APN keys go to both files: the modem's section in the SMS INI and the VASP
    // section of the account file.
    for (const std::string& file : {sms, vasp}) {
        const std::string sec = file == sms ? section : "VASP";
        EXPECT_EQ(Read(file, sec, "UseDial"), "Yes");
        EXPECT_EQ(Read(file, sec, "UseModem"), "USB Modem");
        EXPECT_EQ(Read(file, sec, "DialUpProfile"), "Modem: USB Modem");
        EXPECT_EQ(Read(file, sec, "APN"), "mms.example.net");
        EXPECT_EQ(Read(file, sec, "APNLogin"), "wap");
        EXPECT_EQ(Read(file, sec, "APNPass"), "secret");
        EXPECT_EQ(Read(file, sec, "WAPGatewayIP"), "10.10.10.10:8080");
    }
    EXPECT_EQ(Read(sms, section, "MMSURL"), "http://mms.example.net/mms");
    // The URL is stored as MMSURL in the SMS INI but as Server in the account file.
    EXPECT_EQ(Read(vasp, "VASP", "Server"), "http://mms.example.net/mms");
    EXPECT_EQ(Read(vasp, "VASP", "Protocol"), "MM1");
    EXPECT_EQ(Read(vasp, "VASP", "ForceSenderAddress"), "Yes");
    EXPECT_EQ(Read(mmsc, "MMSC", "DefaultOutboundRoute"), "tarvsmslite");
    EXPECT_EQ(added, std::vector<std::string>{"tarvsmslite"});

    // Read back, the page shows what it stored; the standard connection leaves the box unticked.
    const ModemSettings loaded = LoadModemSettings({"Modem: USB Modem", "Office VPN"}, hooks);
    EXPECT_EQ(loaded.modem, "USB Modem");
    EXPECT_FALSE(loaded.isNetModem);
    EXPECT_EQ(loaded.storage, SmsStorage::SimCard);
    EXPECT_EQ(loaded.smsAccess, SmsAccess::Gprs);
    EXPECT_TRUE(loaded.sendMms);
    EXPECT_TRUE(loaded.receiveMms);
    EXPECT_EQ(loaded.apnPassword, "secret");
    EXPECT_EQ(loaded.url, s.url);
    EXPECT_FALSE(loaded.nonStandardConnection);
    // Loading a GSM modem makes no phone query.
    EXPECT_TRUE(queried.empty());
}

TEST_F(ModemSettingsTest, AnotherDataConnectionIsStoredAndSelectedAgain) {
    ModemSettings s = Gsm();
    s.nonStandardConnection = true;
    s.connection = "Office VPN";
    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);
    const std::string section = "Modem - USB Modem";
    // A connection other than the modem's own is stored as the dial-up profile, and UseModem is
    // left out.
    EXPECT_EQ(Read(sms, section, "DialUpProfile"), "Office VPN");
    EXPECT_EQ(Read(sms, section, "UseModem"), "<none>");

    // Another modem's own connection names that modem.
    s.connection = "Modem: Second Modem";
    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);
    // A "Modem: " connection puts the name after that prefix into UseModem.
    EXPECT_EQ(Read(sms, section, "UseModem"), "Second Modem");
    EXPECT_EQ(Read(MmsAccountVaspIni("tarvsmslite"), "VASP", "DialUpProfile"), "Modem: Second Modem");

    // The stored profile is selected again because it appears in the list given to Load.
    const ModemSettings loaded = LoadModemSettings({"Office VPN", "Modem: Second Modem"}, hooks);
    EXPECT_TRUE(loaded.nonStandardConnection);
    EXPECT_EQ(loaded.connection, "Modem: Second Modem");
    // A stored connection the list does not hold is not selected.
    EXPECT_FALSE(LoadModemSettings({"Office VPN"}, hooks).nonStandardConnection);
}

TEST_F(ModemSettingsTest, LoadDefaultsAndRoutesShownAsNoModem) {
    WriteProfileString(sms, "SMSGW", "Modem1", "SMPP - Operator");
    // A route that is not a modem, such as an SMPP entry, loads as no modem with Send MMS off.
    ModemSettings s = LoadModemSettings({}, hooks);
    EXPECT_EQ(s.modem, "");
    EXPECT_FALSE(s.sendMms);
    // A modem with no keys: receive SMS, and with ReceiveMMS absent both MMS boxes ticked.
    WriteProfileString(sms, "SMSGW", "Modem1", "USB Modem");
    s = LoadModemSettings({}, hooks);
    EXPECT_EQ(s.modem, "USB Modem");
    EXPECT_TRUE(s.receiveSms);
    EXPECT_TRUE(s.sendMms);
    EXPECT_TRUE(s.receiveMms);
    // With no ReceiveTo key, storage is Default.
    EXPECT_EQ(s.storage, SmsStorage::Default);
    // ReceiveSMS=No and no ReceiveMMS: Send MMS follows VASP.INI (absent), Receive MMS off.
    WriteProfileString(sms, "Modem - USB Modem", "ReceiveSMS", "No");
    // An unknown ReceiveTo value also falls back to Default.
    WriteProfileString(sms, "Modem - USB Modem", "ReceiveTo", "bogus");
    s = LoadModemSettings({}, hooks);
    EXPECT_FALSE(s.sendMms);
    EXPECT_FALSE(s.receiveMms);
    EXPECT_EQ(s.storage, SmsStorage::Default);
}

TEST_F(ModemSettingsTest, NetworkModemTakesThePhonesSettings) {
    // A non-empty phone URL makes the query succeed.
    phoneUrl = "http://mms.phone.example/";
    phoneProxy = "10.1.1.1:8080";
    WriteProfileString(sms, "SMSGW", "Modem1", "TarvSMSModem - Phone1");
    ModemSettings s = LoadModemSettings({}, hooks);
    // The query goes to the device name taken from the route.
    EXPECT_EQ(queried, std::vector<std::string>{"Phone1"});
    EXPECT_TRUE(s.isNetModem);
    EXPECT_EQ(s.url, phoneUrl);
    EXPECT_EQ(s.proxy, phoneProxy);
    EXPECT_TRUE(s.useDefaultMms);
    // Using the phone's defaults disables the MMS block.
    EXPECT_FALSE(ComputeControlStates(s).mmsBlockEnabled);

    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);
    const std::string vasp = MmsAccountVaspIni("Phone1");
    EXPECT_EQ(Read(vasp, "VASP", "Server"), "zideverizedo_Phone1");
    EXPECT_EQ(Read(vasp, "VASP", "MMSVersion"), "1.2");
    // A network modem's account file and section get no dial keys, and its proxy is kept in the
    // SMS INI section rather than the account file.
    EXPECT_EQ(Read(vasp, "VASP", "UseDial"), "<none>");
    EXPECT_EQ(Read(vasp, "VASP", "TarvsmsModemMMSURL"), phoneUrl);
    EXPECT_EQ(Read(sms, "TarvSMSModem - Phone1", "TarvsmsModemMMSProxy"), phoneProxy);
    EXPECT_EQ(Read(sms, "TarvSMSModem - Phone1", "UseDial"), "<none>");
    EXPECT_EQ(Read(sms, "TarvSMSModem - Phone1", "SMSAccess"), "<none>");

    // A stored URL of its own: the fields stay the operator's.
    WriteProfileString(sms, "TarvSMSModem - Phone1", "TarvsmsModemMMSURL", "http://other/");
    s = LoadModemSettings({}, hooks);
    EXPECT_EQ(s.url, "http://other/");
    EXPECT_FALSE(s.useDefaultMms);
    // With useDefaultMms off, the MMS block is enabled again.
    EXPECT_TRUE(ComputeControlStates(s).mmsBlockEnabled);
}

TEST_F(ModemSettingsTest, UntickingSendMmsRemovesTheAccount) {
    ASSERT_TRUE(SaveModemSettings(Gsm(), hooks).ok);
    // A route for the account is planted so the test can see Save remove it.
    WriteProfileString(mmsc, "Outbound MMS Routing", "tarvsmslite", "+44*");
    ASSERT_TRUE(FileExists(MmsAccountVaspIni("tarvsmslite")));
    ModemSettings s = Gsm();
    s.sendMms = false;
    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);
    // Unticking Send MMS deletes the whole account directory, calls deleteAccount once, empties
    // the routing section and stores ReceiveMMS as No.
    EXPECT_FALSE(FileExists(MmsAccountDirectory("tarvsmslite")));
    EXPECT_EQ(deleted, std::vector<std::string>{"tarvsmslite"});
    EXPECT_EQ(ReadProfileSection(mmsc, "Outbound MMS Routing", 256).size(), 0u);
    EXPECT_EQ(Read(sms, "Modem - USB Modem", "ReceiveMMS"), "No");
    EXPECT_FALSE(LoadModemSettings({}, hooks).sendMms);
}

TEST_F(ModemSettingsTest, SwitchToNetworkModemMovesTheAccountAndItsRoute) {
    ASSERT_TRUE(SaveModemSettings(Gsm(), hooks).ok);
    WriteProfileString(mmsc, "Outbound MMS Routing", "tarvsmslite", "+44*");
    WriteProfileString(mmsc, "Outbound MMS Routing", "Phone1", "+33*");
    // A fresh record for a network modem, with no APN or dial fields set.
    ModemSettings s;
    s.modem = "TarvSMSModem - Phone1";
    s.isNetModem = true;
    s.sendMms = true;
    s.url = "http://mms.phone.example/";
    ASSERT_TRUE(SaveModemSettings(s, hooks).ok);
    EXPECT_FALSE(FileExists(MmsAccountDirectory("tarvsmslite")));
    EXPECT_TRUE(FileExists(MmsAccountVaspIni("Phone1")));
    // Only the old GSM account is deleted, and the phone's account is added in its place.
    EXPECT_EQ(deleted, std::vector<std::string>{"tarvsmslite"});
    EXPECT_EQ(added.back(), "Phone1");
    EXPECT_EQ(Read(mmsc, "MMSC", "DefaultOutboundRoute"), "Phone1");
    // The old account's route goes; the new account's stays.
    EXPECT_EQ(Read(mmsc, "Outbound MMS Routing", "tarvsmslite"), "<none>");
    EXPECT_EQ(Read(mmsc, "Outbound MMS Routing", "Phone1"), "+33*");
}

TEST_F(ModemSettingsTest, FieldWithLineBreakIsRefusedAndNothingWritten) {
    struct Case {
        // A pointer to member lets each case put the same bad value into a different string field
        // of one record.
        std::string ModemSettings::*field;
        const char* label;
    };
    const Case cases[] = {
        {&ModemSettings::apn, "MMS APN"},
        {&ModemSettings::apnPassword, "APN Password"},
        {&ModemSettings::proxy, "MMS Proxy Address"},
        {&ModemSettings::url, "MMS Server URL"},
    };
    for (const Case& c : cases) {
        ModemSettings s = Gsm();
        // The value carries line breaks and a section header that would add a Modem1 key under
        // SMSGW if written. The length 25 also keeps the terminating NUL inside the string.
        s.*(c.field) = std::string("ok\r\n[SMSGW]\r\nModem1=evil", 25);
        const SaveResult result = SaveModemSettings(s, hooks);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.refusedField, c.label);
        // A refused field stops Save before the SMS INI or any account directory exists.
        EXPECT_FALSE(FileExists(sms)) << c.label;
        EXPECT_FALSE(FileExists(MmsAccountDirectory("tarvsmslite"))) << c.label;
    }
    ModemSettings s;
    s.modem = "TarvSMSModem - ../../etc";
    s.sendMms = false;
    // A network name whose device part climbs directories is refused under the modem field, before
    // the unticked Send MMS can delete any account.
    EXPECT_EQ(SaveModemSettings(s, hooks).refusedField, "GSM/GPRS Modem");
    EXPECT_TRUE(deleted.empty());
}

TEST(ModemControlStatesTest, EnableAndVisibilityRules) {
    ModemSettings gsm;
    gsm.modem = "USB Modem";
    gsm.receiveSms = false;
    gsm.sendMms = true;
    ModemControlStates c = ComputeControlStates(gsm);
    // With ReceiveSMS off, storage and Receive MMS are disabled; the network connection list stays
    // off until its box is ticked.
    EXPECT_FALSE(c.storageEnabled);
    EXPECT_TRUE(c.mmsBlockEnabled);
    EXPECT_FALSE(c.receiveMmsEnabled);
    EXPECT_FALSE(c.networkConnectionEnabled);
    EXPECT_TRUE(c.gsmRowsVisible);
    EXPECT_FALSE(c.useDefaultVisible);
    gsm.receiveSms = true;
    gsm.nonStandardConnection = true;
    c = ComputeControlStates(gsm);
    EXPECT_TRUE(c.receiveMmsEnabled && c.storageEnabled && c.networkConnectionEnabled);
    gsm.sendMms = false;
    EXPECT_FALSE(ComputeControlStates(gsm).mmsBlockEnabled);

    ModemSettings net;
    net.modem = "TarvSMSModem - Phone1";
    net.isNetModem = true;
    net.sendMms = true;
    c = ComputeControlStates(net);
    // A network modem hides the GSM rows and shows the use-default box instead.
    EXPECT_FALSE(c.gsmRowsVisible);
    EXPECT_TRUE(c.useDefaultVisible);
    EXPECT_TRUE(c.mmsBlockEnabled);
    net.useDefaultMms = true;
    EXPECT_FALSE(ComputeControlStates(net).mmsBlockEnabled);
}

class ConnectionTestTest : public ModemSettingsTest {
  protected:
    ConnectionTestTest() {
        // The hooks stand in for rights, the elevation prompt and the wait window. The asked and
        // windows counters let tests check how often each was used and that every opened window
        // was closed.
        test.hasAdminRights = [this] { return hasRights; };
        test.askToElevate = [this] {
            ++asked;
            return agree;
        };
        test.openWaitWindow = [this] { ++windows; };
        test.closeWaitWindow = [this] { --windows; };
        test.runChild = [this](bool elevated, unsigned limit) {
            EXPECT_EQ(windows, 1) << "the wait window is open while the child runs";
            // The limit handed to the child is pinned to this value.
            EXPECT_EQ(limit, 120000u);
            runs.push_back(elevated);
            const std::string file = ModemTestIniPath();
            written.push_back(ReadProfileSection(file, "ModemTest", 2048));
            // runs has just been pushed, so runs.size()-1 indexes this run's scripted result. A
            // run past the script, or one with an empty entry, writes no Result.
            if (runs.size() <= results.size() && !results[runs.size() - 1].empty())
                WriteProfileString(file, "ModemTest", "Result", results[runs.size() - 1]);
        };
    }

    ConnectionTestHooks test;
    bool hasRights = false, agree = true;
    int asked = 0, windows = 0;
    std::vector<bool> runs;
    std::vector<std::string> written, results;
    ScriptedMessageBoxes boxes;
};

TEST_F(ConnectionTestTest, ChildRunsElevatedWithTheFieldsAndTheFileGoesAfterwards) {
    ModemSettings s = Gsm();
    // The uppercase scheme is still stripped from the proxy before it is written.
    s.proxy = "HTTP://10.10.10.10:8080";
    s.nonStandardConnection = true;
    s.connection = "Office VPN";
    // A stale Result from an earlier run is planted to show the file is written afresh.
    WriteProfileString(ModemTestIniPath(), "ModemTest", "Result", "stale");
    // The first run fails, the scripted Retry answer reruns the child, and the second run passes;
    // elevation is asked only once.
    results = {"Connection Failed\\r\\nRAS Error 678", "Connection OK!"};
    boxes.Expect(MessageAnswer::Retry);
    const ConnectionTestResult r = RunConnectionTest(s, test);
    EXPECT_TRUE(r.passed);
    EXPECT_TRUE(MmsSettingsTested);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runs, (std::vector<bool>{true, true}));
    EXPECT_EQ(windows, 0);
    using namespace std::string_literals;
    // The ""s literal keeps the NUL separators between the key=value pairs; the file holds these
    // six keys and no Result.
    const std::string expected = "WAPGatewayIP=10.10.10.10:8080\0APN=mms.example.net\0APNLogin=wap\0"
                                 "APNPass=secret\0ModemName=USB Modem\0DialUpProfile=Office VPN\0"s;
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], expected) << "written afresh: no stale result";
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    // The escaped \r\n in the child's Result becomes a real line break in the box.
    EXPECT_EQ(shown[0].text, "Connection Failed\r\nRAS Error 678");
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(shown[0].buttons, MessageButtons::RetryCancel);
    EXPECT_EQ(shown[1].icon, MessageIcon::Information);
    EXPECT_FALSE(FileExists(ModemTestIniPath()));
}

TEST_F(ConnectionTestTest, NoResultShowsNothingAndRefusalsEndTheTest) {
    hasRights = true;
    // With admin rights, the child runs unelevated without asking; a missing Result shows no box
    // and leaves the tested flag off.
    RunConnectionTest(Gsm(), test); // the child writes nothing
    EXPECT_EQ(runs, std::vector<bool>{false});
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(MmsSettingsTested);
    EXPECT_FALSE(FileExists(ModemTestIniPath()));

    // Elevation declined: no child, the file goes.
    hasRights = false;
    agree = false;
    RunConnectionTest(Gsm(), test);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(FileExists(ModemTestIniPath()));

    struct Case {
        std::string ModemSettings::*field;
        ConnectionTestField missing;
        const char* text;
    };
    const Case cases[] = {
        {&ModemSettings::url, ConnectionTestField::Url, "MMS Server URL is Required!"},
        {&ModemSettings::modem, ConnectionTestField::Modem, "Please select a modem"},
        {&ModemSettings::proxy, ConnectionTestField::Proxy, "MMS Proxy Address is Required!"},
    };
    for (const Case& c : cases) {
        ModemSettings s = Gsm();
        (s.*(c.field)).clear();
        // Each case clears one required field and expects that field reported, with its own
        // message box.
        EXPECT_EQ(RunConnectionTest(s, test).missing, c.missing);
        EXPECT_EQ(boxes.Texts().back(), c.text);
    }
    // None of the incomplete records ran the child.
    EXPECT_EQ(runs.size(), 1u);
}

TEST(OperatorSettingsTakeTest, ChangedFieldsClearTheTestedFlag) {
    ModemSettings s;
    s.apn = "MMS";
    s.proxy = "1.2.3.4:80";
    s.url = "http://a/";
    MmsSettingsTested = true;
    // APN comes first, proxy fourth and URL fifth in the operator tuple.
    TakeOperatorSettings(s, {"mms", "", "", "1.2.3.4:80", "http://b/"});
    EXPECT_TRUE(MmsSettingsTested) << "same values without regard to case";
    // An APN equal but for case is kept as stored, and a changed URL alone leaves the tested flag
    // set.
    EXPECT_EQ(s.apn, "MMS");
    EXPECT_EQ(s.url, "http://b/");
    TakeOperatorSettings(s, {"mms", "", "", "5.6.7.8:80", "http://b/"});
    // A changed proxy clears the flag and is taken.
    EXPECT_FALSE(MmsSettingsTested);
    EXPECT_EQ(s.proxy, "5.6.7.8:80");
    // A network modem keeps its (hidden) APN fields.
    s.isNetModem = true;
    TakeOperatorSettings(s, {"other", "x", "y", "5.6.7.8:80", "http://c/"});
    EXPECT_EQ(s.apn, "MMS");
    // The global flag is cleared so later tests start from false.
    MmsSettingsTested = false;
}

} // namespace
} // namespace tarv
