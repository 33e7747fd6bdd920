// The modem test's transcript: what it records and hides, the files it leaves, and whole tests
// against the modem simulator leaving their dialogue and verdict behind.

#include "modem/ModemTranscript.h"
#include "FakeModem.h"
#include "ModemSite.h"
#include "SimulatedModem.h"
#include "modem/ModemTester.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::ReadFile;

// Each command goes through Sent on a fresh transcript and must appear as a whole ">> " line: the
// value after an equals sign in AT+CPIN becomes four stars, quoted or not and in either letter
// case; so does the last field of AT+CGAUTH; the query AT+CPIN? is left as it is. Control bytes
// appear as bracketed names, other unprintable bytes as two lowercase hex digits.
TEST(ModemTranscriptTest, SecretsAreMaskedAndControlsShown) {
    struct Case {
        const char* command;
        const char* recorded;
    };
    const Case cases[] = {
        {"AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"<CR>"},
        {"at+cpin=5678\r", "at+cpin=****<CR>"},
        {"AT+CGAUTH=1,1,\"user\",\"s3cret\"\r", "AT+CGAUTH=1,1,\"user\",\"****\"<CR>"},
        {"AT+CPIN?\r", "AT+CPIN?<CR>"},
        {"0011000B91\x1a", "0011000B91<SUB>"},
        {"\x1b\r\n\x01\xff", "<ESC><CR><LF><01><ff>"},
        // An echo holding the command, and two commands in one text.
        {"AT+CPIN=\"1234\"\r\r\nOK AT+CPIN=99\n", "AT+CPIN=\"****\"<CR><CR><LF>OK AT+CPIN=****<LF>"},
    };
    FakeClock clock;
    for (const Case& c : cases) {
        // A new transcript for each case, so the search cannot match a line that an earlier
        // command left behind.
        ModemTranscript transcript("COM1:", clock);
        transcript.Sent(c.command);
        // The search includes the leading ">> " and the closing newline, so the whole recorded
        // line must match rather than a fragment of it.
        EXPECT_NE(transcript.Text().find(std::string(">> ") + c.recorded + "\n"), std::string::npos)
            << c.command << "\n"
            << transcript.Text();
    }
}

// Checks the exact text: a header naming the port, a legend, a blank line, then one line per event
// stamped with the clock's seconds to three decimals, and last the verdict.
TEST(ModemTranscriptTest, LinesCarryTheirTimesAndTheVerdictCloses) {
    FakeClock clock;
    ModemTranscript transcript("Simulated GSM", clock);
    transcript.Speed(115200);
    transcript.Sent("ATE0V1\r");
    // After 1250 ms on the fake clock the next stamp reads 1.250.
    clock.Advance(1250);
    transcript.Received("\r\nOK\r\n");
    // An empty receive is still logged, as "(nothing)".
    transcript.Received("");
    transcript.Box("Initialised modem at 115200 bps");
    transcript.Box("Modem successfully tested!");
    // Finish(true) writes "passed", and the text after "--" is the last message box shown.
    transcript.Finish(true);
    EXPECT_EQ(transcript.Text(), "Modem test: Simulated GSM\n"
                                 "Time (s), >> sent, << received, -- line, [] message shown\n\n"
                                 "     0.000 -- line speed 115200 bps\n"
                                 "     0.000 >> ATE0V1<CR>\n"
                                 "     1.250 << <CR><LF>OK<CR><LF>\n"
                                 "     1.250 << (nothing)\n"
                                 "     1.250 [] Initialised modem at 115200 bps\n"
                                 "     1.250 [] Modem successfully tested!\n"
                                 "\nVerdict: passed -- Modem successfully tested!\n");
}

// Transcripts go into a directory beneath the site root that does not exist yet.
TEST(ModemTranscriptTest, FilesAreKeptNewestFirstUpToTheLimit) {
    testing::ModemSite site;
    std::string dir = site.Root() + "deeper/MODEMTESTS/";
    // With nothing written yet, the newest transcript is the empty string.
    EXPECT_EQ(LatestModemTranscript(dir), "");
    std::vector<std::string> written;
    for (int i = 0; i < 5; ++i) {
        // The last argument keeps at most three transcripts.
        std::string path = WriteModemTranscript(dir, "test " + std::to_string(i) + "\n", 3);
        ASSERT_FALSE(path.empty());
        written.push_back(path);
    }
    // Written within one second they still get names of their own, in order.
    EXPECT_EQ(LatestModemTranscript(dir), written.back());
    EXPECT_EQ(ReadFile(written.back()), "test 4\n");
    // Of five writes with a limit of 3, files 0 and 1 are gone and files 2, 3 and 4 remain.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(::access(written[i].c_str(), F_OK) == 0, i >= 2) << written[i];
    // Another file of the directory is never taken for a transcript, nor removed.
    testing::WriteFile(dir + "notes.txt", "kept");
    // A limit of 1 prunes the older transcripts, but notes.txt does not look like a transcript
    // name and stays.
    WriteModemTranscript(dir, "again\n", 1);
    EXPECT_EQ(::access((dir + "notes.txt").c_str(), F_OK), 0);
}

// Runs the whole modem test against a simulator whose PIN is 1111, once with the right PIN and
// once with a wrong one.
TEST(ModemTranscriptTest, WholeTestsAgainstTheSimulatorLeaveTheirDialogue) {
    struct Case {
        std::string pin;
        bool passes;
        std::string verdict;
    };
    // The failing verdict quotes the message box and then the modem's raw answer, with its control
    // bytes named.
    const Case cases[] = {
        {"1111", true, "Verdict: passed -- Modem successfully tested!"},
        {"2222", false, "Verdict: failed -- Invalid PIN --<CR><LF><CR><LF><CR><LF>+CME ERROR: 16<CR><LF>"},
    };
    for (const Case& c : cases) {
        testing::ModemSite site;
        testing::SimulatedModem modem({"--pin", "1111"});
        ASSERT_FALSE(modem.SlavePath().empty());
        // Maps COM7 to the simulator's pseudo-terminal, so opening "COM7:" reaches it.
        site.Configure({{"COM7", modem.SlavePath()}}, {});
        testing::FastClock clock(5);
        TermiosPortOpener opener(clock);
        ModemTestEnvironment environment;
        environment.opener = &opener;
        environment.clock = &clock;
        testing::ScriptedMessageBoxes boxes;
        int owner = 0;
        EXPECT_EQ(RunModemTest(&owner, "COM7:", c.pin, environment), c.passes);

        // The test writes its transcript under data/MODEMTESTS of the site root.
        std::string path = LatestModemTranscript(site.Root() + "data/MODEMTESTS/");
        ASSERT_FALSE(path.empty());
        std::string text = ReadFile(path);
        // rfind from position 0 only tests whether the text starts with this header.
        EXPECT_EQ(text.rfind("Modem test: COM7:\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.verdict + "\n"), std::string::npos) << text;
        // The PIN is sent, but only as stars.
        EXPECT_NE(text.find(">> AT+CPIN=\"****\"<CR>"), std::string::npos) << text;
        // Neither the right PIN nor the wrong one appears anywhere in clear text.
        EXPECT_EQ(text.find(c.pin), std::string::npos) << text;
        // Commands and answers in the order they went: the speed, the wake-up, the PIN, echo off.
        std::size_t speed = text.find("-- line speed");
        std::size_t pin = text.find(">> AT+CPIN=");
        std::size_t echo = text.find(">> ATE0V1<CR>");
        ASSERT_NE(speed, std::string::npos);
        EXPECT_LT(speed, pin);
        if (c.passes) {
            // Only a passing test goes on to turn echo off after the PIN, and that command must
            // get an OK after it.
            EXPECT_LT(pin, echo);
            EXPECT_NE(text.find("<< <CR><LF>OK<CR><LF>", echo), std::string::npos) << text;
        }
        // The +CME ERROR 16 answer is logged exactly when the test fails.
        EXPECT_EQ(text.find("<< <CR><LF>+CME ERROR: 16<CR><LF>") != std::string::npos, !c.passes) << text;
    }
}

} // namespace
} // namespace tarv
