#pragma once

#include <exception>
#include <string>

namespace KSV {

// The device side's exception. T is the throwing class: it only keeps one
// class's catch from taking another's exceptions.
template <typename T>
class CException : public std::exception {
public:
    CException(const std::string& message, const std::string& location)
        : message(message), location(location),
          text("/!\\ Exception thrown at " + location + ":" + message + "\n") {}
    CException(const CException& other) = default;
    ~CException() override = default;

    const char* what() const noexcept override { return text.c_str(); }

    std::string message;
    std::string location;
    std::string text;
};

} // namespace KSV

// The source location in the form the logs carry: file, ":" and the line.
#define KSV_LOCATION (std::string(__FILE__) + ":" + std::to_string(__LINE__))
