// The users page and the account editor, driven offscreen as an operator would (keys, typing,
// clicks), with the user file, SMSGW.INI, the MM7/EAIF store and the USERS directory read back.
#include "messaging/pages/UsersPage.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "libs/acct/UserFile.h"
#include "libs/vasp/VaspLib.h"
#include "messaging/UserAccounts.h"
#include "messaging/pages/UserEditor.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "tests/support/GuiTest.h"
#include "ui_DIALOG_SMSUSERS.h"
#include "ui_DIALOG_USERINFO.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/ModalDialog.h"
#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <memory>

namespace tarv {
namespace {

using testing::ScriptedMessageBoxes;
namespace fs = std::filesystem;

// One user to seed into the user file. Brace initialisers fill the fields in declaration order, so
// {"x", "", false, true} means SMPP off but received messages accepted.
struct Account {
    std::string name;
    std::string fullName;
    bool smpp = false;
    bool accept = false;
    bool webLoginDisabled = false;
    // menu and admin are stored as raw bytes. The tests also pass a code that matches no menu
    // entry (179) to see how the editor copes with it.
    std::uint8_t menu = kWebMenuAllOptions;
    std::uint8_t admin = 0;
};

class UsersPageTest : public ::testing::Test {
  protected:
    // Every test starts with an application, a site that has its data directory, and cleared sheet
    // state.
    void SetUp() override {
        testing::TestApplication();
        site_ = std::make_unique<testing::SiteWithDataDir>();
        ResetSheetState();
    }
    void TearDown() override {
        // The sheet is destroyed before the site, so its pages never outlive the directory they
        // were opened against. Sheet state is cleared again afterwards so nothing carries into the
        // next test.
        sheet_.reset();
        ResetSheetState();
        site_.reset();
    }

    // Writes records directly through the user-file library, bypassing the page. Each password is
    // "pw-" plus the name. An assertion failure here returns only from this helper.
    static void AddAccounts(const std::vector<Account>& accounts) {
        UserFileHandle file = nullptr;
        // Open and add both return non-zero on success, which is what these assertions expect.
        ASSERT_NE(SMSOpenUserFile(&file, kUserFileReadWrite), 0);
        for (const Account& a : accounts) {
            UserRecord record{};
            SetRecordText(record, kUserNameOffset, kUserNameSlot, a.name);
            SetRecordText(record, kPasswordOffset, kPasswordSlot, "pw-" + a.name);
            SetRecordText(record, kFullNameOffset, kFullNameSlot, a.fullName);
            record.bytes[kWebLoginDisabledOffset] = a.webLoginDisabled ? 1 : 0;
            record.bytes[kSmppLoginOffset] = a.smpp ? 1 : 0;
            record.bytes[kAcceptReceivedOffset] = a.accept ? 1 : 0;
            record.bytes[kWebMenuOffset] = a.menu;
            record.bytes[kAdminAccessOffset] = a.admin;
            ASSERT_NE(SMSAddUser(file, &record), 0) << a.name;
        }
        SMSCloseUserFile(file);
    }
    // An account's USERS directory with a file in it, and its routing key.
    static void GiveDirectoryAndRouting(const std::string& name, const std::string& recipients) {
        // The inbox file lets the rename and delete tests see whether the directory's contents
        // moved or went away.
        testing::WriteFile(UserDirectory(name) + "/inbox.txt", "kept");
        // The routing key is the user name, stored in the inbound routing section of SMSGW.INI.
        ASSERT_TRUE(WriteProfileString(SmsIniPath(), kInboundRoutingSection, name, recipients));
    }
    static std::string Routing(const std::string& name) {
        // The empty default makes a missing key read as "", which the delete test uses to show the
        // key was removed.
        return ReadProfileString(SmsIniPath(), kInboundRoutingSection, name, "", kRoutingValueCapacity);
    }
    // record is optional; passing nullptr asks only whether the name exists.
    static bool Stored(const std::string& name, UserRecord* record = nullptr) {
        UserFileHandle file = nullptr;
        SMSOpenUserFile(&file, kUserFileRead);
        bool found = SMSFindUserRecord(file, name.c_str(), record) != 0;
        SMSCloseUserFile(file);
        return found;
    }
    static std::vector<std::string> StoredNames() {
        UserFileHandle file = nullptr;
        SMSOpenUserFile(&file, kUserFileRead);
        std::vector<std::string> names;
        UserRecord record{};
        // Reads records by index until the library returns zero, so the names come out in the
        // file's index order.
        for (long i = 0; SMSGetUserRecord(file, i, &record); ++i)
            names.push_back(RecordUserName(record));
        SMSCloseUserFile(file);
        return names;
    }

