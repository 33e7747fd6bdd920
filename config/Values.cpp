/*
 * Parses the gateway's boolean and numeric setting values and formats numbers back to text, with
 * no state shared between calls.
 */
#include "config/Values.h"

namespace tarv {

bool IsYes(std::string_view value) {
    if (value.empty())
        return false;
    char first = value.front();
    if (first == 'Y' || first == 'y' || first == '1')
        return true;
    // Only the first character decides the short forms, so "yes" and "10" are both true. Any other
    // value must be exactly four letters spelling TRUE.
    if (value.size() != 4)
        return false;
    static constexpr char kTrue[] = "TRUE";
    for (int i = 0; i < 4; ++i) {
        char c = value[static_cast<std::size_t>(i)];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != kTrue[i])
            return false;
    }
    return true;
}

unsigned long ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    // Skips the C isspace set: the blank and codes 9 to 13.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    // A minus sign wraps around in unsigned arithmetic, so "-1" gives the largest unsigned long.
    return negative ? static_cast<unsigned long>(0) - value : value;
}

std::string FormatUnsigned(unsigned long value) {
    return std::to_string(value);
}

} // namespace tarv
