#include "sampler/window_feasibility.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "enumeration/enumeration.h"
#include "spec/size_bounds.h"
#include "spec/size_residues.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// Exact counts are computed up to this total size: one variable, several. Systems of many classes
// count less far (the work grows with classes times size): kCountingBudget / classes, but not below
// the floor.
constexpr std::uint32_t kCountedSizeOneVariable = 1024;
constexpr std::uint32_t kCountedSizeSeveralVariables = 48;
constexpr std::uint64_t kCountingBudget = std::uint64_t{1} << 21;
constexpr std::uint32_t kCountedSizeFloor = 64;
// The longest period of the sizes looked for beyond the counted range (the largest modulus of
// size_residues).
constexpr std::uint32_t kLongestPeriod = 64;

std::string describe_window(const SpecContext &context, const Window &lower, const Window &upper) {
    std::string text;
    for (std::size_t i = 0; i < context.variables().size(); ++i) {
        if (i) text += ", ";
        text += context.variables()[i].display() + " = " + std::to_string(lower[i].value_or(0)) + "..";
        if (upper[i]) text += std::to_string(*upper[i]);
    }
    return text;
}

// The sizes (one variable) of the counted range that occur: occurs[n] for n = 0 ... order.
std::vector<bool> occurring_sizes(const IntegerPolynomial &counts, std::uint32_t order) {
    std::vector<bool> occurs(order + 1, false);
    for (const auto &term : counts.terms)
        if (term.exponents[0] <= order && !term.coefficient.is_zero()) occurs[term.exponents[0]] = true;
    return occurs;
}

// The shortest period p <= kLongestPeriod with occurs[n] == occurs[n + p] on the upper half of
// the range, or 0. A guess, for the residues to prove.
std::uint32_t period_of(const std::vector<bool> &occurs) {
    const std::uint32_t top = static_cast<std::uint32_t>(occurs.size()) - 1, from = top / 2;
    for (std::uint32_t p = 1; p <= kLongestPeriod && from + p <= top; ++p) {
        bool periodic = true;
        for (std::uint32_t n = from; n + p <= top && periodic; ++n) periodic = occurs[n] == occurs[n + p];
        if (periodic) return p;
    }
    return 0;
}

}  // namespace

const IntegerPolynomial *WindowFeasibility::counts(std::uint16_t order, const ComputationHooks &hooks) {
    if (enumeration_failed_) return nullptr;
    if (!counts_ || counted_to_ < order) {
        Enumerator enumerator(context_, context_.primary_class().symbol, hooks);
        Result<IntegerPolynomial> counted = enumerator.counts(order);
        // Specifications without counts (a class with infinitely many objects of some size, which
        // the sampler accepts where that class vanishes at the parameters) are left to the other
        // tests.
        if (!counted) {
            enumeration_failed_ = true;
            return nullptr;
        }
        counts_ = std::move(counted).value();
        counted_to_ = order;
    }
    return &*counts_;
}

void WindowFeasibility::check(const Window &lower, const Window &upper, const ComputationHooks &hooks) {
    const std::size_t n = context_.variables().size();
    const ClassSymbol &primary = context_.primary_class().symbol;
    auto fail = [&] {
        fail_invalid_values("No object of class " + primary.display() + " has its size in the window " +
                            describe_window(context_, lower, upper));
    };
    if (n == 0) return;

    // Size bounds.
    auto [least, greatest] = class_size_bounds(context_, primary);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t low = lower[i].value_or(0);
        if (upper[i] && *upper[i] < low) fail();
        if (upper[i] && i < least.length() && least[i] && *upper[i] < *least[i]) fail();
        if (i < greatest.length() && greatest[i] && low > *greatest[i]) fail();
    }

    // A window open in every variable is met by any object: only a class without objects fails it.
    bool open = true;
    for (std::size_t i = 0; i < n; ++i) open = open && lower[i].value_or(0) == 0 && !upper[i];
    if (open) {
        if (size_residues(context_, primary, 0, 1) == 0) fail();
        return;
    }

    // Exact counts up to a moderate total size.
    const std::uint64_t classes = std::max<std::size_t>(context_.class_symbols().size(), 1);
    const auto counted = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(n == 1 ? kCountedSizeOneVariable : kCountedSizeSeveralVariables,
                                std::max<std::uint64_t>(kCountingBudget / classes, kCountedSizeFloor)));
    std::uint64_t total = 0;
    bool bounded = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (upper[i]) total += *upper[i];
        else bounded = false;
    }
    std::uint64_t lowest_total = 0;
    for (std::size_t i = 0; i < n; ++i) lowest_total += lower[i].value_or(0);
    if (lowest_total > counted && n > 1) return;  // beyond what is counted: sampled unchecked
    const auto order = static_cast<std::uint16_t>(bounded ? std::min<std::uint64_t>(total, counted) : counted);
    const IntegerPolynomial *poly = counts(order, hooks);
    if (!poly) return;
    for (const auto &term : poly->terms) {
        bool inside = true;
        for (std::size_t i = 0; i < n && inside; ++i) {
            const std::uint64_t e = term.exponents[i];
            inside = e >= lower[i].value_or(0) && (!upper[i] || e <= *upper[i]);
        }
        if (inside && !term.coefficient.is_zero()) return;  // an object meets the window
    }
    if (bounded && total <= counted) fail();
    if (n != 1) return;

    // One variable beyond the counted range: a proof by the residues of the sizes modulo the
    // period the counts suggest, and modulo the greatest common divisor of the differences of the
    // sizes counted (sizes 3, 7, 11, ...: modulo 4). Without a proof the window is sampled.
    std::vector<bool> occurs = occurring_sizes(*poly, order);
    std::vector<std::uint32_t> moduli{period_of(occurs)};
    std::optional<std::uint32_t> first;
    std::uint32_t divisor = 0;
    for (std::uint32_t size = 0; size < occurs.size(); ++size) {
        if (!occurs[size]) continue;
        if (!first) first = size;
        else divisor = std::gcd(divisor, size - *first);
    }
    moduli.push_back(divisor);
    const std::uint64_t from = std::max<std::uint64_t>(lower[0].value_or(0), order + 1u);
    for (std::uint32_t modulus : moduli) {
        if (modulus == 0 || modulus > kLongestPeriod) continue;
        const std::uint64_t residues = size_residues(context_, primary, 0, modulus);
        bool met = false;
        for (std::uint64_t size = from; size < from + modulus && (!upper[0] || size <= *upper[0]) && !met; ++size)
            met = residues >> (size % modulus) & 1;
        if (!met) fail();
    }
}

}  // namespace tarnix
