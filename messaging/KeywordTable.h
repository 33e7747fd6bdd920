#pragma once
// The 2-way keyword table in SMSGW.INI: [2Way-Keywords] Keyword1, Keyword2, ... name the keyword
// identifiers in order, and each identifier's section "2Way-Keyword-<identifier>" holds its
// actions. An identifier is the keyword, optionally followed by "##" and the receive number(s) it
// is limited to. Every operation reads and writes the file at once; nothing is kept in memory.
// The keyword editor's values, checks and save are here too, so that the dialog only moves
// values in and out.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr const char kKeywordsSection[] = "2Way-Keywords";
inline constexpr const char kKeywordSectionPrefix[] = "2Way-Keyword-";
inline constexpr const char kNumberSeparator[] = "##";
inline constexpr std::size_t kIdentifierCapacity = 1024;
inline constexpr std::size_t kKeywordLineLimit = 1023;

// "2Way-Keyword-" + identifier.
std::string KeywordSectionName(std::string_view identifier);

// One display line per KeywordN in index order: the identifier, then for each non-empty action
// key a TAB and "Key=value" (DListAdd, DListRemove, ReplyFile, ReplyText, MailTo, Run,
// RunSendResponse), ReplyText in its stored form; a line is cut at 1023 characters.
std::vector<std::string> ListKeywords();

// Writes the identifier to the first KeywordN that is missing or empty (duplicates are allowed).
void AppendKeyword(std::string_view identifier);
// Replaces the first KeywordN equal to oldIdentifier (ignoring case) by newIdentifier.
void RenameKeyword(std::string_view oldIdentifier, std::string_view newIdentifier);
// Removes the first KeywordN equal to the identifier (ignoring case), moving the later entries up
// one place. The keyword's section is the caller's to delete.
void RemoveKeyword(std::string_view identifier);

// Converts the older single-line [SMSGW] ReceiveSMSCommandN entries (keyword TAB command TAB
// response flag [TAB numbers]) into the keyword table once; [2Way-Keywords] NewFormat = "Yes"
// marks the work as done. The old keys stay. Run at start-up.
void ConvertLegacyCommands();

// ReplyText as stored: CR as the two characters "\r", LF as "\n"; and back (all "\r" first).
std::string EscapeReplyText(std::string_view text);
std::string UnescapeReplyText(std::string_view stored);

// The keyword editor's controls as values. Texts hold real line breaks.
struct KeywordEditorFields {
    std::string keyword;
    std::string numbers; // the identifier's number part, carried through unchanged
    bool sendReply = false;
    std::string replyText;
    bool includeImage = false;
    std::string replyFile;
    bool run = false;
    std::string command;
    bool sendResponse = false;
    bool mailTo = false;
    std::string mailAddress;
    bool dlistAdd = false;
    std::string dlistAddName;
    bool dlistRemove = false;
    std::string dlistRemoveName;
};

// The fields for an identifier as stored (an empty identifier gives empty fields).
KeywordEditorFields LoadKeywordEditor(std::string_view identifier);

// The identifier the fields make: keyword, then "##" and the numbers when there are any.
std::string IdentifierOf(const KeywordEditorFields& fields);

// The control a failed check puts the focus on.
enum class KeywordEditorControl {
    None,
    Keyword,
    ReplyText,
    Browse,
    Command,
    MailAddress,
    DListAdd,
    DListRemove
};

struct KeywordEditorCheck {
    std::string message; // empty: the fields may be saved
    KeywordEditorControl control = KeywordEditorControl::None;
};

// The checks of OK, in order; the first failure is returned.
KeywordEditorCheck CheckKeywordEditor(const KeywordEditorFields& fields);

// Saves checked fields. When the identifier changed (ignoring case) from openedIdentifier, the
// old section goes. Returns the identifier saved under.
std::string SaveKeywordEditor(const KeywordEditorFields& fields, std::string_view openedIdentifier);

// <program-data>FILES/, where reply images live (created when missing).
std::string ReplyFilesDirectory();
// A chosen image path as stored: relative when it lies in the FILES directory, else as given.
std::string ReplyFileValue(const std::string& chosenPath);

} // namespace tarv
