// The MM7/PHP receiver settings without a window: how VASP.INI is recognised, read and written,
// where the account's files lie and who may read them, and how a URL names its server.

#include "messaging/Mm7Settings.h"
#include "SettingsSite.h"
#include "config/Profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::SettingsSite;

// Reads one key of the VASP section of VASP.INI, or "<absent>" when the key is missing.
std::string Vasp(const std::string& key) {
    return SettingsSite::Value(VaspIniPath(), "VASP", key);
}

TEST(Mm7SettingsTest, VariationIsRecognisedFromProtocolAndFlags) {
    struct Case {
        const char* protocol;
        bool annyWay, logica, php;
        Mm7Variation expected;
    } cases[] = {
        {"MM7", false, false, false, Mm7Variation::Standard},
        {"MM7", false, false, true, Mm7Variation::PhpMultipart},
        {"MM7", false, true, true, Mm7Variation::LogicaCmg},
        {"MM7", true, true, true, Mm7Variation::AnnyWay},
        {"EricssonMM7", true, false, false, Mm7Variation::Ericsson},
        {"", false, false, true, Mm7Variation::Standard},
        {"mm7", true, false, false, Mm7Variation::Standard},
    };
    // AnnyWay outranks LogicaCMG, which outranks the PHP flag; the EricssonMM7 protocol wins over
    // any flag; an empty or lower-case protocol name is not taken as MM7, so the flags are ignored
    // and the result is Standard.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.annyWay ? " AnnyWay" : "") +
                     (c.logica ? " LogicaCMG" : "") + (c.php ? " PHP" : ""));
        EXPECT_EQ(RecognisedVariation(c.protocol, c.annyWay, c.logica, c.php), c.expected);
    }
}

TEST(Mm7SettingsTest, UrlNamesHostPortAndTls) {
    struct Case {
        const char* url;
        const char* host;
        unsigned port;
        bool tls;
    } cases[] = {
        {"receiver.example.org/mm7/in", "receiver.example.org", 80, false},
        {"http://receiver.example.org", "receiver.example.org", 80, false},
        {"HTTPS://receiver.example.org/x", "receiver.example.org", 443, true},
        {"https://receiver.example.org:8443/mm7", "receiver.example.org", 8443, true},
        {"http://10.0.0.5:8080/a:b", "10.0.0.5", 8080, false},
        {"http://receiver.example.org:http/x", "receiver.example.org", 0, false},
        {"ftp://receiver.example.org/x", "ftp", 0, false},
    };
    // No scheme means HTTP on 80, https gives 443 and TLS in any letter case, a colon inside the
    // path is not a port, and a port that is not a number gives 0. The ftp case shows that an
    // unknown scheme is not stripped: the text before its colon becomes the host and the rest
    // gives port 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Mm7Endpoint endpoint = SplitMm7Url(c.url);
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.port, c.port);
        EXPECT_EQ(endpoint.tls, c.tls);
    }
}

TEST(Mm7SettingsTest, NothingStoredOpensWithTheDefaults) {
    SettingsSite site;
    // With no VASP.INI the form opens as Standard with the default version and schema and the full
    // version and schema lists.
    Mm7Form form = LoadMm7Form();
    EXPECT_EQ(form.settings.variation, Mm7Variation::Standard);
    EXPECT_EQ(form.settings.version, "5.3.0");
    EXPECT_EQ(form.settings.schema, "REL-5-MM7-1-2");
    EXPECT_EQ(form.versions.size(), 18u);
    EXPECT_EQ(form.schemas.size(), 10u);
    EXPECT_FALSE(form.settings.stripWhiteSpace);
}

