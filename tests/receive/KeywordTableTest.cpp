// The 2-way keyword table in SMSGW.INI without any window: the list operations, the editor's
// load, checks and save, and the one-time conversion of the older command list at start-up.
#include "messaging/KeywordTable.h"
#include "app/Startup.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "tests/messaging/settings/SettingsSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace tarv {
namespace {

using Lines = std::vector<std::string>;

std::string Value(const std::string& section, const std::string& key) {
    // The default "<absent>" lets the tests tell a missing key apart from one stored empty.
    return ReadProfileString(SmsIniPath(), section, key, "<absent>", 5000);
}

void Put(const std::string& section, const std::string& key, const std::string& value) {
    // If the write fails, the current test fails, and this helper returns early.
    ASSERT_TRUE(WriteProfileString(SmsIniPath(), section, key, value));
}

using testing::ReadFile;

// Programs are made with mode 0755 so the editor's check can find them as executable files.
void MakeFile(const std::string& path, mode_t mode = 0644) {
    testing::WriteFile(path, "x");
    ::chmod(path.c_str(), mode);
}

// Every action is ticked with non-empty text. The reply holds a CRLF to exercise escaping, and the
// command carries both placeholders.
KeywordEditorFields EveryAction() {
    KeywordEditorFields fields;
    fields.keyword = "INFO";
    fields.sendReply = true;
    fields.replyText = "Opening hours:\r\n9 to 5";
    fields.includeImage = true;
    fields.replyFile = "logo.png";
    fields.run = true;
    fields.command = "https://apps.example.net/in?from=@@SENDER@@&text=@@SMS@@";
    fields.sendResponse = true;
    fields.mailTo = true;
    fields.mailAddress = "desk@example.net";
    fields.dlistAdd = true;
    fields.dlistAddName = "news";
    fields.dlistRemove = true;
    fields.dlistRemoveName = "old-news";
    return fields;
}

void ExpectSameFields(const KeywordEditorFields& a, const KeywordEditorFields& b) {
    EXPECT_EQ(a.keyword, b.keyword);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.sendReply, b.sendReply);
    EXPECT_EQ(a.replyText, b.replyText);
    EXPECT_EQ(a.includeImage, b.includeImage);
    EXPECT_EQ(a.replyFile, b.replyFile);
    EXPECT_EQ(a.run, b.run);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.sendResponse, b.sendResponse);
    EXPECT_EQ(a.mailTo, b.mailTo);
    EXPECT_EQ(a.mailAddress, b.mailAddress);
    EXPECT_EQ(a.dlistAdd, b.dlistAdd);
    EXPECT_EQ(a.dlistAddName, b.dlistAddName);
    EXPECT_EQ(a.dlistRemove, b.dlistRemove);
    EXPECT_EQ(a.dlistRemoveName, b.dlistRemoveName);
}

class KeywordTableTest : public ::testing::Test {
  protected:
    testing::SettingsSite site_;
};

