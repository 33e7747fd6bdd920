/*
 * Tests for the operator chooser: loading the provider database, filtering it, driving its dialog,
 * and calling ChooseOperatorSettings end to end. Each test gets a fixture that writes the XML
 * fixture into the test site as providers.xml before the body runs. site_ and boxes_ come from
 * GuiTest; boxes_ records each message box shown, so tests read its texts and icons instead of a
 * screen. ChooseOperatorSettings reads the database from the path given to
 * SetOperatorDatabasePath, so the fixture's destructor resets that path and a path set by one test
 * does not reach the next.
 */
#include "libs/acct/chooser/OperatorChooser.h"

#include "tests/support/GuiTest.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace tarv {
namespace {

// Two countries; one provider with two MMS access points and an internet one, one without any MMS
// access point, one in another country.
constexpr char kFixture[] = R"(<?xml version="1.0"?>
<serviceproviders format="2.0">
<country code="gb">
  <provider>
    <name>Example Mobile</name>
    <gsm>
      <network-id mcc="234" mnc="99"/>
      <apn value="internet.example"><usage type="internet"/><username>web</username></apn>
      <apn value="mms.example">
        <usage type="mms"/>
        <name>Example MMS</name>
        <username>mmsuser</username>
        <password>mmspass</password>
        <mmsc>http://mms.example/servlets/mms</mmsc>
        <mmsproxy>10.0.0.8:8080</mmsproxy>
      </apn>
      <apn value="mms2.example"><usage type="mms"/><mmsc>http://mms2.example/</mmsc></apn>
    </gsm>
  </provider>
  <provider>
    <name>Data Only</name>
    <gsm><apn value="data"><usage type="internet"/></apn></gsm>
  </provider>
</country>
<country code="fr">
  <provider><name>Exemple</name><gsm><apn value="mms.fr"><usage type="mms"/><mmsc>http://mms.fr/</mmsc></apn></gsm></provider>
</country>
</serviceproviders>
)";

// All tests here run with the fixture file present at Path().
class OperatorChooserTest : public testing::GuiTest {
  protected:
    OperatorChooserTest() { site_.Write("providers.xml", kFixture); }
    ~OperatorChooserTest() override { SetOperatorDatabasePath(""); }
    std::string Path() const { return site_.Path("providers.xml"); }
};

TEST_F(OperatorChooserTest, ReadsTheMmsAccessPointsOfEachProvider) {
    // The provider count is 3 because "Data Only" is kept even though it has no MMS access point.
    // The country code is stored upper-case, and the country name is filled in from it.
    const OperatorDatabase db = LoadOperatorDatabase(Path());
    ASSERT_TRUE(db.loaded) << db.error;
    ASSERT_EQ(db.providers.size(), 3u);
    const OperatorProvider& p = db.providers[0];
    EXPECT_EQ(p.name, "Example Mobile");
    EXPECT_EQ(p.countryCode, "GB");
    EXPECT_EQ(p.countryName, "United Kingdom");
    ASSERT_EQ(p.mmsApns.size(), 2u) << "the internet access point is left out";
    EXPECT_EQ(p.mmsApns[0].apn, "mms.example");
    EXPECT_EQ(p.mmsApns[0].login, "mmsuser");
    EXPECT_EQ(p.mmsApns[0].password, "mmspass");
    EXPECT_EQ(p.mmsApns[0].proxy, "10.0.0.8:8080");
    EXPECT_EQ(p.mmsApns[0].url, "http://mms.example/servlets/mms");
    EXPECT_TRUE(db.providers[1].mmsApns.empty());

    // "EXAMPLE" matches the name "Example Mobile" in any case but not "Exemple". "kingdom" matches
    // the country name, so both GB providers match. The France provider fails the "GB" country
    // filter.
    EXPECT_EQ(FilterOperators(db, "", "EXAMPLE").size(), 1u);
    EXPECT_EQ(FilterOperators(db, "FR", "").size(), 1u);
    EXPECT_EQ(FilterOperators(db, "", "kingdom").size(), 2u);
    EXPECT_TRUE(FilterOperators(db, "GB", "exemple").empty());
}

