// The simulated modem's AT interpreter: the behaviours the end-to-end tests rely on.

#include "testbed/modemsim/ModemProfile.h"

#include <gtest/gtest.h>

namespace tarv::modemsim {
namespace {

constexpr unsigned kSpeed = 115200;

TEST(ModemSimTest, EchoesUntilEchoIsSwitchedOff) {
    AtInterpreter modem{ModemProfile{}};
    EXPECT_EQ(modem.Feed("AT\r", kSpeed), "AT\r\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("\r", kSpeed), "\r") << "an empty line gets no answer";
    EXPECT_EQ(modem.Feed("ATE0V1\r", kSpeed), "ATE0V1\r\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT\r", kSpeed), "\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("ATQ0V0\r", kSpeed), "0\r");
    EXPECT_EQ(modem.Feed("ATV1\r", kSpeed), "\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("+++ATH0\r", kSpeed), "\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("ATX?\r", kSpeed), "\r\nERROR\r\n");
    EXPECT_EQ(modem.Feed("AT+NOSUCH\r", kSpeed), "\r\nERROR\r\n");
    EXPECT_EQ(modem.Feed("hello\r", kSpeed), "");
    EXPECT_EQ(modem.Feed("A", kSpeed), "");
    EXPECT_EQ(modem.Feed("T\r", kSpeed), "\r\nOK\r\n") << "a command split over reads";
}

TEST(ModemSimTest, AnswersOnlyAtItsSpeed) {
    ModemProfile profile;
    profile.onlySpeed = 9600;
    AtInterpreter modem{profile};
    EXPECT_EQ(modem.Feed("AT", 115200), "");
    EXPECT_EQ(modem.Feed("\r", 9600), "\r") << "the half line heard at the wrong speed is noise";
    EXPECT_EQ(modem.Feed("ATE0\r", 9600), "ATE0\r\r\nOK\r\n");

    profile = ModemProfile{};
    profile.silent = true;
    AtInterpreter silent{profile};
    EXPECT_EQ(silent.Feed("AT\r", 115200), "");
}

TEST(ModemSimTest, SimPin) {
    ModemProfile profile;
    profile.pin = "1111";
    AtInterpreter modem{profile};
    modem.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(modem.Feed("AT+CPIN?\r", kSpeed), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+CSMS=0\r", kSpeed), "\r\n+CME ERROR: 11\r\n");
    EXPECT_EQ(modem.Feed("AT+CPIN=\"2222\"\r", kSpeed), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(modem.Feed("AT+CPIN=1111\r", kSpeed), "\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+CPIN?\r", kSpeed), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+CPIN=\"1111\"\r", kSpeed), "\r\n+CME ERROR: 3\r\n");

    AtInterpreter locked{profile};
    for (int i = 0; i < 3; ++i)
        locked.Feed("AT+CPIN=\"0000\"\r", kSpeed);
    locked.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(locked.Feed("AT+CPIN?\r", kSpeed), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    EXPECT_EQ(locked.Feed("AT+CPIN=\"1111\"\r", kSpeed), "\r\n+CME ERROR: 12\r\n");
}

TEST(ModemSimTest, RadioAndRegistration) {
    ModemProfile profile;
    profile.radioOff = true;
    profile.registerAfter = 2;
    AtInterpreter modem{profile};
    modem.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(modem.Feed("AT+CFUN?\r", kSpeed), "\r\n+CFUN: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+COPS?\r", kSpeed), "\r\n+COPS: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+CFUN=1\r", kSpeed), "\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+COPS?\r", kSpeed), "\r\n+COPS: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+COPS?\r", kSpeed), "\r\n+COPS: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Feed("AT+COPS?\r", kSpeed), "\r\n+COPS: 0,0,\"TARV TEST\"\r\n\r\nOK\r\n");

    profile = ModemProfile{};
    profile.storageErrors = 1;
    profile.rejectCsms = true;
    profile.cmsError = 302;
    AtInterpreter storage{profile};
    storage.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(storage.Feed("AT+CPMS?\r", kSpeed), "\r\n+CMS ERROR: 314\r\n");
    EXPECT_NE(storage.Feed("AT+CPMS?\r", kSpeed).find("+CPMS:"), std::string::npos);
    EXPECT_EQ(storage.Feed("AT+CSMS=0\r", kSpeed), "\r\n+CMS ERROR: 302\r\n");
}