    UsersPage* Open() {
        // The page is hosted in a real main sheet because activation and Apply go through the
        // sheet. Processing posted events after Start lets the first activation finish before the
        // page is returned.
        sheet_ = std::make_unique<ui::PropertySheet>(ui::SheetKind::Main);
        sheet_->AddPage("Users", [] { return static_cast<ui::SheetPage*>(new UsersPage); });
        sheet_->resize(520, 460);
        sheet_->show();
        sheet_->Start();
        testing::ProcessPostedEvents();
        return static_cast<UsersPage*>(sheet_->Page(0));
    }
    static UserListView* List(UsersPage* page) { return page->Form().userList; }
    static QStringList ShownRows(UsersPage* page) {
        QStringList rows;
        UserListModel* model = page->Model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 0).data().toString() + "|" + model->index(r, 1).data().toString();
        return rows;
    }
    // The selection is cleared first, then each row is Ctrl-clicked at the centre of its cell.
    // This adds rows to the selection the way an operator would.
    static void SelectRows(UsersPage* page, std::initializer_list<int> rows) {
        UserListView* list = List(page);
        list->clearSelection();
        for (int row : rows) {
            QRect cell = list->visualRect(page->Model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
        }
    }

    // Runs trigger, which opens the editor modally, and acts on the editor once it shows; an
    // editor still open after act is cancelled so that a failing test cannot hang.
    static void WithEditor(const std::function<void()>& trigger,
                           const std::function<void(UserEditorDialog&)>& act) {
        testing::WithModalDialog<UserEditorDialog>(trigger, act);
    }
    // Types ASCII text key by key; other text is pasted, as the key simulation knows ASCII only.
    static void Type(QLineEdit* edit, const QString& text) {
        // Selecting all and pressing Backspace empties the field through key events, so the edit's
        // own change handling runs as it does for real typing. For an empty text only this
        // clearing happens.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The check is per UTF-16 unit. Any unit at or above 0x80 sends the whole text through
        // insert, for example the accented and CJK names in the refusal test.
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }

    // Members are destroyed in reverse declaration order, so sheet_ would go before site_ anyway;
    // TearDown makes that order explicit.
    std::unique_ptr<testing::SiteWithDataDir> site_;
    std::unique_ptr<ui::PropertySheet> sheet_;
};

// Pressing Insert on the list opens the editor for a new account. After OK, the account must show
// in the list, the user file, the routing key and the MM7/EAIF store.
TEST_F(UsersPageTest, AccountAddedWithInsertReachesEveryStore) {
    UsersPage* page = Open();
    EXPECT_TRUE(ShownRows(page).isEmpty());

    WithEditor([&] { QTest::keyClick(List(page), Qt::Key_Insert); },
               [](UserEditorDialog& editor) {
                   auto& f = editor.Form();
                   EXPECT_EQ(editor.windowTitle(), "Edit User");
                   // The web menu offers two entries; choosing index 1 must store
                   // kWebMenuTextSmsOnly in the record.
                   EXPECT_EQ(f.webMenuList->count(), 2);
                   EXPECT_EQ(f.webMenuList->itemText(1), "Text SMS Only");
                   Type(f.userNameEdit, "alice");
                   Type(f.passwordEdit, "wonder");
                   Type(f.fullNameEdit, "Alice Liddell");
                   f.webMenuList->setCurrentIndex(1);
                   f.adminCheck->click();
                   f.smppCheck->click();
                   f.acceptReceivedCheck->click();
                   // The recipients field is editable only because SMPP and accept are both ticked
                   // at this point. The nosmpp case in the next test shows it disabled when SMPP
                   // is off.
                   EXPECT_TRUE(f.recipientsEdit->isEnabled());
                   Type(f.recipientsEdit, "+15550001,+15550002");
                   f.mm7Check->click();
                   Type(f.allowedIpEdit, "10.0.0.7");
                   f.okButton->click();
               });

    EXPECT_EQ(ShownRows(page), QStringList{"alice|Alice Liddell"});
    UserRecord record{};
    ASSERT_TRUE(Stored("alice", &record));
    EXPECT_EQ(RecordText(record, kPasswordOffset, kPasswordSlot), "wonder");
    EXPECT_EQ(RecordText(record, kAllowedIpOffset, kAllowedIpSlot), "10.0.0.7");
    EXPECT_EQ(record.bytes[kWebLoginDisabledOffset], 0);
    EXPECT_EQ(record.bytes[kSmppLoginOffset], 1);
    EXPECT_EQ(record.bytes[kWebMenuOffset], kWebMenuTextSmsOnly);
    EXPECT_EQ(record.bytes[kAdminAccessOffset], kAdminAccessCode);
    EXPECT_EQ(record.bytes[kAcceptReceivedOffset], 1);
    EXPECT_EQ(Routing("alice"), "+15550001,+15550002");

    Mm7AccountRecord mm7{};
    ASSERT_NE(VASPFindUserRecord("alice", &mm7), 0);
    // The MM7/EAIF store receives the same password, full name and allowed IP typed into the
    // editor, each read back as a NUL-terminated string at a fixed offset.
    EXPECT_STREQ(reinterpret_cast<const char*>(mm7.bytes + kMm7PasswordOffset), "wonder");
    EXPECT_STREQ(reinterpret_cast<const char*>(mm7.bytes + kMm7FullNameOffset), "Alice Liddell");
    EXPECT_STREQ(reinterpret_cast<const char*>(mm7.bytes + kMm7AllowedIpOffset), "10.0.0.7");
    EXPECT_EQ(mm7.bytes[kMm7EnabledOffset], 1);
    EXPECT_EQ(mm7.bytes[kMm7Flag204Offset], 0);
    EXPECT_EQ(mm7.bytes[kMm7Flag205Offset], 1);
    EXPECT_EQ(mm7.bytes[kMm7Flag206Offset], 1);

    // Unticking MM7/EAIF login removes that account again.
    SelectRows(page, {0});
    WithEditor([&] { QTest::keyClick(List(page), Qt::Key_Return); },
               [](UserEditorDialog& editor) {
                   EXPECT_TRUE(editor.Form().mm7Check->isChecked());
                   editor.Form().mm7Check->click();
                   editor.Form().okButton->click();
               });
    // Passing nullptr asks only whether the record exists; zero means it was not found.
    EXPECT_EQ(VASPFindUserRecord("alice", nullptr), 0);
}

TEST_F(UsersPageTest, EditorOpensWithTheControlsTheRecordAndRoutingGive) {
    // The fields follow Account order: name, fullName, smpp, accept, webLoginDisabled, menu,
    // admin. So "routed" has SMPP with its accept byte clear, and "webless" has web login disabled
    // while its admin byte is set.
    AddAccounts({{"nosmpp", "", false, true},
                 {"routed", "", true, false},
                 {"webless", "", false, false, true, kWebMenuAllOptions, kAdminAccessCode},
                 {"code179", "", false, false, false, 179, kAdminAccessCode},
                 {"textonly", "", false, false, false, kWebMenuTextSmsOnly}});
    GiveDirectoryAndRouting("nosmpp", "+100");
    GiveDirectoryAndRouting("routed", "+200");

    struct Expected {
        const char* name;
        bool accept, recipientsEnabled;
        const char* recipients;
        bool webLogin;
        int menu;
        bool admin, menuEnabled;
    };
    // A menu of -1 is QComboBox's index for no current item. That is what the editor shows when
    // the stored code (179) matches no entry.
    for (const Expected& e : {
             // SMPP off: the stored recipients are neither read nor editable, though accepting.
             Expected{"nosmpp", true, false, "", true, 0, false, true},
             // SMPP on with recipients: accepting, whatever byte 421 says.
             Expected{"routed", true, true, "+200", true, 0, false, true},
             // Admin access shows only with web login.
             Expected{"webless", false, false, "", false, 0, false, false},
             Expected{"code179", false, false, "", true, -1, true, true},
             Expected{"textonly", false, false, "", true, 1, false, true},
         }) {
        SCOPED_TRACE(e.name);
        UserRecord record{};
        ASSERT_TRUE(Stored(e.name, &record));
        // The editor is built straight from the stored record, without the page or a sheet, so
        // only its loading from the record and the routing key is checked.
        UserEditorDialog editor(nullptr, record, nullptr);
        auto& f = editor.Form();
        EXPECT_EQ(f.acceptReceivedCheck->isChecked(), e.accept);
        EXPECT_EQ(f.recipientsEdit->isEnabled(), e.recipientsEnabled);
        EXPECT_EQ(f.recipientsLabel->isEnabled(), e.recipientsEnabled);
        EXPECT_EQ(f.recipientsEdit->text().toStdString(), e.recipients);
        EXPECT_EQ(f.webLoginCheck->isChecked(), e.webLogin);
        EXPECT_EQ(f.webMenuList->currentIndex(), e.menu);
        EXPECT_EQ(f.adminCheck->isChecked(), e.admin);
        EXPECT_EQ(f.adminCheck->isEnabled(), e.menuEnabled);
        EXPECT_EQ(f.webMenuList->isEnabled(), e.menuEnabled);
        EXPECT_EQ(f.webMenuLabel->isEnabled(), e.menuEnabled);
        EXPECT_EQ(f.passwordEdit->echoMode(), QLineEdit::Password);
    }
}

TEST_F(UsersPageTest, MenuCodeWithoutEntryIsSavedAsAllOptionsAndAdminNeedsWebLogin) {
    AddAccounts({{"code179", "", false, false, false, 179, kAdminAccessCode}});
    UsersPage* page = Open();
    SelectRows(page, {0});
    WithEditor(
        [&] {
            // A double click is a press and release followed by the double-click press.
            QPoint cell = List(page)->visualRect(page->Model()->index(0, 1)).center();
            // The cell is in column 1, so opening works from the full-name column and not only
            // from the name column.
            QTest::mouseClick(List(page)->viewport(), Qt::LeftButton, {}, cell);
            QTest::mouseDClick(List(page)->viewport(), Qt::LeftButton, {}, cell);
        },
        [](UserEditorDialog& editor) {
            EXPECT_EQ(editor.Form().webMenuList->currentIndex(), -1);
            EXPECT_TRUE(editor.Form().adminCheck->isChecked());
            editor.Form().okButton->click();
        });
    UserRecord record{};
    ASSERT_TRUE(Stored("code179", &record));
    // On save, the unmatched code 179 is written back as kWebMenuAllOptions, while the admin byte
    // keeps kAdminAccessCode.
    EXPECT_EQ(record.bytes[kWebMenuOffset], kWebMenuAllOptions);
    EXPECT_EQ(record.bytes[kAdminAccessOffset], kAdminAccessCode);

    WithEditor([&] { page->Form().editButton->click(); },
               [](UserEditorDialog& editor) {
                   // Unticking web login disables the admin box without unticking it. The save
                   // then writes 1 to the web-login-disabled byte and 0 to the admin byte, so a
                   // tick that is ticked but disabled is not stored.
                   editor.Form().webLoginCheck->click();
                   EXPECT_FALSE(editor.Form().adminCheck->isEnabled());
                   EXPECT_TRUE(editor.Form().adminCheck->isChecked()); // still ticked, though disabled
                   editor.Form().okButton->click();
               });
    ASSERT_TRUE(Stored("code179", &record));
    EXPECT_EQ(record.bytes[kWebLoginDisabledOffset], 1);
    EXPECT_EQ(record.bytes[kAdminAccessOffset], 0);
}

TEST_F(UsersPageTest, RenameMovesTheDirectoryAndTheRoutingKey) {
    // bob has SMPP on and accepts received messages, so his recipients load into the editor and
    // his routing key must follow the rename.
    AddAccounts({{"bob", "Bob B", true, true}, {"carol", "Carol C"}});
    GiveDirectoryAndRouting("bob", "+300");
    UsersPage* page = Open();
    SelectRows(page, {0});
    WithEditor([&] { page->Form().editButton->click(); },
               [](UserEditorDialog& editor) {
                   EXPECT_EQ(editor.Form().recipientsEdit->text(), "+300");
                   Type(editor.Form().userNameEdit, "robert");
                   editor.Form().okButton->click();
               });
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"carol", "robert"}));
    EXPECT_EQ(ShownRows(page), (QStringList{"carol|Carol C", "robert|Bob B"}));
    EXPECT_FALSE(fs::exists(UserDirectory("bob")));
    EXPECT_TRUE(fs::exists(UserDirectory("robert") + "/inbox.txt"));
    // The expected section holds key=value entries, each NUL-terminated. The explicit length of 12
    // keeps the trailing NUL that a plain literal would drop, and it shows that "bob" is gone and
    // no other key remains.
    EXPECT_EQ(ReadProfileSection(SmsIniPath(), kInboundRoutingSection, kRoutingValueCapacity),
              std::string("robert=+300\0", 12));
}

