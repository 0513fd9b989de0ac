// The words and numbers of the health rules' texts in the State column and the History page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/health/rules.h"

namespace perdurix {

// A whole number with its thousands set apart by "," whatever the locale, as the program's
// texts show them everywhere: 1,620.
std::string WithThousands(uint64_t number);

// Whole megabytes (1,048,576 bytes) of a byte count, rounded down.
uint64_t WholeMegabytes(uint64_t bytes);

// An exit code as the program writes it: in decimal below 65,536, else as eight hexadecimal
// digits after "0x" (the form of the system's status codes, 0xC0000005). ParseRules reads both.
std::string FormatExitCode(uint32_t code);

// "04:00".
std::string TimeOfDayText(TTimeOfDay time);

// The State of an entry whose rules field holds a word that could not be read:
// "Rules not understood: <the word>".
std::string NotUnderstoodText(std::string_view word);

// Whether the exit code is one of the rules' codes of a stop on purpose.
bool StoppedOnPurpose(const TRules& rules, uint32_t exitCode);
// The History's line when a program that ended so is not started again:
// "Not started again: stopped on purpose, exit code 42".
std::string StoppedOnPurposeText(uint32_t exitCode);

}  // namespace perdurix