TEST_F(KeywordTableTest, EveryActionRoundTripsThroughTheFileAndTheList) {
    MakeFile(ReplyFilesDirectory() + "logo.png");
    KeywordEditorFields fields = EveryAction();
    // An empty message means the check passes.
    ASSERT_EQ(CheckKeywordEditor(fields).message, "");
    // An empty old name creates a new keyword. The return value is the keyword's identifier.
    EXPECT_EQ(SaveKeywordEditor(fields, ""), "INFO");
    // Saving writes only the keyword's own section. Adding it to the Keyword list is a separate
    // call.
    AppendKeyword("INFO");

    EXPECT_EQ(Value("2Way-Keywords", "Keyword1"), "INFO");
    // Both line breaks of the reply are on the one INI line as escapes.
    EXPECT_EQ(Value("2Way-Keyword-INFO", "ReplyText"), "Opening hours:\\r\\n9 to 5");
    // The raw file holds backslash-r-backslash-n as literal characters, followed by a real CRLF
    // ending the line.
    EXPECT_NE(ReadFile(SmsIniPath()).find("ReplyText=Opening hours:\\r\\n9 to 5\r\n"), std::string::npos);
    EXPECT_EQ(Value("2Way-Keyword-INFO", "RunSendResponse"), "Yes");
    ExpectSameFields(LoadKeywordEditor("INFO"), fields);

    // A list line is the identifier followed by tab-separated key=value pairs. Their fixed order
    // is DListAdd, DListRemove, ReplyFile, ReplyText, MailTo, Run, RunSendResponse, not the
    // editor's order.
    EXPECT_EQ(ListKeywords(),
              Lines{"INFO\tDListAdd=news\tDListRemove=old-news\tReplyFile=logo.png\t"
                    "ReplyText=Opening hours:\\r\\n9 to 5\tMailTo=desk@example.net\t"
                    "Run=https://apps.example.net/in?from=@@SENDER@@&text=@@SMS@@\tRunSendResponse=Yes"});

    // Unticking actions whose fields still hold text removes their keys; the response flag is
    // kept on its own.
    fields.includeImage = false;
    fields.run = false;
    fields.mailTo = false;
    fields.dlistAdd = false;
    fields.dlistRemove = false;
    SaveKeywordEditor(fields, "INFO");
    for (const char* key : {"ReplyFile", "Run", "MailTo", "DListAdd", "DListRemove"})
        EXPECT_EQ(Value("2Way-Keyword-INFO", key), "<absent>") << key;
    EXPECT_EQ(Value("2Way-Keyword-INFO", "RunSendResponse"), "Yes");
    EXPECT_EQ(ListKeywords(), Lines{"INFO\tReplyText=Opening hours:\\r\\n9 to 5\tRunSendResponse=Yes"});
}

TEST_F(KeywordTableTest, ReplyTextEscapesComeBackAsLineBreaks) {
    struct Case {
        const char* stored;
        const char* text;
    } cases[] = {
        {"a\\r\\nb", "a\r\nb"},
        {"typed \\n by hand", "typed \n by hand"},
        {"\\\\n", "\\\n"}, // a backslash before the escape stays
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnescapeReplyText(c.stored), c.text) << c.stored;
    }
    // A CRLF and a lone LF are each escaped as they stand.
    EXPECT_EQ(EscapeReplyText("one\r\ntwo\nthree"), "one\\r\\ntwo\\nthree");
}

TEST_F(KeywordTableTest, NumberPartIsCarriedThroughEditingAndRenaming) {
    Put("2Way-Keywords", "Keyword1", "STOP");
    // "##" separates the keyword from its numbers part.
    Put("2Way-Keywords", "Keyword2", "JOIN##5551234");
    Put("2Way-Keywords", "Keyword3", "HELP");
    Put("2Way-Keyword-JOIN##5551234", "DListAdd", "members");

    // Loading splits the identifier back into the keyword and its numbers.
    KeywordEditorFields fields = LoadKeywordEditor("JOIN##5551234");
    EXPECT_EQ(fields.keyword, "JOIN");
    EXPECT_EQ(fields.numbers, "5551234");
    EXPECT_TRUE(fields.dlistAdd);

    // A rename: the actions move to the new section, the old one goes, Keyword2 stays in place.
    fields.keyword = "SUBSCRIBE";
    // Save rebuilds the identifier from the new keyword and the unchanged numbers.
    std::string saved = SaveKeywordEditor(fields, "JOIN##5551234");
    EXPECT_EQ(saved, "SUBSCRIBE##5551234");
    RenameKeyword("join##5551234", saved); // found without regard to case
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "SUBSCRIBE##5551234");
    EXPECT_EQ(Value("2Way-Keyword-SUBSCRIBE##5551234", "DListAdd"), "members");
    // The old section is left with no key=value lines.
    EXPECT_EQ(ReadProfileSection(SmsIniPath(), "2Way-Keyword-JOIN##5551234", 100).find('='),
              std::string::npos);

    // A rename of a keyword that is not listed changes nothing.
    RenameKeyword("ABSENT", "OTHER");
    EXPECT_EQ(Value("2Way-Keywords", "Keyword1"), "STOP");
    // Keyword2 is also untouched, since no entry matched.
    EXPECT_EQ(Value("2Way-Keywords", "Keyword3"), "HELP");
}