// A change only in letter case rewrites the stored name, but the directory and routing key keep
// the old spelling "bob", as the checks below expect.
TEST_F(UsersPageTest, ChangingOnlyTheCaseIsNoRename) {
    AddAccounts({{"bob", "Bob B", true, true}});
    GiveDirectoryAndRouting("bob", "+300");
    UsersPage* page = Open();
    SelectRows(page, {0});
    WithEditor([&] { page->Form().editButton->click(); },
               [](UserEditorDialog& editor) {
                   Type(editor.Form().userNameEdit, "BOB");
                   editor.Form().okButton->click();
               });
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"BOB"});
    EXPECT_TRUE(fs::exists(UserDirectory("bob") + "/inbox.txt"));
    EXPECT_FALSE(fs::exists(UserDirectory("BOB")));
    EXPECT_EQ(Routing("bob"), "+300");
}

TEST_F(UsersPageTest, DeleteAsksOnceAndRemovesEachSelectedAccountWithItsFiles) {
    AddAccounts({{"ann", ""}, {"ben", ""}, {"cid", ""}, {"dora", ""}, {"eve", ""}});
    for (const char* name : {"ann", "ben", "cid", "dora", "eve"})
        GiveDirectoryAndRouting(name, std::string("+") + name);
    UsersPage* page = Open();
    ScriptedMessageBoxes boxes;

    SelectRows(page, {1});
    // The scripted box answers No, so the one selected account, ben, stays. One user gets the
    // prompt "Delete User?"; several get a prompt that names the count.
    boxes.Expect(MessageAnswer::No, "Delete User?");
    QTest::keyClick(List(page), Qt::Key_Delete);
    EXPECT_EQ(StoredNames().size(), 5u);

    // Rows 0, 2 and 4 are ann, cid and eve in the listing.
    SelectRows(page, {0, 2, 4});
    boxes.Expect(MessageAnswer::Yes, "Delete 3 users?");
    page->Form().deleteButton->click();
    // Exactly two boxes show that each delete command asks once, however many accounts are
    // selected.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].icon, MessageIcon::Question);
    EXPECT_EQ(boxes.Boxes()[1].buttons, MessageButtons::YesNo);

    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"ben", "dora"}));
    EXPECT_EQ(ShownRows(page), (QStringList{"ben|", "dora|"}));
    for (const char* gone : {"ann", "cid", "eve"}) {
        EXPECT_FALSE(fs::exists(UserDirectory(gone))) << gone;
        EXPECT_EQ(Routing(gone), "") << gone;
    }
    for (const char* kept : {"ben", "dora"}) {
        EXPECT_TRUE(fs::exists(UserDirectory(kept) + "/inbox.txt")) << kept;
        EXPECT_EQ(Routing(kept), std::string("+") + kept);
    }
}

