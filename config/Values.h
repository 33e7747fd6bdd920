#pragma once
// Value conventions shared by every page: booleans and unsigned decimal numbers.

#include <string>
#include <string_view>

namespace tarv {

// True when the value starts with "Y"/"y" or "1", or equals "TRUE" in any case.
bool IsYes(std::string_view value);

// C-style decimal conversion: leading blanks, an optional sign, then digits; text that does not
// start with a number reads as 0.
unsigned long ParseDecimal(std::string_view text);

// A number as the gateway stores it: unsigned decimal text ("%u").
std::string FormatUnsigned(unsigned long value);

} // namespace tarv