TEST_F(KeywordTableTest, AppendFillsTheFirstGapAndRemoveClosesIt) {
    AppendKeyword("A");
    AppendKeyword("B");
    AppendKeyword("C");
    AppendKeyword("b"); // duplicates are not detected
    EXPECT_EQ(Value("2Way-Keywords", "Keyword4"), "b");

    RemoveKeyword("B"); // the first match goes, the rest move up
    EXPECT_EQ(Value("2Way-Keywords", "Keyword1"), "A");
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "C");
    EXPECT_EQ(Value("2Way-Keywords", "Keyword3"), "b");
    EXPECT_EQ(Value("2Way-Keywords", "Keyword4"), "<absent>");

    // Removing a keyword that is not listed changes nothing.
    RemoveKeyword("missing");
    EXPECT_EQ(ListKeywords(), (Lines{"A", "C", "b"}));
    RemoveKeyword("b");
    RemoveKeyword("A");
    EXPECT_EQ(ListKeywords(), Lines{"C"});
    RemoveKeyword("C");
    EXPECT_EQ(ListKeywords(), Lines{});

    // An empty value ends the list; Append writes there.
    Put("2Way-Keywords", "Keyword1", "X");
    Put("2Way-Keywords", "Keyword2", "");
    Put("2Way-Keywords", "Keyword3", "HIDDEN");
    // Keyword3 is hidden behind the empty Keyword2.
    EXPECT_EQ(ListKeywords(), Lines{"X"});
    AppendKeyword("Y");
    // Append writes into the first empty slot, not after HIDDEN.
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "Y");
}

TEST_F(KeywordTableTest, ListLinesAreCutAt1023Characters) {
    Put("2Way-Keywords", "Keyword1", "LONG");
    // This reply is far longer than any list line may be.
    Put("2Way-Keyword-LONG", "ReplyText", std::string(2000, 'r'));
    Lines lines = ListKeywords();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
    // rfind with position 0 checks that the line starts with this text.
    EXPECT_EQ(lines[0].rfind("LONG\tReplyText=rrr", 0), 0u);
}