// Each refusal must raise an error box, keep the editor open and return focus to the offending
// field. In the end nothing is stored, and the directory created beside the others must survive.
TEST_F(UsersPageTest, EditorRefusesMissingTakenUnsafeAndOverlongNames) {
    AddAccounts({{"bob", ""}});
    // Creates a real directory inside the program-data directory, which a name such as
    // "../outside" could reach; the final check shows it was not removed.
    fs::create_directories(GetProgramDataDirectory() + "outside");
    UsersPage* page = Open();
    ScriptedMessageBoxes boxes;
    struct Refusal {
        QString typed;
        std::string message;
    };
    const std::string unsafe =
        "A user name cannot be \".\" or \"..\" and cannot hold \"/\" or control characters.";
    WithEditor(
        [&] { page->Form().addButton->click(); },
        [&](UserEditorDialog& editor) {
            for (const Refusal& r : {
                     // "BOB" is refused against the existing "bob", so the taken-name check
                     // ignores letter case.
                     Refusal{"", "Field is required!"},
                     Refusal{"BOB", "User BOB is already defined."},
                     Refusal{"..", unsafe},
                     Refusal{"../outside", unsafe},
                     // 26 characters, 51 bytes: fits the field, not the record.
                     Refusal{QString(25, QChar(0xE9)) + "a", "\"User Name\" is too long: at most 50 bytes."},
                 }) {
                Type(editor.Form().userNameEdit, r.typed);
                editor.Form().okButton->click();
                ASSERT_FALSE(boxes.Boxes().empty());
                EXPECT_EQ(boxes.Boxes().back().text, r.message);
                EXPECT_EQ(boxes.Boxes().back().icon, MessageIcon::Error);
                EXPECT_TRUE(editor.isVisible()) << r.typed.toStdString();
                EXPECT_EQ(editor.focusWidget(), editor.Form().userNameEdit);
            }
            // Routed messages are stored under the name as an INI key.
            editor.Form().smppCheck->click();
            editor.Form().acceptReceivedCheck->click();
            Type(editor.Form().recipientsEdit, "+1555");
            // "a=b" holds "=", "[x" and ";x" begin with a section or comment mark, and " x" and "x
            // " begin or end with a blank. These names are refused only while accept is ticked.
            for (const char* name : {"a=b", "[x", ";x", " x", "x "}) {
                Type(editor.Form().userNameEdit, name);
                editor.Form().okButton->click();
                EXPECT_EQ(boxes.Boxes().back().text,
                          "A user who accepts received messages cannot have a name holding \"=\", beginning "
                          "with \"[\" or \";\", or beginning or ending with a blank.")
                    << name;
            }
            // Unticking accept lifts that rule, so "fine" passes the name checks and the full-name
            // limit is the next one reached.
            editor.Form().acceptReceivedCheck->click();
            Type(editor.Form().userNameEdit, "fine");
            // U+4E2D takes three bytes in UTF-8, so 40 characters exceed the 100-byte limit.
            Type(editor.Form().fullNameEdit, QString(40, QChar(0x4E2D))); // 120 bytes
            editor.Form().okButton->click();
            EXPECT_EQ(boxes.Boxes().back().text, "\"Full Name\" is too long: at most 100 bytes.");
            EXPECT_EQ(editor.focusWidget(), editor.Form().fullNameEdit);
            // Cancel closes the editor without storing anything, so only "bob" remains.
            editor.Form().cancelButton->click();
        });
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"bob"});
    EXPECT_TRUE(fs::exists(GetProgramDataDirectory() + "outside"));
}

