// The key names a scripted capture presses: space, esc, enter, a-z, 0-9.
#pragma once
#include <cstdint>
#include <string>

// Set-1 make code of the key of that name, 0 if the name is none of them.
uint8_t KeyNameMakeCode(const std::string& name);
