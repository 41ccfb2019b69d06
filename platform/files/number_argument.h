// Arguments given on a command line, read strictly: numbers as digits only
// (no sign, no space before or after) within a stated range, and names that
// cannot be taken for options.
#pragma once
#include <cstdint>

// Reads text as a whole number within low..high; base 10, 16, or 0 for
// decimal or hexadecimal after 0x (a leading zero is not octal). false when
// it is anything else.
bool ParseWholeNumber(const char* text, uint64_t low, uint64_t high, uint64_t& value, int base = 10);
// Reads text as a decimal number (digits with at most one point) within low..high.
bool ParseDecimalNumber(const char* text, double low, double high, double& value);
// True when argument is an option rather than a name: it starts with "-" and
// is not "-" alone. A file whose name starts with "-" is written ./-NAME.
bool LooksLikeOption(const char* argument);
