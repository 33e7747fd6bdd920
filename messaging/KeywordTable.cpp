/*
 * Keeps the SMS keyword actions in the SMS gateway INI file. A numbered list of KeywordN keys in
 * the keywords section names each identifier, which is a keyword optionally followed by the number
 * separator and numbers. Each identifier has its own section holding action keys. Every reader of
 * the list stops at the first empty index, so the list functions keep the numbers contiguous from
 * 1. The editor functions map a section to dialog fields, check the fields in a fixed order and
 * write them back. ConvertLegacyCommands moves the older [SMSGW] ReceiveSMSCommandN entries over
 * once and marks the result with NewFormat.
 */
#include "messaging/KeywordTable.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"

#include <filesystem>
#include <system_error>

namespace tarv {
namespace {

constexpr std::size_t kActionCapacity = 4096;
constexpr std::size_t kLegacyCapacity = 4096;
constexpr std::size_t kFlagCapacity = 16;

// The action keys in the order the list shows them.
constexpr const char* kListedKeys[] = {"DListAdd", "DListRemove", "ReplyFile",      "ReplyText",
                                       "MailTo",   "Run",         "RunSendResponse"};

// The prefixes of the older command field and the keys they become; any other command is a Run.
struct LegacyPrefix {
    std::string_view prefix;
    // The action key a command with this prefix is stored under.
    const char* key;
};
// Matched ignoring case, and the first prefix that matches wins; the prefix itself is stripped
// from the stored value.
constexpr LegacyPrefix kLegacyPrefixes[] = {{"replytext:", "ReplyText"},
                                            {"replyfile:", "ReplyFile"},
                                            {"mailto:", "MailTo"},
                                            {"dlistadd:", "DListAdd"},
                                            {"dlistremove:", "DListRemove"}};

// Commands with these prefixes are not checked as program files by CheckKeywordEditor.
constexpr std::string_view kUrlPrefixes[] = {"http://", "https://", "httppost://", "httpspost://"};

std::string Ini() {
    return SmsIniPath();
}

std::string KeywordKey(unsigned n) {
    return "Keyword" + FormatUnsigned(n);
}

std::string ReadKeyword(unsigned n) {
    return ReadProfileString(Ini(), kKeywordsSection, KeywordKey(n), "", kIdentifierCapacity);
}

// The index of the first KeywordN equal to identifier (ignoring case), 0 when none.
unsigned FindKeyword(std::string_view identifier) {
    // The search stops at the first empty KeywordN, as every walk over the list does.
    for (unsigned n = 1;; ++n) {
        std::string value = ReadKeyword(n);
        if (value.empty())
            return 0;
        if (EqualsNoCase(value, identifier))
            return n;
    }
}

std::string ReadAction(const std::string& section, const char* key) {
    return ReadProfileString(Ini(), section, key, "", kActionCapacity);
}

bool IsUrlCommand(std::string_view command) {
    for (std::string_view prefix : kUrlPrefixes)
        if (StartsWithNoCase(command, prefix))
            return true;
    return false;
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    // The error_code overload turns a failed check into false instead of an exception.
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The program a local Run command names: a quoted path, or the text up to the first space. A
// lone opening quote is dropped.
std::string ProgramOfCommand(std::string command) {
    // Stripping a lone quote first keeps the quoted branch from reading past the text: "\"abc def"
    // becomes "abc def" and then "abc".
    if (!command.empty() && command.front() == '"' && command.find('"', 1) == std::string::npos)
        command.erase(0, 1);
    if (!command.empty() && command.front() == '"')
        return command.substr(1, command.find('"', 1) - 1);
    return command.substr(0, command.find(' '));
}

// The program file to look for after a failed look: with ".EXE" appended when the last path
// component has no extension, as the gateway itself resolves program names; else empty.
std::string WithExeSuffix(const std::string& program) {
    std::size_t slash = program.find_last_of("/\\");
    std::string_view last = std::string_view(program).substr(slash == std::string::npos ? 0 : slash + 1);
    // Only the last component is checked, so a dot in a directory name does not count: "tool.sh"
    // gives empty, and "bin/tool" gives "bin/tool.EXE".
    if (last.find('.') != std::string_view::npos)
        return {};
    return program + ".EXE";
}

// Characters that cannot stand in a keyword: "]" ends a section name, a line break or NUL ends
// the line, and "##" separates the number part.
bool IsStorableKeyword(std::string_view keyword) {
    // The explicit length of 4 keeps the NUL inside the set of characters searched.
    return keyword.find_first_of(std::string_view("]\r\n\0", 4)) == std::string_view::npos &&
           keyword.find(kNumberSeparator) == std::string_view::npos;
}

} // namespace

std::string KeywordSectionName(std::string_view identifier) {
    return std::string(kKeywordSectionPrefix) + std::string(identifier);
}

std::vector<std::string> ListKeywords() {
    std::vector<std::string> lines;
    // Each line is the identifier followed by TAB key=value for every non-empty action in
    // kListedKeys order, for example "HELP\tReplyText=Hi".
    for (unsigned n = 1;; ++n) {
        std::string identifier = ReadKeyword(n);
        if (identifier.empty())
            break;
        const std::string section = KeywordSectionName(identifier);
        std::string line = identifier;
        for (const char* key : kListedKeys) {
            std::string value = ReadAction(section, key);
            if (!value.empty())
                line += std::string("\t") + key + "=" + value;
        }
        // Long lines are cut to kKeywordLineLimit characters, which may end a value mid-way.
        if (line.size() > kKeywordLineLimit)
            line.resize(kKeywordLineLimit);
        lines.push_back(std::move(line));
    }
    return lines;
}

void AppendKeyword(std::string_view identifier) {
    unsigned n = 1;
    // Writes at the first empty index, which keeps the list contiguous. Duplicates are not checked
    // here.
    while (!ReadKeyword(n).empty())
        ++n;
    WriteProfileString(Ini(), kKeywordsSection, KeywordKey(n), identifier);
}

void RenameKeyword(std::string_view oldIdentifier, std::string_view newIdentifier) {
    // Only the list entry changes here; the keyword's section is left as it is.
    if (unsigned n = FindKeyword(oldIdentifier))
        WriteProfileString(Ini(), kKeywordsSection, KeywordKey(n), newIdentifier);
}

void RemoveKeyword(std::string_view identifier) {
    unsigned n = FindKeyword(identifier);
    if (n == 0)
        return;
    // Each later entry moves down by one, and the last key is deleted. With A, B and C listed,
    // removing B writes Keyword2=C and deletes Keyword3. The removed keyword's section is not
    // touched.
    for (;; ++n) {
        std::string next = ReadKeyword(n + 1);
        if (next.empty()) {
            DeleteProfileKey(Ini(), kKeywordsSection, KeywordKey(n));
            return;
        }
        WriteProfileString(Ini(), kKeywordsSection, KeywordKey(n), next);
    }
}

void ConvertLegacyCommands() {
    const std::string ini = Ini();
    // Runs only when the older entries exist and NewFormat is not yet "Yes", so a second call
    // changes nothing.
    if (ReadProfileString(ini, "SMSGW", "ReceiveSMSCommand1", "", kLegacyCapacity).empty())
        return;
    if (IsYes(ReadProfileString(ini, kKeywordsSection, "NewFormat", "", kFlagCapacity)))
        return;
    for (unsigned n = 1;; ++n) {
        std::string entry =
            ReadProfileString(ini, "SMSGW", "ReceiveSMSCommand" + FormatUnsigned(n), "", kLegacyCapacity);
        if (entry.empty())
            break;
        // keyword TAB command TAB flag [TAB numbers]; an entry without a TAB is a keyword with
        // no command, converted to the keyword alone.
        std::size_t tab1 = entry.find('\t');
        std::string keyword = entry.substr(0, tab1);
        std::string rest = tab1 == std::string::npos ? "" : entry.substr(tab1 + 1);
        std::size_t tab2 = rest.find('\t');
        std::string command = rest.substr(0, tab2);
        std::string flagAndNumbers = tab2 == std::string::npos ? "" : rest.substr(tab2 + 1);
        std::size_t tab3 = flagAndNumbers.find('\t');
        bool respond = IsYes(flagAndNumbers.substr(0, tab3));
        std::string numbers = tab3 == std::string::npos ? "" : flagAndNumbers.substr(tab3 + 1);

        // "HELP\treplytext:Hi\tYes\t123" gives the identifier HELP followed by the separator and
        // 123, ReplyText=Hi and RunSendResponse=Yes. KeywordN keeps the same n as its
        // ReceiveSMSCommandN.
        std::string identifier = keyword;
        if (!numbers.empty())
            identifier += kNumberSeparator + numbers;
        WriteProfileString(ini, kKeywordsSection, KeywordKey(n), identifier);
        const std::string section = KeywordSectionName(identifier);
        if (!command.empty()) {
            const char* key = "Run";
            std::string value = command;
            for (const LegacyPrefix& prefix : kLegacyPrefixes) {
                if (StartsWithNoCase(command, prefix.prefix)) {
                    key = prefix.key;
                    value = command.substr(prefix.prefix.size());
                    break;
                }
            }
            WriteProfileString(ini, section, key, value);
        }
        // Written even when there is no command, so a stale RunSendResponse in the section is
        // cleared.
        WriteOrDeleteProfileString(ini, section, "RunSendResponse", respond ? "Yes" : "");
    }
    WriteProfileString(ini, kKeywordsSection, "NewFormat", "Yes");
}

std::string EscapeReplyText(std::string_view text) {
    // The stored text must fit on one INI line, so CR and LF become the two-character texts "\r"
    // and "\n".
    std::string stored;
    stored.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            stored += "\\r";
        else if (c == '\n')
            stored += "\\n";
        else
            stored += c;
    }
    return stored;
}

std::string UnescapeReplyText(std::string_view stored) {
    auto replaceAll = [](std::string text, std::string_view from, char to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), 1, to);
        return text;
    };
    // CR is restored before LF, the reverse of what EscapeReplyText produced, so "a\\r\\nb"
    // returns to "a", CR, LF, "b".
    return replaceAll(replaceAll(std::string(stored), "\\r", '\r'), "\\n", '\n');
}

