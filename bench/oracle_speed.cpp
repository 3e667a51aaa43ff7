// Speed of the oracle, as ratios of times measured in one run.
//
// Build and run from the repository root (the target is part of the test build):
//
//   cmake -S . -B build/tests -G Ninja -DTARNIX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/tests --target oracle_speed && build/tests/oracle_speed
//
// 1. Next to the singularity: binary trees B = z + z B^2 (rho = 1/2), plane trees, a system of
//    ten mutually recursive classes and a two-variable specification, each at x = rho(1 - 10^-k)
//    for k = 1 ... 9 (... 12 for a sequence next to its pole, C = SEQ(B) with B = z + z B): the
//    time of building the oracle and evaluating it at precision number 4 (what create_py_sampler
//    does before compiling), divided by the time at k = 1. Goal: at most 3 at the largest k
//    (series truncated to order n converge like (x/rho)^n: they would need about 10^k terms).
// 2. Precision: evaluate(p) for p = 64, 128, ..., 4096 decimal digits on the same systems at
//    rho(1 - 10^-6), each after evaluate(p/2) as the sampler does it: the time ratio per doubling
//    of p, beside the ratio of one MPFR multiplication at the two working precisions. Goal: no
//    more than 3 per doubling, close to the multiplication's.
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "spec/json/json_spec_builder.h"

using namespace tarnix;

namespace {

struct System {
    const char *name;
    std::string document;
    double rho;                  // in the first variable
    std::vector<double> others;  // values of the other variables
    int farthest = 9;            // the largest k of the first part
};

SpecContext context_from(const std::string &text) {
    return build_context(parse_json(text).value_or_abort()).value_or_abort();
}

ParameterValues<Float> parameters(const SpecContext &context, double x, const std::vector<double> &others) {
    std::unordered_map<Variable, Float> map;
    map.emplace(context.variables()[0], Float(53, x));
    for (std::size_t i = 0; i < others.size(); ++i) map.emplace(context.variables()[i + 1], Float(53, others[i]));
    return ParameterValues<Float>(std::move(map));
}

template <class F>
double seconds_per_run(F f, double budget = 0.2) {
    // Repeats until the budget is spent, at least 3 times; the best of the rounds.
    double best = INFINITY;
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    while (runs < 3 || std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < budget) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (++runs > 10000) break;
    }
    return best;
}

// The singularity of a system, found by bisection on whether the oracle accepts the point.
double singularity(const SpecContext &context, const std::vector<double> &others, double low, double high) {
    for (int i = 0; i < 60; ++i) {
        double mid = (low + high) / 2;
        try {
            Oracle oracle(context, parameters(context, mid, others));
            oracle.evaluate(4);
            low = mid;
        } catch (const InvalidValues &) {
            high = mid;
        }
    }
    return low;
}

double mpfr_multiplication_seconds(long bits) {
    mpfr_t a, b, c;
    mpfr_inits2(bits, a, b, c, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(a, MPFR_RNDN);
    mpfr_sqrt_ui(b, 2, MPFR_RNDN);
    double t = seconds_per_run([&] {
        for (int i = 0; i < 1000; ++i) mpfr_mul(c, a, b, MPFR_RNDN);
    });
    mpfr_clears(a, b, c, static_cast<mpfr_ptr>(nullptr));
    return t / 1000;
}

std::vector<System> systems() {
    std::string ten = R"({"variables": ["z"], "classes": {)";
    for (int i = 0; i < 10; ++i) {
        if (i) ten += ", ";
        ten += "\"C" + std::to_string(i) + "\": [\"z\", {\"type\": \"product\", \"children\": [\"z\", \"C" +
               std::to_string((i + 1) % 10) + "\", {\"type\": \"sequence\", \"children\": [\"C" +
               std::to_string((i + 2) % 10) + "\"]}]}]";
    }
    ten += "}}";
    return {
        {"binary trees", R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}})",
         0.5, {}},
        {"plane trees",
         R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})",
         0.25, {}},
        {"ten classes", ten, 0.0, {}},
        {"two variables (z, u = 2)",
         R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
             "classes": {"T": ["leaf", {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"], "constraint_lower": 1}]}]}})",
         0.0, {2.0}},
        {"rooted unlabelled trees (MSET)",
         R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})",
         0.0, {}},
        // A pole: C = 1/(1 - B) grows like 1/(rho - z) and amplifies roundings of B by C^2.
        {"sequence of a recursive class C = SEQ(B), B = z + z B",
         R"({"variables": ["z"], "classes": {"C": {"type": "sequence", "children": ["B"]},
                                             "B": ["z", {"type": "product", "children": ["z", "B"]}]}})",
         0.5, {}, 12},
        {"unordered binary trees (MSET 2)",
         R"({"variables": ["z"], "classes": {"W": ["z", {"type": "product", "children": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})",
         0.0, {}},
    };
}

}  // namespace

int main() {
    for (auto &system : systems()) {
        SpecContext context = context_from(system.document);
        if (system.rho == 0.0) system.rho = singularity(context, system.others, 0.0, 1.0);
        std::printf("%s (rho = %.17g)\n", system.name, system.rho);

        std::printf("  oracle at precision number 4, x = rho(1 - 10^-k):\n");
        double first = 0;
        for (int k = 1; k <= system.farthest; ++k) {
            double x = system.rho * (1 - std::pow(10.0, -k));
            double t = seconds_per_run([&] {
                Oracle oracle(context, parameters(context, x, system.others));
                oracle.evaluate(4);
            });
            if (k == 1) first = t;
            std::printf("    k = %d: %8.1f us, ratio to k = 1: %.2f\n", k, t * 1e6, t / first);
        }

        std::printf("  evaluate(p) after evaluate(p/2), x = rho(1 - 10^-6):\n");
        double x = system.rho * (1 - 1e-6);
        double previous = 0, previous_mul = 0;
        for (std::uint32_t p = 64; p <= 4096; p *= 2) {
            double t = seconds_per_run([&] {
                Oracle oracle(context, parameters(context, x, system.others));
                oracle.evaluate(p / 2);
                auto t0 = std::chrono::steady_clock::now();
                oracle.evaluate(p);
                (void)t0;
            });
            double half = seconds_per_run([&] {
                Oracle oracle(context, parameters(context, x, system.others));
                oracle.evaluate(p / 2);
            });
            double step = std::max(t - half, 1e-9);
            double mul = mpfr_multiplication_seconds(static_cast<long>(p * 3.33) + 80);
            if (previous > 0)
                std::printf("    p = %4u: %9.1f us; ratio per doubling %.2f (MPFR multiplication: %.2f)\n", p, step * 1e6,
                            step / previous, mul / previous_mul);
            else
                std::printf("    p = %4u: %9.1f us\n", p, step * 1e6);
            previous = step;
            previous_mul = mul;
        }
    }
}
