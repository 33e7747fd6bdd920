/*
 * Checks how directory paths are resolved. Defaults lie under the program-data directory, and only
 * some of them are created. Values configured in SMSGW.INI and MMSC.INI get a closing separator
 * but are never created. Queue subdirectories are named from a file-system-safe form of a name and
 * fall back to the queue itself. SetUp resolves the program-data directory first, which also
 * creates it, and every case relies on that.
 */
#include "config/Directories.h"

#include "TempSite.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::IsDirectory;

class DirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = GetProgramDataDirectory(); // created, as start-up does before writing the INI files
    }
    testing::TempSite site_{"dirs"};
    // Works because members are initialised in declaration order and site_ is declared first.
    const std::string root_ = site_.Root();
    std::string data_;
};

TEST_F(DirectoriesTest, DefaultsLieInTheProgramDataDirectory) {
    struct Case {
        const char* name;
        std::string (*resolve)();
        const char* expected; // below the program-data directory
        bool created;
    } cases[] = {
        {"QueueDirectory", [] { return QueueDirectory(); }, "Q/", true},
        {"SmsInDirectory", SmsInDirectory, "SMS-IN/", false},
        {"MmsInDirectory", MmsInDirectory, "MMS-IN/", true},
        {"VaspQueueDirectory", VaspQueueDirectory, "VASPQ/", true},
        {"PhpDirectory", PhpDirectory, "PHP/", false},
    };
    // QueueDirectory is wrapped in a lambda because it is also called with a name. The created
    // flags record which defaults resolving makes on disk: Q, MMS-IN and VASPQ, not SMS-IN or PHP.
    for (const Case& c : cases) {
        EXPECT_EQ(c.resolve(), data_ + c.expected) << c.name;
        EXPECT_EQ(IsDirectory(data_ + c.expected), c.created) << c.name;
    }
    EXPECT_EQ(SmsIniPath(), data_ + "SMSGW.INI");
    EXPECT_EQ(MmscIniPath(), data_ + "MMSC.INI");
    EXPECT_EQ(MmswapIniPath(), data_ + "MMSWAP.INI");
    EXPECT_EQ(ModemTestIniPath(), data_ + "MODEMTEST.INI");
}

TEST_F(DirectoriesTest, ConfiguredDirectoriesGetASlashAndAreNeverCreated) {
    std::string sms = SmsIniPath(), mmsc = MmscIniPath();
    // QDir, SmsInDir, MMSDir and PHPDir are read from the SMSGW section, and VASPQDir from MMSC.
    ASSERT_TRUE(WriteProfileString(sms, "SMSGW", "QDir", root_ + "queue"));
    ASSERT_TRUE(WriteProfileString(sms, "SMSGW", "SmsInDir", root_ + "in/"));
    ASSERT_TRUE(WriteProfileString(sms, "SMSGW", "MMSDir", "D:\\Gateway\\MMS\\"));
    ASSERT_TRUE(WriteProfileString(sms, "SMSGW", "PHPDir", root_ + "php"));
    ASSERT_TRUE(WriteProfileString(mmsc, "MMSC", "VASPQDir", root_ + "vaspq"));
    EXPECT_EQ(QueueDirectory(), root_ + "queue/");
    // A value that already ends in "/" gets no second one.
    EXPECT_EQ(SmsInDirectory(), root_ + "in/");
    EXPECT_EQ(MmsInDirectory(), "D:\\Gateway\\MMS\\"); // a backslash already ends it
    EXPECT_EQ(PhpDirectory(), root_ + "php/");
    EXPECT_EQ(VaspQueueDirectory(), root_ + "vaspq/");
    for (const char* dir : {"queue", "in", "php", "vaspq"})
        EXPECT_FALSE(IsDirectory(root_ + dir)) << dir;
}

TEST_F(DirectoriesTest, QueueSubdirectoriesAreMadeSafeAndFallBackWhenTheyCannotBeMade) {
    // Colon, slash and backslash each become "-", and blanks stay.
    EXPECT_EQ(FileSystemSafeName("COM3: A/B\\C"), "COM3- A-B-C");
    std::string queue = QueueDirectory();
    EXPECT_EQ(QueueDirectory("COM3: A/B\\C"), queue + "COM3- A-B-C/");
    EXPECT_TRUE(IsDirectory(queue + "COM3- A-B-C"));

    // A file where the subdirectory would go: it cannot be created, the queue itself is used.
    std::ofstream(queue + "Blocked") << "x";
    // The file named Blocked stops the subdirectory from being made, so the queue itself is
    // returned. The same happens for a 300-character name and for an empty one.
    EXPECT_EQ(QueueDirectory("Blocked"), queue);
    // A subdirectory path beyond the path limit is not cut into another name.
    EXPECT_EQ(QueueDirectory(std::string(300, 'm')), queue);
    EXPECT_EQ(QueueDirectory(""), queue);
}

} // namespace
} // namespace tarv