KeywordEditorFields LoadKeywordEditor(std::string_view identifier) {
    KeywordEditorFields fields;
    // An empty identifier is a new keyword: all fields are left at their defaults.
    if (identifier.empty())
        return fields;
    std::size_t separator = identifier.find(kNumberSeparator);
    fields.keyword = std::string(identifier.substr(0, separator));
    if (separator != std::string_view::npos)
        fields.numbers = std::string(identifier.substr(separator + 2));
    const std::string section = KeywordSectionName(identifier);
    fields.dlistAddName = ReadAction(section, "DListAdd");
    fields.dlistRemoveName = ReadAction(section, "DListRemove");
    fields.mailAddress = ReadAction(section, "MailTo");
    fields.replyFile = ReadAction(section, "ReplyFile");
    fields.replyText = UnescapeReplyText(ReadAction(section, "ReplyText"));
    fields.command = ReadAction(section, "Run");
    // Each tick is derived from whether its stored value is non-empty; only sendResponse has its
    // own key.
    fields.dlistAdd = !fields.dlistAddName.empty();
    fields.dlistRemove = !fields.dlistRemoveName.empty();
    fields.mailTo = !fields.mailAddress.empty();
    fields.includeImage = !fields.replyFile.empty();
    fields.sendReply = !fields.replyText.empty();
    fields.run = !fields.command.empty();
    fields.sendResponse = IsYes(ReadProfileString(Ini(), section, "RunSendResponse", "", kFlagCapacity));
    return fields;
}

