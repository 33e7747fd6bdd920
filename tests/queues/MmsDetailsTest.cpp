/*
 * Tests reading an MMS header file into details and planning how one listed item is viewed.
 * ReadMmsDetails keeps the header text and turns each content-location line into an item: a
 * display name, an optional type in parentheses, a tab, then the raw location. PlanMmsView takes
 * such an item and a store directory and picks an editor, an opener, nothing or a refusal, and
 * RunMmsView acts on that plan.
 */
#include "queues/MmsDetails.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace tarv {
namespace {

using testing::TempTree;

// Header names match in any case and spaces before the value are dropped. A location without a
// ';type' part gives an item with no parenthesized type.
TEST(MmsDetails, ItemsKeepNameTypeAndTheWholeLocationInHeaderOrder) {
    TempTree tree;
    const std::string header =
        tree.Write("in/M1.HDR", "From: +111/TYPE=PLMN\r\n"
                                "Subject: hi\r\n"
                                "x-tarvmms-content-location:  in\\M1\\hello.txt;text/plain;charset=utf-8\r\n"
                                "X-TarvMMS-Content-Location: in\\M1\\pres;application/smil\r\n"
                                "X-TarvMMS-Content-Location: picture.jpg\r\n");
    const MmsDetails details = ReadMmsDetails(header);
    ASSERT_TRUE(details.opened);
    // 22 is the length of the first line with its CRLF, so the header text keeps the raw line
    // endings.
    EXPECT_EQ(details.headerText.substr(0, 22), "From: +111/TYPE=PLMN\r\n");
    EXPECT_EQ(details.items, (std::vector<std::string>{"hello.txt (text/plain)\tin\\M1\\hello.txt",
                                                       "pres (application/smil)\tin\\M1\\pres",
                                                       "picture.jpg\tpicture.jpg"}));

    // A missing header file gives opened false and no items rather than an error.
    const MmsDetails none = ReadMmsDetails(tree.Root() + "in/missing.HDR");
    EXPECT_FALSE(none.opened);
    EXPECT_TRUE(none.items.empty());
}

// Backslashes in the location become '/' below the store. SMIL, and plain text with no extension,
// go to the editor. A .txt name or an image goes to an opener run in the item's folder. A line
// with no tab, or nothing after it, plans Nothing with an empty path.
TEST(MmsDetails, ViewChoosesEditorOrOpener) {
    TempTree tree;
    const std::string& store = tree.Root();
    const struct {
        const char* item;
        MmsViewAction action;
        const char* path; // below the store
    } cases[] = {
        {"pres (application/smil)\tM1\\pres.smil", MmsViewAction::Editor, "M1/pres.smil"},
        {"body (text/plain)\tM1\\body", MmsViewAction::Editor, "M1/body"},
        {"body.txt (text/plain)\tM1/body.txt", MmsViewAction::Opener, "M1/body.txt"},
        {"pic.jpg (image/jpeg)\tM1\\pic.jpg", MmsViewAction::Opener, "M1/pic.jpg"},
        {"pic (image/jpeg)\tM1\\pic", MmsViewAction::Opener, "M1/pic"},
        {"no tab at all", MmsViewAction::Nothing, ""},
        {"empty location\t", MmsViewAction::Nothing, ""},
    };
    for (const auto& c : cases) {
        const MmsViewPlan plan = PlanMmsView(store, c.item);
        EXPECT_EQ(plan.action, c.action) << c.item;
        EXPECT_EQ(plan.path, c.action == MmsViewAction::Nothing ? std::string() : store + c.path) << c.item;
        if (c.action == MmsViewAction::Opener) {
            EXPECT_EQ(plan.workingDirectory, store + "M1/") << c.item;
        }
    }
}

// Parent steps, absolute paths in either style and a symlink inside the store are each refused.
// Every refused plan has an empty path, and RunMmsView returns false for it.
TEST(MmsDetails, HostileLocationsAreRefusedAndNothingStarts) {
    TempTree tree;
    const std::string store = tree.MakeDirectory("MMS-IN") + "/";
    const std::string secret = tree.Write("secret.txt", "not for the viewer");
    // The link's name looks like an ordinary item in the store, but its target lies outside it.
    ASSERT_EQ(::symlink(secret.c_str(), (store + "M1-link.txt").c_str()), 0);
    const std::string header =
        tree.Write("MMS-IN/M1.HDR", "From: +1\r\n"
                                    "X-TarvMMS-Content-Location: ..\\secret.txt;text/plain\r\n"
                                    "X-TarvMMS-Content-Location: /etc/passwd;text/plain\r\n"
                                    "X-TarvMMS-Content-Location: C:\\boot.ini;text/plain\r\n"
                                    "X-TarvMMS-Content-Location: M1\\..\\..\\secret.txt\r\n"
                                    "X-TarvMMS-Content-Location: M1-link.txt;text/plain\r\n");
    const MmsDetails details = ReadMmsDetails(header);
    ASSERT_EQ(details.items.size(), 5u);
    for (const std::string& item : details.items) {
        const MmsViewPlan plan = PlanMmsView(store, item);
        EXPECT_EQ(plan.action, MmsViewAction::Refused) << item;
        EXPECT_TRUE(plan.path.empty()) << item;
        EXPECT_FALSE(RunMmsView(plan)) << item;
    }
}

} // namespace
} // namespace tarv