// Ticking or unticking the box only marks the configuration as changed; SMSGW.INI is written when
// Apply is clicked.
TEST_F(UsersPageTest, WebLoginSwitchWaitsForApply) {
    UsersPage* page = Open();
    QCheckBox* check = page->Form().requireLoginCheck;
    EXPECT_TRUE(check->isChecked()); // no WebAuth key: login required
    EXPECT_FALSE(sheet_->Button(ui::SheetButton::Apply)->isEnabled());
    check->click();
    // One click raises the change count to 1, and that change is also what enables Apply.
    EXPECT_EQ(ConfigChanged, 1);
    EXPECT_TRUE(sheet_->Button(ui::SheetButton::Apply)->isEnabled());
    // The "unset" default shows the WebAuth key is still absent before Apply.
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebAuth", "unset", 16), "unset");
    sheet_->Button(ui::SheetButton::Apply)->click();
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "WebAuth", "unset", 16), "No");
}

// With 3001 accounts, the page must count all rows while reading only the records it shows.
TEST_F(UsersPageTest, ListFetchesShownRowsOnlyAndFindsTypedText) {
    std::vector<Account> accounts;
    for (int i = 0; i < 3000; ++i)
        accounts.push_back({"user" + std::to_string(10000 + i), "Person " + std::to_string(i)});
    // After "aaron" takes row 0, Zacharias is expected at row 3001, the last row, so the listing
    // places it after every "user…" name.
    accounts.push_back({"Zacharias", "Z"});
    AddAccounts(accounts);
    UsersPage* page = Open();
    QApplication::processEvents();
    EXPECT_EQ(page->Model()->rowCount(), 3001);
    EXPECT_GT(page->FetchCount(), 0);
    // A fetch count between 1 and 199 shows records were read for the visible rows only, not for
    // all 3001.
    EXPECT_LT(page->FetchCount(), 200) << "the list read records it does not show";

    // A rename made by another console shows at the next activation.
    AddAccounts({{"aaron", "A"}});
    // OnSetActive is called directly, as a re-activation would call it, and the list is re-read
    // from the file.
    page->OnSetActive();
    testing::ProcessPostedEvents();
    EXPECT_EQ(page->Model()->rowCount(), 3002);
    EXPECT_EQ(page->Model()->index(0, 0).data().toString(), "aaron");

    // Typing on the list jumps to a row whose text starts with the typed letters. The lowercase
    // "za" reaching "Zacharias" shows that the match ignores case.
    QTest::keyClicks(List(page), "za");
    EXPECT_EQ(List(page)->currentIndex().row(), 3001);
    EXPECT_EQ(List(page)->currentIndex().data().toString(), "Zacharias");
}

} // namespace
} // namespace tarv
