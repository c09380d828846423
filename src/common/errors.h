// Errors of the core that the Python face turns into the exceptions a Python user expects.
#pragma once

#include <stdexcept>
#include <string>

namespace skyrook {

// A division by zero where the arithmetic of a Python model would raise ZeroDivisionError.
class ZeroDivisionError : public std::runtime_error {
public:
    explicit ZeroDivisionError(const std::string& what = "float division by zero")
        : std::runtime_error(what) {}
};

// A maths-library argument outside its domain (Python's math module raises ValueError).
class MathDomainError : public std::domain_error {
public:
    explicit MathDomainError(const std::string& what = "math domain error")
        : std::domain_error(what) {}
};

// Checked scalar helpers with Python float semantics.
namespace pymath {
inline double div(double a, double b) {
    if (b == 0.0) throw ZeroDivisionError();
    return a / b;
}
double sqrt(double x);  // ValueError for x < 0
double sin(double x);   // ValueError for an infinite x
double cos(double x);   // ValueError for an infinite x
}  // namespace pymath

// An object lacks an attribute that a routine reads (Python: AttributeError).
class MissingAttributeError : public std::runtime_error {
public:
    MissingAttributeError(const std::string& type_name, const std::string& attribute)
        : std::runtime_error("'" + type_name + "' object has no attribute '" + attribute + "'") {}
};

}  // namespace skyrook