std::string IdentifierOf(const KeywordEditorFields& fields) {
    std::string identifier = fields.keyword;
    if (!fields.numbers.empty())
        identifier += kNumberSeparator + fields.numbers;
    return identifier;
}

KeywordEditorCheck CheckKeywordEditor(const KeywordEditorFields& fields) {
    using C = KeywordEditorControl;
    // The checks run in this order, and the first failure returns its message with the control to
    // focus.
    if (fields.keyword.empty())
        return {"Keyword is required!", C::Keyword};
    if (!IsStorableKeyword(fields.keyword))
        return {"A keyword cannot contain \"]\", \"##\" or a line break.", C::Keyword};
    if (fields.sendReply && fields.replyText.empty())
        return {"Reply text cannot be blank", C::ReplyText};
    if (fields.includeImage) {
        if (fields.replyFile.empty())
            return {"Reply file must be selected", C::Browse};
        // The file is accepted either as given or relative to the reply files directory, matching
        // what ReplyFileValue stores.
        if (!IsRegularFile(fields.replyFile) && !IsRegularFile(ReplyFilesDirectory() + fields.replyFile))
            return {"Reply file does not exist", C::Browse};
    }
    if (fields.run) {
        if (fields.command.empty())
            return {"Run command cannot be blank", C::Command};
        if (!IsUrlCommand(fields.command)) {
            std::string program = ProgramOfCommand(fields.command);
            if (!IsRegularFile(program)) {
                std::string withSuffix = WithExeSuffix(program);
                if (!withSuffix.empty())
                    program = withSuffix;
                // A program that already has an extension gets no second look, and the message
                // then names it as typed.
                if (withSuffix.empty() || !IsRegularFile(program))
                    return {"Cannot locate program file:  " + program +
                                "\r\n\r\nPlease specify an http://url, or a valid executable file name.",
                            C::Command};
            }
        }
    }
    if (fields.mailTo && fields.mailAddress.empty())
        return {"E-Mail Address cannot be blank", C::MailAddress};
    if (fields.dlistAdd && fields.dlistAddName.empty())
        return {"Distribution list name cannot be blank", C::DListAdd};
    if (fields.dlistRemove && fields.dlistRemoveName.empty())
        return {"Distribution list name cannot be blank", C::DListRemove};
    if (!fields.sendReply && !fields.includeImage && !fields.run && !fields.mailTo && !fields.dlistAdd &&
        !fields.dlistRemove)
        return {"At least one type of action is required", C::Keyword};
    return {};
}

