// An account made on the users page logs in to the simulated gateway's web port, which checks
// HTTP basic authentication against the same user file; with its web login unticked it is
// refused, and with WebAuth switched off everyone is let in.
#include "SimulatorProcess.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "messaging/MailText.h"
#include "messaging/pages/UserEditor.h"
#include "messaging/pages/UsersPage.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "testbed/site/SiteTools.h"
#include "tests/support/GuiTest.h"
#include "ui_DIALOG_SMSUSERS.h"
#include "ui_DIALOG_USERINFO.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/ModalDialog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

// The status code of a GET / to the web port (with basic authentication when credentials are
// given), or 0 when no answer came.
int WebStatus(unsigned port, const std::string& credentials = {}) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = site::LoopbackAddress(port);
    std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!credentials.empty())
        request += "Authorization: Basic " + EncodeBase64(credentials) + "\r\n";
    request += "\r\n";
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[1024];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.0 ", 0) != 0 || reply.size() < 12)
        return 0;
    return std::stoi(reply.substr(9, 3));
}

// Opens the editor with trigger and acts on it once it shows.
void WithEditor(const std::function<void()>& trigger, const std::function<void(UserEditorDialog&)>& act) {
    testing::WithModalDialog<UserEditorDialog>(trigger, act);
}

TEST(WebLoginEndToEndTest, AccountFromThePageLogsInUntilItsWebLoginIsUnticked) {
    testing::TestApplication();
    testing::SiteWithDataDir site;
    ResetSheetState();
    unsigned port = site::FreeLoopbackPort();
    ASSERT_NE(port, 0u);
    ASSERT_TRUE(WriteProfileString(SmsIniPath(), "SMSGW", "WebPort", std::to_string(port)));
    testing::SimulatorProcess simulator(site.Root(), "gwsvc");
    ASSERT_TRUE(simulator.Running());
    ASSERT_TRUE(site::WaitUntil([&] { return WebStatus(port) == 401; }, std::chrono::seconds(60)))
        << "the simulator's web port does not ask for a login";

    ui::PropertySheet sheet(ui::SheetKind::Main);
    sheet.AddPage("Users", [] { return static_cast<ui::SheetPage*>(new UsersPage); });
    sheet.show();
    sheet.Start();
    testing::ProcessPostedEvents();
    auto* page = static_cast<UsersPage*>(sheet.Page(0));

    WithEditor([&] { page->Form().addButton->click(); },
               [](UserEditorDialog& editor) {
                   QTest::keyClicks(editor.Form().userNameEdit, "webby");
                   QTest::keyClicks(editor.Form().passwordEdit, "s3cret");
                   editor.Form().okButton->click();
               });
    EXPECT_EQ(WebStatus(port, "webby:s3cret"), 200);
    EXPECT_EQ(WebStatus(port, "WEBBY:s3cret"), 200); // names compare without regard to case
    EXPECT_EQ(WebStatus(port, "webby:wrong"), 401);
    EXPECT_EQ(WebStatus(port, "nobody:s3cret"), 401);

    UserListView* list = page->Form().userList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(page->Model()->index(0, 0)).center());
    WithEditor([&] { page->Form().editButton->click(); },
               [](UserEditorDialog& editor) {
                   ASSERT_TRUE(editor.Form().webLoginCheck->isChecked());
                   editor.Form().webLoginCheck->click();
                   editor.Form().okButton->click();
               });
    EXPECT_EQ(WebStatus(port, "webby:s3cret"), 401);

    // Without WebAuth the web interface asks no one.
    page->Form().requireLoginCheck->click();
    sheet.Button(ui::SheetButton::Apply)->click();
    EXPECT_EQ(WebStatus(port), 200);
    EXPECT_TRUE(simulator.Stop());
    ResetSheetState();
}

} // namespace
} // namespace tarv