TEST_F(OperatorChooserTest, MissingOrBrokenDatabaseIsSaid) {
    // The error names the file that could not be read.
    OperatorDatabase db = LoadOperatorDatabase(site_.Root() + "absent.xml");
    EXPECT_FALSE(db.loaded);
    EXPECT_NE(db.error.find("absent.xml"), std::string::npos);
    // A file cut off mid-element leaves the database unloaded and keeps no partial providers.
    site_.Write("broken.xml", "<serviceproviders><country code=\"gb\"><provider>");
    db = LoadOperatorDatabase(site_.Root() + "broken.xml");
    EXPECT_FALSE(db.loaded);
    EXPECT_TRUE(db.providers.empty());

    SetOperatorDatabasePath(site_.Root() + "absent.xml");
    // a is primed with "keep" to show that a failed choice leaves the output fields as they were.
    char a[kOperatorFieldSize] = "keep", b[kOperatorFieldSize], c[kOperatorFieldSize], d[kOperatorFieldSize],
         e[kOperatorFieldSize];
    EXPECT_EQ(ChooseOperatorSettings(nullptr, a, b, c, d, e), 0);
    EXPECT_STREQ(a, "keep");
    // A single error box names the package that supplies the database.
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_NE(boxes_.Texts()[0].find("mobile-broadband-provider-info"), std::string::npos);
}

TEST_F(OperatorChooserTest, DialogFiltersAndSaysWhatItCannotGive) {
    OperatorChooserDialog dialog(LoadOperatorDatabase(Path()));
    // Example Mobile gives one row for each of its two MMS access points, and the two providers
    // without a usable MMS row get one row each.
    EXPECT_EQ(dialog.OperatorList()->count(), 4); // two MMS rows, one without, one in France
    dialog.SearchEdit()->setText("nothing like it");
    EXPECT_EQ(dialog.OperatorList()->count(), 0);
    EXPECT_EQ(dialog.StatusLabel()->text(), "No operator matches \"nothing like it\".");
    // Accepting with no row shown repeats the status text in a box and leaves the dialog rejected.
    dialog.accept();
    EXPECT_EQ(boxes_.Texts().back(), "No operator matches \"nothing like it\".");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.SearchEdit()->setText("data only");
    ASSERT_EQ(dialog.OperatorList()->count(), 1);
    // Data Only can be picked, but accepting it only reports that there are no MMS settings.
    dialog.OperatorList()->setCurrentRow(0);
    dialog.accept();
    EXPECT_EQ(boxes_.Texts().back(),
              "The operator database holds no MMS settings for Data Only (United Kingdom).");

    dialog.SearchEdit()->clear();
    // The country combo carries country codes as item data, so the France entry is found by "FR".
    dialog.CountryCombo()->setCurrentIndex(dialog.CountryCombo()->findData(QStringLiteral("FR")));
    ASSERT_EQ(dialog.OperatorList()->count(), 1);
    dialog.OperatorList()->setCurrentRow(0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Chosen().apn, "mms.fr");
    EXPECT_EQ(dialog.Chosen().url, "http://mms.fr/");
}

// The shared database itself: a known operator's MMS settings come through the whole call.
TEST_F(OperatorChooserTest, KnownOperatorFromTheInstalledDatabase) {
    ASSERT_TRUE(std::ifstream(kServiceProvidersPath).good())
        << kServiceProvidersPath << " is missing: scripts/setup.sh installs mobile-broadband-provider-info";
    // A zero-delay timer fires only once the event loop runs, and that happens inside the modal
    // dialog ChooseOperatorSettings opens. The lambda finds that dialog as the active modal widget
    // and drives it; an ASSERT inside the lambda returns only from the lambda.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<OperatorChooserDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->CountryCombo()->setCurrentIndex(dialog->CountryCombo()->findData(QStringLiteral("AD")));
        dialog->SearchEdit()->setText("Andorra Telecom");
        ASSERT_GE(dialog->OperatorList()->count(), 1);
        dialog->OperatorList()->setCurrentRow(0);
        dialog->accept();
    });
    char apn[kOperatorFieldSize], login[kOperatorFieldSize], password[kOperatorFieldSize],
        proxy[kOperatorFieldSize], url[kOperatorFieldSize];
    // 1 means a row was accepted and the five fields were filled from it; the operator in the
    // installed database has no login, so login comes back empty.
    ASSERT_EQ(ChooseOperatorSettings(nullptr, apn, login, password, proxy, url), 1);
    EXPECT_STREQ(apn, "mms");
    EXPECT_STREQ(proxy, "192.168.21.50:8080");
    EXPECT_STREQ(url, "http://mms.ad/mmsc");
    EXPECT_STREQ(login, "");
}

} // namespace
} // namespace tarv
