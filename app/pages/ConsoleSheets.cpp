/*
 * Assembles the console's main sheet and its setup wizard from entry lists. Each entry pairs a
 * page title and template name with a factory that makes the page. MainPages and WizardPages hold
 * the order of each sheet. InfoOf keeps only titles and template names for callers that need no
 * windows, and Build hands the factories to a PropertySheet. Every Build first installs user-file
 * hooks on TestMessagePage, and those hooks share one static handle across all sheets. ModemPage,
 * ServerPage and TestMessagePage sit in both lists under different titles.
 */
#include "app/pages/ConsoleSheets.h"

#include "app/pages/ServerPage.h"
#include "libs/acct/UserFile.h"
#include "messaging/pages/EmailPage.h"
#include "messaging/pages/ReceivePage.h"
#include "messaging/pages/UserEditor.h"
#include "messaging/pages/UsersPage.h"
#include "modem/pages/CompletePage.h"
#include "modem/pages/ModemPage.h"
#include "modem/pages/SelectModemPage.h"
#include "queues/pages/TestMessagePage.h"
#include "status/pages/DebugLogPage.h"
#include "status/pages/StatusPage.h"

#include <memory>
#include <vector>

namespace tarv {
namespace {

using ui::PropertySheet;
using ui::SheetPage;

// The lambda captures nothing, so every call of the returned factory makes a new Page, cast to the
// SheetPage pointer that the factory type returns.
template <typename Page> PropertySheet::PageFactory Make() {
    return [] { return static_cast<SheetPage*>(new Page); };
}

struct PageEntry {
    const char* title;
    const char* templateName;
    PropertySheet::PageFactory factory;
};

std::vector<PageEntry> MainPages() {
    return {{"Status", "DIALOG_STATUS", Make<StatusPage>()},
            {"Modem", "DIALOG_MODEM", Make<ModemPage>()},
            {"Server", "DIALOG_SERVER", Make<ServerPage>()},
            {"Users", "DIALOG_SMSUSERS", Make<UsersPage>()},
            {"2-Way", "DIALOG_RECV", Make<ReceivePage>()},
            {"E-Mail", "DIALOG_EMAIL", Make<EmailPage>()},
            {"Test Message", "DIALOG_TESTMSG", Make<TestMessagePage>()},
            {"Debug Logs", "DIALOG_DEBUGLOGS", Make<DebugLogPage>()}};
}

// The wizard's titles carry two blanks after the colon.
std::vector<PageEntry> WizardPages() {
    return {
        {"TarvSMS Lite Setup Wizard:  Select Modem", "DIALOG_WIZADDMODEM", Make<SelectModemPage>()},
        {"TarvSMS Lite Setup Wizard:  Modem Settings", "DIALOG_MODEM", Make<ModemPage>()},
        {"TarvSMS Lite Setup Wizard:  Server Settings", "DIALOG_SERVER", Make<ServerPage>()},
        {"TarvSMS Lite Setup Wizard:  Configuration Complete", "DIALOG_WIZCOMPLETE", Make<CompletePage>()},
        {"TarvSMS Lite Setup Wizard:  Send Test Message", "DIALOG_TESTMSG", Make<TestMessagePage>()}};
}

// Keeps the list's order, so index i here is page i of the sheet that Build makes from the same
// list.
std::vector<SheetPageInfo> InfoOf(const std::vector<PageEntry>& pages) {
    std::vector<SheetPageInfo> info;
    for (const PageEntry& page : pages)
        info.push_back({QString::fromUtf8(page.title), QString::fromUtf8(page.templateName)});
    return info;
}

// The test sender's offer of a first account, on the gateway's user file and the account editor.
UserAccountHooks UserFileAccountHooks() {
    // Static so that the capture-free lambdas below can share it and so that it outlives Build.
    // openUserFile must run before firstRecordExists or addNewRecord can use it, and closeUserFile
    // sets it back to null.
    static UserFileHandle handle = nullptr;
    UserAccountHooks hooks;
    hooks.openUserFile = [] { return SMSOpenUserFile(&handle, kUserFileReadWrite) != 0; };
    hooks.firstRecordExists = [] {
        UserRecord record{};
        // Asks for record 0 only, so any failure of the fetch counts as there being no first
        // account.
        return SMSGetUserRecord(handle, 0, &record) != 0;
    };
    hooks.addNewRecord = [](void* owner) {
        UserRecord record{};
        // The && stops early, so SMSAddUser runs only when the editor returns 1. owner becomes the
        // editor's parent widget.
        return UserEditor(static_cast<QWidget*>(owner), record, handle) == 1 &&
               SMSAddUser(handle, &record) != 0;
    };
    hooks.closeUserFile = [] {
        SMSCloseUserFile(handle);
        handle = nullptr;
    };
    return hooks;
}

std::unique_ptr<PropertySheet> Build(ui::SheetKind kind, std::vector<PageEntry> pages, QWidget* parent) {
    // Runs on every build of either sheet, each time with the same hooks, so whichever sheet is
    // built last leaves them in place.
    TestMessagePage::SetUserAccountHooks(UserFileAccountHooks());
    auto sheet = std::make_unique<PropertySheet>(kind, parent);
    // pages comes by value so that each factory can be moved into the sheet. The pages are added
    // in list order.
    for (PageEntry& page : pages)
        sheet->AddPage(QString::fromUtf8(page.title), std::move(page.factory));
    return sheet;
}

} // namespace

std::vector<SheetPageInfo> MainSheetPages() {
    return InfoOf(MainPages());
}
std::vector<SheetPageInfo> WizardSheetPages() {
    return InfoOf(WizardPages());
}

std::unique_ptr<PropertySheet> BuildMainSheet(QWidget* parent) {
    return Build(ui::SheetKind::Main, MainPages(), parent);
}

std::unique_ptr<PropertySheet> BuildSetupWizard(QWidget* parent) {
    return Build(ui::SheetKind::Wizard, WizardPages(), parent);
}

int RunMainSheet() {
    // The unparented sheet lives until Run returns and is destroyed at the end of this statement.
    return BuildMainSheet()->Run();
}

int RunSetupWizard() {
    return BuildSetupWizard()->Run();
}

} // namespace tarv
