/*
 * Case-insensitive comparison and search fold only ASCII letters, bounded appends keep room for a
 * terminator, and blank skipping, trimming, IPv4 normalising and command-line splitting prepare
 * values read from files. The functions share no state. EqualsNoCase and EndsWithNoCase reduce to
 * StartsWithNoCase, and FindNoCaseEnd to FindNoCase, so all of them fold case the same way.
 */
#include "config/Text.h"

namespace tarv {
namespace {

constexpr int kIpv4Parts = 4;
constexpr unsigned kMaxIpv4Part = 255;

// NUL is not a blank here, so SkipBlanks stops at an embedded NUL. TrimRight tests codes up to 32
// and so also strips trailing NULs.
bool IsBlankCode(unsigned char c) {
    return c >= 1 && c <= 32;
}

} // namespace

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAsciiText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = UpperAscii(c);
    return upper;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

int CompareNoCase(std::string_view a, std::string_view b) {
    // Folds to lower rather than upper case so that punctuation lying between the two letter
    // ranges orders as NOCASE does. For example, "Ab" against "a_" compares 'b' (98) with '_' (95)
    // and gives 1.
    auto lower = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
    };
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return lower(a[i]) < lower(b[i]) ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (UpperAscii(text[i]) != UpperAscii(prefix[i]))
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// A plain scan that tries each start position in turn. An empty pattern matches at 0.
std::size_t FindNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.size() > text.size())
        return kNotFound;
    std::size_t last = text.size() - pattern.size();
    for (std::size_t start = 0; start <= last; ++start) {
        std::size_t i = 0;
        while (i < pattern.size() && UpperAscii(text[start + i]) == UpperAscii(pattern[i]))
            ++i;
        if (i == pattern.size())
            return start;
    }
    return kNotFound;
}

std::size_t FindNoCaseEnd(std::string_view text, std::string_view pattern) {
    std::size_t at = FindNoCase(text, pattern);
    return at == kNotFound ? kNotFound : at + pattern.size();
}

void AppendBounded(std::string& buffer, std::string_view text, std::size_t capacity) {
    if (buffer.size() >= capacity)
        return;
    // The early return leaves buffer.size() < capacity, so this cannot go below zero. With
    // capacity 5 and a 2-character buffer, 2 more characters fit.
    std::size_t room = capacity - 1 - buffer.size();
    buffer.append(text.substr(0, room));
}

std::size_t SkipSpaces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return i;
}

std::size_t SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlankCode(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

void TrimRight(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    text.resize(end);
}

bool NormaliseIpAddress(std::string& text) {
    // Works on a copy, so text stays unchanged on every false return.
    std::string work = text;
    TrimRight(work);
    std::string_view rest = std::string_view(work).substr(SkipBlanks(work));
    // Nothing left to read is no address: connecting to "0.0.0.0" would reach this machine.
    if (rest.empty())
        return false;
    unsigned parts[kIpv4Parts] = {0, 0, 0, 0};
    int part = 0;
    bool anyDigit = false;
    for (char c : rest) {
        if (c == '.') {
            if (++part >= kIpv4Parts)
                return false;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
            // Checked after every digit, so a long run of digits fails at its fourth digit at the
            // latest, before the part can grow large.
            if (parts[part] > kMaxIpv4Part)
                return false;
            anyDigit = true;
        } else {
            return false;
        }
    }
    // A text of dots only, such as "...", has no digit and is refused.
    if (!anyDigit)
        return false;
    text = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
    return true;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    // A quote toggles quoting and marks a word as started, so "" alone yields an empty word. For
    // example, a "b c"d gives the words "a" and "b cd".
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Flushes the last word, which has no separator after it.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

} // namespace tarv
