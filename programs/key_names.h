// The key names a scripted capture presses, and their make codes.
#pragma once
#include <cstdint>
#include <string>

// The names, as messages list them.
constexpr char KeyNameList[] = "space, esc, enter, a-z, 0-9";

// Set-1 make code of the key of that name, 0 if the name is none of them.
uint8_t KeyNameMakeCode(const std::string& name);