TEST(Mm7SettingsTest, SavedSettingsLoadBackWithEveryKeyAsStored) {
    SettingsSite site;
    Mm7Settings settings;
    settings.variation = Mm7Variation::LogicaCmg;
    settings.server = "https://receiver.example.org:8443/mm7";
    settings.vaspId = "vasp";
    settings.vasId = "vas";
    settings.serviceCode = "1234";
    settings.userName = "user";
    settings.password = "secret";
    settings.version = "6.7.0";
    settings.schema = "REL-6-MM7-1-3";
    settings.stripWhiteSpace = true;
    // A Domain key written beforehand shows that the save removes keys it does not keep.
    WriteProfileString(VaspIniPath(), "VASP", "Domain", "old.example.org");
    SaveMm7Settings(settings);

    // The LogicaCmg variation is stored as the plain MM7 protocol plus its one flag; the other
    // flags are removed.
    EXPECT_EQ(Vasp("Protocol"), "MM7");
    EXPECT_EQ(Vasp("LogicaCMG"), "Yes");
    EXPECT_EQ(Vasp("AnnyWay"), "<absent>");
    EXPECT_EQ(Vasp("PHPMultipartPost"), "<absent>");
    EXPECT_EQ(Vasp("Server"), settings.server);
    EXPECT_EQ(Vasp("Domain"), "<absent>");
    EXPECT_EQ(Vasp("mm7DeliverReq"), "Yes");
    EXPECT_EQ(Vasp("Password"), "secret");
    EXPECT_EQ(Vasp("MM7Version"), "6.7.0");
    // The schema is stored as a full URL: a fixed prefix followed by the chosen name.
    EXPECT_EQ(Vasp("MM7Schema"),
              "http://www.3gpp.org/ftp/Specs/archive/23_series/23.140/schema/REL-6-MM7-1-3");
    EXPECT_EQ(Vasp("StripWhiteSpace"), "Yes");

    // Loading strips that prefix again and reads the protocol and flags back into the same
    // variation.
    Mm7Settings loaded = LoadMm7Form().settings;
    EXPECT_EQ(loaded.variation, settings.variation);
    EXPECT_EQ(loaded.server, settings.server);
    EXPECT_EQ(loaded.vaspId, settings.vaspId);
    EXPECT_EQ(loaded.vasId, settings.vasId);
    EXPECT_EQ(loaded.serviceCode, settings.serviceCode);
    EXPECT_EQ(loaded.userName, settings.userName);
    EXPECT_EQ(loaded.password, settings.password);
    EXPECT_EQ(loaded.version, settings.version);
    EXPECT_EQ(loaded.schema, settings.schema);
    EXPECT_TRUE(loaded.stripWhiteSpace);

    // Emptied fields and the defaults remove their keys.
    settings.vaspId = settings.password = "";
    // The default version and schema count like empty fields and lose their keys too, as does the
    // false strip flag.
    settings.version = "5.3.0";
    settings.schema = "REL-5-MM7-1-2";
    settings.stripWhiteSpace = false;
    SaveMm7Settings(settings);
    for (const char* key : {"VASPID", "Password", "MM7Version", "MM7Schema", "StripWhiteSpace"})
        EXPECT_EQ(Vasp(key), "<absent>") << key;
}