TEST_F(KeywordTableTest, EditorChecksRefuseWhatCannotBeSavedInOrder) {
    // Only program.EXE exists. The check finds it from a command naming the program without .EXE.
    const std::string program = site_.Data() + "bin/handler";
    MakeFile(program + ".EXE", 0755);
    const std::string spaced = site_.Data() + "my tools/run me";
    MakeFile(spaced, 0755);
    MakeFile(ReplyFilesDirectory() + "pic.jpg");
    testing::MakeDirectories(site_.Data() + "adir");

    // This builds a keyword that would pass: K with one mail action. Each case then breaks one
    // thing and expects the first failing message and the control it points to.
    auto with = [](std::function<void(KeywordEditorFields&)> change) {
        KeywordEditorFields fields;
        fields.keyword = "K";
        fields.mailTo = true;
        fields.mailAddress = "a@example.net";
        change(fields);
        return fields;
    };
    using C = KeywordEditorControl;
    const std::string missing = "Cannot locate program file:  ";
    const std::string missingTail = "\r\n\r\nPlease specify an http://url, or a valid executable file name.";
    struct Case {
        const char* what;
        KeywordEditorFields fields;
        std::string message;
        C control;
    } cases[] = {
        {"empty keyword", with([](auto& f) { f.keyword.clear(); }), "Keyword is required!", C::Keyword},
        {"bracket", with([](auto& f) { f.keyword = "A]B"; }),
         "A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword},
        {"line feed", with([](auto& f) { f.keyword = "A\nB"; }),
         "A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword},
        {"carriage return", with([](auto& f) { f.keyword = "A\rB"; }),
         "A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword},
        {"NUL", with([](auto& f) { f.keyword = std::string("A\0B", 3); }),
         "A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword},
        {"separator", with([](auto& f) { f.keyword = "A##1"; }),
         "A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword},
        {"blank reply", with([](auto& f) { f.sendReply = true; }), "Reply text cannot be blank",
         C::ReplyText},
        {"no image", with([](auto& f) { f.includeImage = true; }), "Reply file must be selected", C::Browse},
        {"missing image", with([](auto& f) {
             // Ticking the image with no file name fails on the name before the file is looked
             // for.
             f.includeImage = true;
             f.replyFile = "nope.jpg";
         }),
         "Reply file does not exist", C::Browse},
        {"image under FILES", with([](auto& f) {
             f.includeImage = true;
             // This file exists under the reply files directory, so the check passes.
             f.replyFile = "pic.jpg";
         }),
         "", C::None},
        {"blank command", with([](auto& f) { f.run = true; }), "Run command cannot be blank", C::Command},
        {"URL", with([](auto& f) {
             f.run = true;
             // The URL form is accepted without any file lookup.
             f.command = "HTTPSPOST://x/@@FULLSMS@@";
         }),
         "", C::None},
        {"program with .EXE added", with([&](auto& f) {
             f.run = true;
             f.command = program + " --from @@SENDER@@";
         }),
         "", C::None},
        {"quoted path with a space", with([&](auto& f) {
             // Quotes keep the space inside the path, so the whole quoted text is taken as the
             // program.
             f.run = true;
             f.command = "\"" + spaced + "\" arg";
         }),
         "", C::None},
        {"lone quote dropped", with([&](auto& f) {
             f.run = true;
             // The lone opening quote is ignored. The program is taken up to the first space and
             // found with its .EXE.
             f.command = "\"" + program + ".EXE arg";
         }),
         "", C::None},
        {"missing program", with([&](auto& f) {
             f.run = true;
             // Only the text before the first space, "none;", is taken as the program, with .EXE
             // added, as the message shows.
             f.command = site_.Data() + "none; rm -rf /";
         }),
         missing + site_.Data() + "none;.EXE" + missingTail, C::Command},
        {"directory is no program", with([&](auto& f) {
             f.run = true;
             // A directory path gets .EXE added too, and adir/.EXE does not exist.
             f.command = site_.Data() + "adir/";
         }),
         missing + site_.Data() + "adir/.EXE" + missingTail, C::Command},
        {"blank mail", with([](auto& f) { f.mailAddress.clear(); }), "E-Mail Address cannot be blank",
         C::MailAddress},
        {"blank add list", with([](auto& f) { f.dlistAdd = true; }), "Distribution list name cannot be blank",
         C::DListAdd},
        {"blank remove list", with([](auto& f) { f.dlistRemove = true; }),
         "Distribution list name cannot be blank", C::DListRemove},
        {"no action", with([](auto& f) {
             // Asking for the run's response alone does not count as an action.
             f.mailTo = false;
             f.sendResponse = true;
         }),
         "At least one type of action is required", C::Keyword},
    };
    for (const Case& c : cases) {
        // Each case is checked on its own; nothing is saved.
        KeywordEditorCheck check = CheckKeywordEditor(c.fields);
        EXPECT_EQ(check.message, c.message) << c.what;
        EXPECT_EQ(check.control, c.control) << c.what;
    }
}

TEST_F(KeywordTableTest, RunCommandIsStoredAsTyped) {
    KeywordEditorFields fields;
    fields.keyword = "CMD";
    fields.run = true;
    // The value is written exactly as typed, with its quotes and every character kept, and no
    // quoting or escaping added.
    fields.command = "\"/opt/x y/handler\" '@@SMS@@' $(reboot) ; `id`";
    SaveKeywordEditor(fields, "");
    EXPECT_EQ(Value("2Way-Keyword-CMD", "Run"), fields.command);
}

TEST_F(KeywordTableTest, ChosenImageInsideFilesIsStoredRelative) {
    const std::string files = ReplyFilesDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(files));
    // Inside the reply files directory the stored value is relative; outside it, the path is kept
    // whole.
    EXPECT_EQ(ReplyFileValue(files + "sub/a.png"), "sub/a.png");
    EXPECT_EQ(ReplyFileValue("/elsewhere/a.png"), "/elsewhere/a.png");
}

TEST_F(KeywordTableTest, OlderCommandListIsConvertedOnceAtStartUp) {
    const std::string data = GetProgramDataDirectory();
    // An old entry holds the keyword, the action, a response flag and optional numbers, separated
    // by tabs. Action prefixes match in any case. Yes or 1 sets RunSendResponse, a number list
    // becomes "##" plus the list, and an entry with no prefix becomes Run.
    struct Old {
        const char* entry;
        const char* identifier;
        const char* key;
        const char* value;
        bool respond;
    } old[] = {
        {"HELLO\tREPLYTEXT:Hi there\\r\\nfriend\tNo", "HELLO", "ReplyText", "Hi there\\r\\nfriend", false},
        {"PIC\treplyfile:logo.gif\tNo", "PIC", "ReplyFile", "logo.gif", false},
        {"FWD\tMailTo:desk@example.net\tYes\t1234", "FWD##1234", "MailTo", "desk@example.net", true},
        {"JOIN\tdlistadd:members\t0", "JOIN", "DListAdd", "members", false},
        {"LEAVE\tDListRemove:members\tno", "LEAVE", "DListRemove", "members", false},
        {"PRICE\thttp://x.example/p?s=@@SENDER@@\t1\t555,556", "PRICE##555,556", "Run",
         "http://x.example/p?s=@@SENDER@@", true},
        {"DATE\t/usr/bin/date +%F\tYes", "DATE", "Run", "/usr/bin/date +%F", true},
    };
    // These fill ReceiveSMSCommand1 to ReceiveSMSCommand7 with no gaps.
    for (std::size_t i = 0; i < std::size(old); ++i)
        Put("SMSGW", "ReceiveSMSCommand" + std::to_string(i + 1), old[i].entry);
    // An entry after a gap is not part of the list.
    Put("SMSGW", "ReceiveSMSCommand9", "LOST\treplytext:x\tNo");

    // Start-up performs the conversion.
    RunStartup("");
    for (std::size_t i = 0; i < std::size(old); ++i) {
        SCOPED_TRACE(old[i].entry);
        EXPECT_EQ(Value("2Way-Keywords", "Keyword" + std::to_string(i + 1)), old[i].identifier);
        const std::string section = std::string("2Way-Keyword-") + old[i].identifier;
        EXPECT_EQ(Value(section, old[i].key), old[i].value);
        EXPECT_EQ(Value(section, "RunSendResponse"), old[i].respond ? "Yes" : "<absent>");
    }
    // The entry after the gap is not converted.
    EXPECT_EQ(Value("2Way-Keywords", "Keyword8"), "<absent>");
    // NewFormat=Yes records that the conversion was done.
    EXPECT_EQ(Value("2Way-Keywords", "NewFormat"), "Yes");
    EXPECT_EQ(Value("SMSGW", "ReceiveSMSCommand1"), old[0].entry); // the old keys stay

    // The next start changes nothing, even after the administrator edited the new table.
    RemoveKeyword("PIC");
    DeleteProfileSection(SmsIniPath(), "2Way-Keyword-PIC");
    const std::string before = ReadFile(SmsIniPath());
    RunStartup("");
    // Neither a second start nor a direct call rewrites the file after the administrator's change.
    ConvertLegacyCommands();
    EXPECT_EQ(ReadFile(SmsIniPath()), before);
    // SmsIniPath is SMSGW.INI inside the program data directory.
    EXPECT_EQ(data + "SMSGW.INI", SmsIniPath());
}

TEST_F(KeywordTableTest, ConversionWithoutOldEntriesWritesNothing) {
    Put("SMSGW", "Modem1", "USB");
    const std::string before = ReadFile(SmsIniPath());
    // With no old entries the file is left byte for byte the same; not even NewFormat is written.
    ConvertLegacyCommands();
    EXPECT_EQ(ReadFile(SmsIniPath()), before);

    // An entry without a command becomes the keyword alone.
    Put("SMSGW", "ReceiveSMSCommand1", "BARE");
    ConvertLegacyCommands();
    // The bare entry becomes a listed keyword with no action keys.
    EXPECT_EQ(ListKeywords(), Lines{"BARE"});
}

} // namespace
} // namespace tarv
