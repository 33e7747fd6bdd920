#pragma once
// Small text helpers shared by the parsers of modem, server and file contents.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr std::size_t kNotFound = std::string_view::npos;

// Comparisons without regard to case: ASCII letters only (the gateway's texts on this system are
// UTF-8, where folding the upper half of the byte range would make different characters equal).
char UpperAscii(char c);
std::string UpperAsciiText(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Orders without regard to case as SQLite's NOCASE collation does: bytes compared with ASCII
// letters folded to lower case (so "_" sorts before letters), a name that is a prefix of the
// other first. Negative, zero or positive.
int CompareNoCase(std::string_view a, std::string_view b);

// Position of the first occurrence of pattern in text, comparing upper-cased characters;
// kNotFound when absent. FindNoCaseEnd gives the position just after the occurrence.
std::size_t FindNoCase(std::string_view text, std::string_view pattern);
std::size_t FindNoCaseEnd(std::string_view text, std::string_view pattern);

// Appends as much of text as fits when buffer is shorter than capacity, keeping room for a
// terminator (the buffer never grows beyond capacity - 1 characters); otherwise does nothing.
void AppendBounded(std::string& buffer, std::string_view text, std::size_t capacity);

// Position after leading blanks (code 32 only).
std::size_t SkipSpaces(std::string_view text);
// Position after leading characters with codes 1 to 32.
std::size_t SkipBlanks(std::string_view text);
// Removes trailing characters with codes up to 32.
void TrimRight(std::string& text);

// The words of a command line: separated by blanks and tabs, a double-quoted stretch being part of
// its word without the quotes. No shell is involved (JoinCommandLine quotes words holding blanks).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Checks and rewrites a dotted IPv4 address in place ("010.1" becomes "10.1.0.0"); false and
// the text unchanged when it is no address.
bool NormaliseIpAddress(std::string& text);

} // namespace tarv
