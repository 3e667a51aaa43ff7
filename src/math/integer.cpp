#include "math/integer.h"

#include <flint/flint.h>

namespace tarnix {

std::string Integer::to_decimal() const {
    char *text = fmpz_get_str(nullptr, 10, value_);
    std::string result(text);
    flint_free(text);
    return result;
}

std::string Rational::to_string() const {
    char *text = fmpq_get_str(nullptr, 10, value_);
    std::string result(text);
    flint_free(text);
    return result;
}

}  // namespace tarnix
