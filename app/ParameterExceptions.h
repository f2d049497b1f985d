// The four errors of the command-line parser. Each carries a fixed message.
#pragma once

#include <exception>

namespace kivora {

// Gives each kind of failed parse its own type, so that a caller can tell these errors from other
// exceptions and show what() to the user.
class DoubleParametersException : public std::exception {
  public:
    const char* what() const noexcept override { return "Parameters are used twice"; }
};

// Thrown when no definition matches a word, and when text is attached to an option without a
// value.
class UnknownParameterException : public std::exception {
  public:
    const char* what() const noexcept override { return "Unknown parameters are used"; }
};

class ValueExpectedException : public std::exception {
  public:
    const char* what() const noexcept override { return "Value was expected, but none was given"; }
};

class WrongTypeException : public std::exception {
  public:
    const char* what() const noexcept override { return "Wrong parameter type is used"; }
};

}  // namespace kivora
