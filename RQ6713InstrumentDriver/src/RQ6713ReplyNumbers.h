#pragma once

// Numbers in instrument replies, read the same whatever the process's
// locale: the program runs under a Qt application that adopts the user's
// locale, in which strtod and the stream readers may expect a decimal comma.
// Each reader takes one whole field: blanks around it are skipped, anything
// else after the number fails it.

#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace KSV::Instrument {

namespace ReplyNumbers {

using Error = tRQ6713Error;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void Trim(const char*& first, const char*& last) {
    while (first < last && IsBlank(*first))
        ++first;
    while (last > first && IsBlank(last[-1]))
        --last;
}

template <typename T>
bool Read(const char* first, const char* last, T& value, int base = 10) {
    Trim(first, last);
    if (first < last && *first == '+')
        ++first;
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(first, last, value);
    else
        result = std::from_chars(first, last, value, base);
    return first < last && result.ec == std::errc() && result.ptr == last;
}

// The field as the type, or the driver's failure with the given message.
template <typename T>
T As(const char* first, const char* last, const std::string& message, const std::string& location, int base = 10) {
    T value{};
    if (!Read(first, last, value, base))
        throw Error(message, location);
    return value;
}

} // namespace ReplyNumbers
} // namespace KSV::Instrument