TEST(ModemSimTest, ResetCommands) {
    struct Case {
        ResetCommand reset;
        const char* accepted; // the one reset command that works
    };
    const Case cases[] = {{ResetCommand::Cfun, "AT+CFUN=1,1"},
                          {ResetCommand::E2Reset, "AT*E2RESET"},
                          {ResetCommand::Bang, "AT!RESET"},
                          {ResetCommand::None, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accepted);
        ModemProfile profile;
        profile.reset = c.reset;
        AtInterpreter modem{profile};
        modem.Feed("ATE0\r", kSpeed);
        bool resetParameter = modem.Feed("AT+CFUN=?\r", kSpeed).find("),(") != std::string::npos;
        EXPECT_EQ(resetParameter, c.reset == ResetCommand::Cfun);
        EXPECT_EQ(modem.Feed("AT*E2RESET=?\r", kSpeed),
                  c.reset == ResetCommand::E2Reset ? "\r\nOK\r\n" : "\r\nERROR\r\n");
        for (const char* command : {"AT+CFUN=1,1", "AT*E2RESET", "AT!RESET"}) {
            std::string answer = modem.Feed(std::string(command) + "\r", kSpeed);
            bool accepted = std::string(command) == c.accepted;
            EXPECT_EQ(answer, accepted ? "\r\nOK\r\n" : "\r\nERROR\r\n") << command;
            if (accepted) {
                EXPECT_TRUE(modem.EchoOn()) << "a restarted modem echoes again";
                modem.Feed("ATE0\r", kSpeed);
            }
        }
    }
}

TEST(ModemSimTest, MessagesAreSentOrAbandoned) {
    AtInterpreter modem{ModemProfile{}};
    modem.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(modem.Feed("AT+CMGS=\"123\"\r", kSpeed), "\r\n+CMS ERROR: 304\r\n")
        << "text address in PDU mode";
    EXPECT_EQ(modem.Feed("AT+CMGS=86\r", kSpeed), "\r\n> ");
    EXPECT_EQ(modem.Feed("\x1b", kSpeed), "");
    EXPECT_EQ(modem.Feed("AT\r", kSpeed), "\r\nOK\r\n") << "back at the command line";
    // "hi" to 123; the length counts the octets after the (empty) service-centre part.
    EXPECT_EQ(modem.Feed("AT+CMGS=11\r", kSpeed), "\r\n> ");
    EXPECT_EQ(modem.Feed("000100038121F3000002E834\x1a", kSpeed), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    const std::vector<std::string>& transcript = modem.Transcript();
    ASSERT_GE(transcript.size(), 3u);
    EXPECT_EQ(transcript[transcript.size() - 3], "AT");
    EXPECT_EQ(transcript.back(), "SEND 000100038121F3000002E834");

    ModemProfile textOnly;
    textOnly.textOnly = true;
    AtInterpreter text{textOnly};
    text.Feed("ATE0\r", kSpeed);
    EXPECT_EQ(text.Feed("AT+CMGF=0\r", kSpeed), "\r\nERROR\r\n");
    EXPECT_EQ(text.Feed("AT+CMGS=86\r", kSpeed), "\r\n+CMS ERROR: 305\r\n");
    EXPECT_EQ(text.Feed("AT+CMGS=\"123456789\"\r", kSpeed), "\r\n> ");

    for (SendAnswer answer : {SendAnswer::Ok, SendAnswer::Error}) {
        ModemProfile refusing;
        refusing.sendAnswer = answer;
        AtInterpreter modemRefusing{refusing};
        modemRefusing.Feed("ATE0\r", kSpeed);
        EXPECT_EQ(modemRefusing.Feed("AT+CMGS=86\r", kSpeed),
                  answer == SendAnswer::Ok ? "\r\nOK\r\n" : "\r\n+CMS ERROR: 500\r\n");
    }
}

TEST(ModemSimTest, Options) {
    ModemProfile profile;
    std::string log, error;
    EXPECT_TRUE(ParseProfileOptions({"--speed", "9600", "--pin=1234", "--text-only", "--cmgs", "error",
                                     "--reset", "bang", "--register-after=3", "--log", "/tmp/x"},
                                    profile, log, error))
        << error;
    EXPECT_EQ(profile.onlySpeed, 9600u);
    EXPECT_EQ(profile.pin, "1234");
    EXPECT_TRUE(profile.textOnly);
    EXPECT_EQ(profile.sendAnswer, SendAnswer::Error);
    EXPECT_EQ(profile.reset, ResetCommand::Bang);
    EXPECT_EQ(profile.registerAfter, 3u);
    EXPECT_EQ(log, "/tmp/x");
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"--speed"}, {"--speed", "fast"}, {"--cmgs", "maybe"}, {"--reset=all"}, {"--frobnicate"}}) {
        ModemProfile ignored;
        EXPECT_FALSE(ParseProfileOptions(bad, ignored, log, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace tarv::modemsim
