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

}  // namespace skyrook

namespace skyrook {
// A failed system call of a socket or file, with its errno (Python: OSError and its subclasses).
class OsError : public std::runtime_error {
public:
    OsError(int err, const std::string& what) : std::runtime_error(what), err(err) {}
    int err;
};
}  // namespace skyrook
