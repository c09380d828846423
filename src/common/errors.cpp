/*
 * Guards maths calls so that a domain error throws instead of yielding NaN, and turns an errno
 * value into an OsError.
 */
#include "common/errors.h"

#include <cmath>
#include <cstring>

namespace skyrook::pymath {

double sqrt(double x) {
    // NaN compares false here and passes through, as does -0.0.
    if (x < 0.0) throw MathDomainError();
    return std::sqrt(x);
}

double sin(double x) {
    if (std::isinf(x)) throw MathDomainError();
    return std::sin(x);
}

double cos(double x) {
    if (std::isinf(x)) throw MathDomainError();
    return std::cos(x);
}

}  // namespace skyrook::pymath

namespace skyrook {

OsError OsError::from_errno(int err, std::string filename) {
    return OsError(err, std::move(filename), std::strerror(err));
}

}  // namespace skyrook
