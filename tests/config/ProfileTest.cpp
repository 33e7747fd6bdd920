#include "config/Profile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tarv {
namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarv-profile-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        file_ = dir_ + "/TEST.INI";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    void Put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
    std::string Contents() {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_, file_;
};

TEST_F(ProfileTest, ReadsWithDefaultCapacityAndCaseInsensitiveNames) {
    Put("[SMSGW]\r\nModem1=Wavecom\r\nWebPort = 8801 \n[Other]\rKey=x\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::size_t capacity;
        const char* expected;
    } cases[] = {
        {"SMSGW", "Modem1", 260, "Wavecom"}, {"smsgw", "MODEM1", 260, "Wavecom"},
        {"SMSGW", "Modem1", 4, "Wav"},       {"SMSGW", "WebPort", 10, "8801"},
        {"Other", "Key", 10, "x"},           {"SMSGW", "Missing", 10, "dflt"},
        {"Nope", "Modem1", 3, "df"},         {"SMSGW", "Modem1", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadProfileString(file_, c.section, c.key, "dflt", c.capacity), c.expected)
            << c.section << "/" << c.key << "/" << c.capacity;
}

TEST_F(ProfileTest, WriteCreatesFileAndSectionWithCrLfAndDeletes) {
    ASSERT_TRUE(WriteProfileString(file_, "SMSGW", "Debug", "Yes"));
    ASSERT_TRUE(WriteProfileString(file_, "SMSGW", "WebPort", "8800"));
    ASSERT_TRUE(WriteProfileString(file_, "smsgw", "DEBUG", "No"));
    EXPECT_EQ(Contents(), "[SMSGW]\r\nDebug=No\r\nWebPort=8800\r\n");
    ASSERT_TRUE(DeleteProfileKey(file_, "SMSGW", "debug"));
    EXPECT_EQ(Contents(), "[SMSGW]\r\nWebPort=8800\r\n");
    ASSERT_TRUE(DeleteProfileSection(file_, "SMSGW"));
    EXPECT_EQ(ReadProfileString(file_, "SMSGW", "WebPort", "none", 10), "none");
}

} // namespace
} // namespace tarv