std::string SaveKeywordEditor(const KeywordEditorFields& fields, std::string_view openedIdentifier) {
    const std::string identifier = IdentifierOf(fields);
    // A different identifier removes the old section. An empty openedIdentifier means a new
    // keyword, with nothing to remove.
    if (!EqualsNoCase(identifier, openedIdentifier) && !openedIdentifier.empty())
        DeleteProfileSection(Ini(), KeywordSectionName(openedIdentifier));
    // A change of case only keeps the opened spelling, as the list entry does.
    const std::string saved =
        EqualsNoCase(identifier, openedIdentifier) ? std::string(openedIdentifier) : identifier;
    const std::string ini = Ini();
    const std::string section = KeywordSectionName(saved);
    auto chosen = [](bool ticked, const std::string& text) { return ticked ? text : std::string(); };
    // An unticked action passes an empty text for its key.
    WriteOrDeleteProfileString(ini, section, "ReplyText",
                               chosen(fields.sendReply, EscapeReplyText(fields.replyText)));
    WriteOrDeleteProfileString(ini, section, "ReplyFile", chosen(fields.includeImage, fields.replyFile));
    // The command is stored exactly as typed; the gateway runs it, the console never does.
    WriteOrDeleteProfileString(ini, section, "Run", chosen(fields.run, fields.command));
    WriteOrDeleteProfileString(ini, section, "MailTo", chosen(fields.mailTo, fields.mailAddress));
    WriteOrDeleteProfileString(ini, section, "DListAdd", chosen(fields.dlistAdd, fields.dlistAddName));
    WriteOrDeleteProfileString(ini, section, "DListRemove",
                               chosen(fields.dlistRemove, fields.dlistRemoveName));
    WriteOrDeleteProfileString(ini, section, "RunSendResponse", fields.sendResponse ? "Yes" : "");
    return saved;
}

std::string ReplyFilesDirectory() {
    std::string directory = GetProgramDataDirectory() + "FILES/";
    // The directory is created on each call with mode 0775 if it is missing.
    MakeDirectories(directory, 0775);
    return directory;
}

std::string ReplyFileValue(const std::string& chosenPath) {
    const std::string directory = ReplyFilesDirectory();
    // A chosen file inside the directory is stored relative to it, with the prefix matched
    // ignoring case; any other path is stored whole.
    if (StartsWithNoCase(chosenPath, directory))
        return chosenPath.substr(directory.size());
    return chosenPath;
}

} // namespace tarv
