// The error vocabulary of the core: what a Python user of the system sees for each failure.
// The Python face turns every class below into its exception in one place
// (python/include/skyrook_py.h); no binding remaps errors of its own. Plain standard exceptions
// thrown by the core keep their usual meaning there: std::out_of_range is IndexError,
// std::invalid_argument, std::domain_error and std::length_error are ValueError,
// std::overflow_error is OverflowError.
//
// Most classes derive from the standard exception of the same meaning, so C++ callers may catch
// either.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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

// A native library of the package or one of its entries cannot be had (src/native/): names the
// library and the entry (empty for the library itself); Python: OSError / AttributeError.
class NativeLibError : public std::runtime_error {
public:
    NativeLibError(std::string library, std::string entry, const std::string& what)
        : std::runtime_error(what), library_(std::move(library)), entry_(std::move(entry)) {}
    const std::string& library() const { return library_; }
    const std::string& entry() const { return entry_; }
    bool entry_missing() const { return !entry_.empty(); }

private:
    std::string library_;
    std::string entry_;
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

// A position outside a list or a table (Python IndexError).
class IndexError : public std::out_of_range {
public:
    explicit IndexError(const std::string& what = "list index out of range")
        : std::out_of_range(what) {}
};

// A look-up of a key that a mapping lacks (Python KeyError with the key as its argument).
class KeyError : public std::out_of_range {
public:
    explicit KeyError(long key) : std::out_of_range(std::to_string(key)), key(key) {}
    long key;
};

// A value of the wrong kind where Python would raise TypeError (None used as a list index, a
// text given for a number setting).
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const std::string& what) : std::runtime_error(what) {}
};

// An attribute the object does not have (a fighter built without radar): AttributeError.
class AttributeError : public std::runtime_error {
public:
    explicit AttributeError(const std::string& what) : std::runtime_error(what) {}
};

// An operating-system call that failed: `err` is its errno, `filename` the path it worked on
// (empty when none). Python: OSError(err, strerror, filename), which picks the subclass
// (FileNotFoundError, BrokenPipeError, ConnectionResetError, ...).
class OsError : public std::runtime_error {
public:
    int err;
    std::string filename;
    OsError(int err, std::string filename, const std::string& what)
        : std::runtime_error(what), err(err), filename(std::move(filename)) {}
    // The error of `err` with the system's text for it (strerror).
    static OsError from_errno(int err, std::string filename = {});
};

// A blocking wait given up because a signal handler of the interpreter raised (Ctrl-C). The
// Python error is already set when this is thrown; the translator leaves it in place
// (KeyboardInterrupt when none is set).
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// A setting or argument of the right type but an unusable value (Python: ValueError).
class ValueError : public std::invalid_argument {
public:
    explicit ValueError(const std::string& what) : std::invalid_argument(what) {}
};

// A live frame is due (tcp_use is set) but no connected streamer is held (Python: RuntimeError).
class NoStreamerError : public std::runtime_error {
public:
    NoStreamerError() : std::runtime_error("tcp_use is set but view_link holds no connected streamer") {}
};

}  // namespace skyrook
