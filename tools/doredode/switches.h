// Finding, reading and removing '/'-switches in the working command line.
// Letters are compared upper-cased; each call takes the first occurrence of
// the form it accepts and removes what it parsed.
#pragma once

#include <cstdint>
#include <string>

namespace doredode {

// "/X" followed by a character below '0' (or the end): removes "/X".
bool has_switch(std::string& line, char letter);

// "/X" followed by a digit, or by '-' and a digit: the signed decimal
// number there (32-bit, wrapping). Removes the switch and the number.
int32_t int_switch(std::string& line, char letter, int32_t default_value);

// int_switch that tells whether the switch was there.
bool number_switch(std::string& line, char letter, int32_t* value);

// Same start as int_switch; reads "[-]d[.d][;d[.d]]" as a reduced fraction.
// Returns whether the switch was found (otherwise the defaults are stored).
bool fraction_switch(std::string& line, char letter, int32_t* numerator, int32_t* denominator,
                     int32_t default_numerator, int32_t default_denominator);

// "/X" followed by a character above space: the argument is a quoted text
// or runs to the next character of code 32 or below or '/'. Removes the
// switch, the argument and a closing quote. out is emptied when absent.
bool text_switch(std::string& line, char letter, std::string* out);

// "/-X" removes every earlier "/X" with its argument, then itself; a "/-"
// at the very end cuts the line there.
void cancel_switches(std::string& line);

}  // namespace doredode
