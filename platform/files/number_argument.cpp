// Strict readers of command-line arguments.
#include "platform/files/number_argument.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool ParseWholeNumber(const char* text, uint64_t low, uint64_t high, uint64_t& value, int base)
{
    auto hexPrefix = [](const char* at) { return at[0] == '0' && (at[1] == 'x' || at[1] == 'X'); };
    if (base == 0) {
        // Decimal, or hexadecimal after one 0x; a leading zero is only a zero.
        if (!hexPrefix(text)) return ParseWholeNumber(text, low, high, value, 10);
        return !hexPrefix(text + 2) && ParseWholeNumber(text + 2, low, high, value, 16);
    }
    // strtoull alone would skip leading space and take a sign.
    unsigned char first = (unsigned char)text[0];
    if (!(base == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text, &end, base);
    if (errno || *end || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ParseDecimalNumber(const char* text, double low, double high, double& value)
{
    int digits = 0, points = 0;
    for (const char* c = text; *c; c++) {
        if (std::isdigit((unsigned char)*c)) digits++;
        else if (*c == '.') points++;
        else return false;
    }
    if (digits == 0 || points > 1) return false;
    double parsed = std::strtod(text, nullptr);
    if (!(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

bool LooksLikeOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != 0;
}