TEST(Mm7SettingsTest, StoredValuesTheListsDoNotOfferSurviveASave) {
    SettingsSite site;
    SettingsSite::Put(VaspIniPath(), "[VASP]\r\nProtocol=MM7\r\nAnnyWay=Yes\r\nMM7Version=7.0.0\r\n"
                                     "MM7Schema=http://example.org/own/schema/MM7\r\n");
    // A version the list lacks is appended to its end and selected; a schema URL with an unknown
    // prefix selects "(Custom)".
    Mm7Form form = LoadMm7Form();
    EXPECT_EQ(form.settings.variation, Mm7Variation::AnnyWay);
    EXPECT_EQ(form.versions.back(), "7.0.0");
    EXPECT_EQ(form.settings.version, "7.0.0");
    EXPECT_EQ(form.schemas.back(), "(Custom)");
    EXPECT_EQ(form.settings.schema, "(Custom)");

    // Ericsson chosen after AnnyWay.
    form.settings.variation = Mm7Variation::Ericsson;
    form.settings.server = "http://receiver.example.org";
    // Saving the unchanged version and "(Custom)" leaves the stored values as they were, while the
    // variation switch replaces the protocol and removes the AnnyWay flag.
    SaveMm7Settings(form.settings);
    EXPECT_EQ(Vasp("Protocol"), "EricssonMM7");
    EXPECT_EQ(Vasp("AnnyWay"), "<absent>");
    EXPECT_EQ(Vasp("MM7Version"), "7.0.0");
    EXPECT_EQ(Vasp("MM7Schema"), "http://example.org/own/schema/MM7");

    // The known prefix in another letter case still names an offered schema; an unknown name
    // after the right prefix is custom.
    WriteProfileString(VaspIniPath(), "VASP", "MM7Schema",
                       "HTTP://WWW.3GPP.ORG/ftp/Specs/archive/23_series/23.140/schema/REL-6-MM7-1-0");
    // The prefix is matched regardless of letter case.
    EXPECT_EQ(LoadMm7Form().settings.schema, "REL-6-MM7-1-0");
    WriteProfileString(VaspIniPath(), "VASP", "MM7Schema",
                       "http://www.3gpp.org/ftp/Specs/archive/23_series/23.140/schema/REL-7-MM7-1-0");
    // REL-7-MM7-1-0 is not among the offered names, so it loads as custom.
    EXPECT_EQ(LoadMm7Form().settings.schema, "(Custom)");
}

TEST(Mm7SettingsTest, PhpUploadHidesFieldsButTheirValuesAreSaved) {
    SettingsSite site;
    // The PHP upload hides the MM7 fields in the form, and Ericsson shows them.
    EXPECT_FALSE(Mm7FieldsShown(Mm7Variation::PhpMultipart));
    EXPECT_TRUE(Mm7FieldsShown(Mm7Variation::Ericsson));
    Mm7Settings settings;
    settings.variation = Mm7Variation::PhpMultipart;
    settings.server = "http://127.0.0.1/upload.php";
    settings.userName = "kept";
    settings.vasId = "kept too";
    // Hidden fields are still written on save.
    SaveMm7Settings(settings);
    EXPECT_EQ(Vasp("PHPMultipartPost"), "Yes");
    EXPECT_EQ(Vasp("UserName"), "kept");
    EXPECT_EQ(Vasp("VASID"), "kept too");
}

TEST(Mm7SettingsTest, AccountFilesAreMadeForTheGatewayGroupOnly) {
    // Handing files to another group needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another group needs root";
    SettingsSite site("12345");
    Mm7Settings settings;
    settings.server = "http://receiver.example.org";
    settings.password = "secret";
    SaveMm7Settings(settings);
    // The account directory lies under VASPOUT in the data directory; its name is taken as it
    // stands.
    const std::string account = site.Data() + "VASPOUT/vuvorudurezoz7/";
    EXPECT_EQ(Mm7AccountDirectory(), account);
    struct stat ini = SettingsSite::Stat(account + "VASP.INI");
    // VASP.INI gets owner and group read-write only, and the gateway group.
    EXPECT_EQ(ini.st_mode & 0777, 0660u);
    EXPECT_EQ(ini.st_gid, 12345u);
    // Both VASPOUT and the account directory belong to the gateway group, with read, write and
    // search rights for the group.
    for (const std::string& directory : {site.Data() + "VASPOUT", account}) {
        struct stat st = SettingsSite::Stat(directory);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << directory;
        EXPECT_EQ(st.st_gid, 12345u) << directory;
        EXPECT_EQ(st.st_mode & 070, 070u) << directory;
    }

    // A VASP.INI that others could read loses that on the next save.
    ::chmod((account + "VASP.INI").c_str(), 0644);
    // The save strips the others bits from an existing file and keeps its password key.
    SaveMm7Settings(settings);
    EXPECT_EQ(SettingsSite::Stat(account + "VASP.INI").st_mode & 0007, 0u);
    EXPECT_EQ(Vasp("Password"), "secret");
}

} // namespace
} // namespace tarv
