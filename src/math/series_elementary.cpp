/*
 * Computes e^a, e^a - 1 and log(1/(1 - a)) of series with FLINT's univariate series functions on
 * the packed form at the layout's full length, and dispatches an expression's elementary function
 * to them. Each first aborts on a nonzero constant term. Long series run under a ProductThreads
 * guard so that FLINT may spread its large products over other cores until the guard is destroyed.
 */
#include "math/series_elementary.h"

#include "math/product_threads.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// FLINT's exponentials and logarithms of long series multiply large numbers: on the machine's
// cores (product_threads.h) from this length on.
constexpr std::size_t kThreadedLength = 512;

void require_no_constant_term(const Series &a) {
    if (!a.constant_term().is_zero()) abort_with("an exponential or logarithm of a series with a constant term");
}

}  // namespace

Series series_exp(const Series &a) {
    require_no_constant_term(a);
    FmpqPoly result;
    // Length 512 or more takes the cores; the guard lives to the end of the function and so covers
    // the FLINT call.
    detail::ProductThreads threads(a.layout().length() >= kThreadedLength);
    fmpq_poly_exp_series(result.raw(), a.packed().raw(), static_cast<slong>(a.layout().length()));
    return Series::from_packed(a.layout(), std::move(result));
}

Series series_exp_minus_one(const Series &a) {
    // The 1 is built at a's order, so the difference keeps that order.
    return series_exp(a) - Series::constant(a.variable_count(), a.order(), Rational(1));
}

Series series_log_inverse_complement(const Series &a) {
    require_no_constant_term(a);
    FmpqPoly complement, result;
    fmpq_poly_neg(complement.raw(), a.packed().raw());
    // complement = 1 - a; log(1/(1 - a)) = -log(1 - a), hence the negation after the logarithm.
    fmpq_poly_add_si(complement.raw(), complement.raw(), 1);
    detail::ProductThreads threads(a.layout().length() >= kThreadedLength);
    fmpq_poly_log_series(result.raw(), complement.raw(), static_cast<slong>(a.layout().length()));
    fmpq_poly_neg(result.raw(), result.raw());
    return Series::from_packed(a.layout(), std::move(result));
}

Series series_elementary(ElementaryFunction function, const Series &a) {
    switch (function) {
    case ElementaryFunction::Exp: return series_exp(a);
    case ElementaryFunction::ExpMinusOne: return series_exp_minus_one(a);
    case ElementaryFunction::LogInverseComplement: return series_log_inverse_complement(a);
    }
    // Reached only for a value outside the listed enumerators.
    abort_with("unknown elementary function");
}

}  // namespace tarnix
