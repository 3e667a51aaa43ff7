// Speed and memory of the sampler, as ratios measured in one run.
//
// Build and run from the repository root (the target is part of the test build):
//
//   cmake -S . -B build/tests -G Ninja -DTARNIX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/tests --target sampling_speed && build/tests/sampling_speed [--quick] [--rooted]
//
// --quick: smaller sizes; --rooted: part 4 alone.
//
// For binary trees B = z + z B^2 and plane trees T = z SEQ(T), window [0.9n, 1.1n], parameter
// x = rho(1 - c/n) (c = 1, and c = 0.3, closer to rho, which suits the window better):
// 1. time per accepted object and atoms drawn per second, rejected attempts included, for
//    n = 10^3 ... 10^6. Goal: one object of 10^6 atoms in under 0.5 s.
// 2. the cost of one random choice (a union's child or a sequence's length) against the cost of
//    one 64-bit random word drawn by GMP's generator (goal: at most 5), and against one word as
//    the module makes it from the same generator's state (about a third of GMP's cost), and the
//    random bits a choice uses up (a whole word, more words for the rare close call). At
//    x = rho(1 - 1/n) the window lies above the mean size: most objects are drawn at a parameter
//    nearer it ("objects tilted"), with fewer attempts.
// 3. the peak memory of one 10^6-atom draw against the size of its trace. Goal: a small multiple.
// 4. unlabelled rooted trees R = z MSET(R) (Poisson blocks, components at powers of x) against
//    binary trees, one object of 0.9n to 1.1n nodes at a time, n = 10^6, x = rho(1 - 0.3/n),
//    the mean time per object over the same number of objects of each. Goal: at most 2.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sampler/random_bits.h"
#include "sampler/sampler.h"
#include "spec/json/json_spec_builder.h"

using namespace tarnix;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident memory of this process in bytes, and a way to start measuring it afresh.
long peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}
long resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Family {
    const char *name;
    const char *document;
    double rho;
};

// The words folded into one, in a function of its own so that the fold stays in a register (a
// store per word would be timed with them).
[[gnu::noinline]] std::uint64_t fold_words(RandomBits &bits, long words) {
    std::uint64_t folded = 0;
    for (long i = 0; i < words; ++i) folded ^= bits.next_word();
    return folded;
}

}  // namespace

int main(int argc, char **argv) {
    bool quick = false, rooted_only = false;
    for (int i = 1; i < argc; ++i) {
        quick |= std::strcmp(argv[i], "--quick") == 0;
        rooted_only |= std::strcmp(argv[i], "--rooted") == 0;
    }
    // The generator's own speed: 64-bit words, as the sampler draws them.
    RandomBits bits(1);
    const long words = 100'000'000;
    auto start = std::chrono::steady_clock::now();
    std::uint64_t sink = 0;
    sink += fold_words(bits, words);
    const double word_ns = seconds_since(start) / words * 1e9;
    std::printf("one 64-bit random word (GMP's Mersenne Twister, made by blocks from its state): %.2f ns  [%lu]\n",
                word_ns, static_cast<unsigned long>(sink & 1));
    // The same words drawn by GMP itself (mpz_urandomb, 1024 words a call): the cost of one
    // 64-bit random draw from the library, the baseline of a choice's cost.
    double gmp_word_ns = 0;
    {
        gmp_randstate_t state;
        gmp_randinit_default(state);
        mpz_t block;
        mpz_init(block);
        start = std::chrono::steady_clock::now();
        for (long i = 0; i < words / 1024; ++i) {
            mpz_urandomb(block, state, 64 * 1024);
            sink += mpz_getlimbn(block, 7);
        }
        gmp_word_ns = seconds_since(start) / static_cast<double>(words / 1024 * 1024) * 1e9;
        mpz_clear(block);
        gmp_randclear(state);
    }
    std::printf("one 64-bit random word drawn by GMP (mpz_urandomb, 1024 words a call): %.2f ns  [%lu]\n", gmp_word_ns,
                static_cast<unsigned long>(sink & 1));

    const Family families[] = {
        {"binary trees", R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}})", 0.5},
        {"plane trees", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})",
         0.25},
    };
    for (const auto &family : families) {
        if (rooted_only) break;
        SpecContext context = build_context(parse_json(family.document).value_or_abort()).value_or_abort();
        for (double closeness : {1.0, 0.3}) {
            std::printf("%s, x = rho(1 - %.1f/n), window [0.9n, 1.1n]:\n", family.name, closeness);
            for (double n : {1e3, 1e4, 1e5, 1e6}) {
                if (quick && n > 1e5) continue;
                std::unordered_map<Variable, Float> values;
                values.emplace(context.variables()[0], Float(53, family.rho * (1 - closeness / n)));
                Sampler sampler(context, ParameterValues<Float>(values), nullptr);
                const auto amount = static_cast<std::uint64_t>(std::max(3.0, 3e6 / n));
                Window lower{static_cast<std::uint32_t>(0.9 * n)}, upper{static_cast<std::uint32_t>(1.1 * n)};
                start = std::chrono::steady_clock::now();
                auto traces = sampler.sample(amount, lower, upper, {}, 7);
                const double elapsed = seconds_since(start);
                const auto &statistics = sampler.statistics();
                const double per_choice_ns = elapsed / static_cast<double>(statistics.choices) * 1e9;
                std::printf("  n = %7.0f: %8.4f s per object (%lu objects, %lu attempts), %6.1f M choices/s, "
                            "%.1f ns per choice = %.2f words drawn by GMP (%.2f of the module's), %.2f random bits "
                            "per choice, %lu objects tilted\n",
                            n, elapsed / static_cast<double>(amount), static_cast<unsigned long>(amount),
                            static_cast<unsigned long>(statistics.attempts), statistics.choices / elapsed / 1e6,
                            per_choice_ns, per_choice_ns / gmp_word_ns, per_choice_ns / word_ns,
                            static_cast<double>(statistics.random_bits) / static_cast<double>(statistics.choices),
                            static_cast<unsigned long>(statistics.tilted_objects));
            }
        }
    }

    // Rooted unlabelled trees against binary trees: the time of one object of 0.9n to 1.1n nodes.
    {
        const Family pair[] = {
            families[0],
            {"rooted trees",
             R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})",
             0.33832185689920769520},
        };
        const double n = quick ? 1e5 : 1e6;
        // The attempts an object takes vary as much as their mean: the mean over N objects is
        // known to about 1/sqrt(N) of itself. The two kinds of trees take turns, so that both meet
        // the same load of a shared machine.
        const int objects = quick ? 30 : 60;
        std::vector<SpecContext> contexts;
        std::vector<std::unique_ptr<Sampler>> samplers;
        for (const auto &family : pair) {
            contexts.push_back(build_context(parse_json(family.document).value_or_abort()).value_or_abort());
            std::unordered_map<Variable, Float> values;
            values.emplace(contexts.back().variables()[0], Float(53, family.rho * (1 - 0.3 / n)));
            samplers.push_back(std::make_unique<Sampler>(contexts.back(), ParameterValues<Float>(values), nullptr));
        }
        Window lower{static_cast<std::uint32_t>(0.9 * n)}, upper{static_cast<std::uint32_t>(1.1 * n)};
        double elapsed[2] = {0, 0};
        for (int i = 0; i < objects; ++i) {
            for (int f = 0; f < 2; ++f) {
                // One object at a time, each call seeded afresh, as a user asks for one tree.
                start = std::chrono::steady_clock::now();
                samplers[f]->sample(1, lower, upper, {}, 100 + i);
                elapsed[f] += seconds_since(start);
            }
        }
        double seconds[2], per_choice[2];
        for (int f = 0; f < 2; ++f) {
            const auto &statistics = samplers[f]->statistics();
            seconds[f] = elapsed[f] / objects;
            per_choice[f] = elapsed[f] / static_cast<double>(statistics.choices) * 1e9;
            std::printf("%s of 0.9n to 1.1n nodes, n = %.0e: %.4f s per object (%lu attempts for %d objects), "
                        "%.1f ns per choice\n",
                        pair[f].name, n, seconds[f], static_cast<unsigned long>(statistics.attempts), objects,
                        per_choice[f]);
        }
        std::printf("rooted trees / binary trees: %.2f per object (goal: at most 2), %.2f per choice\n",
                    seconds[1] / seconds[0], per_choice[1] / per_choice[0]);
    }

    // Memory of one draw of a million atoms, in a window of exactly [0.9n, 1.1n].
    if (!rooted_only) {
        SpecContext context = build_context(parse_json(families[1].document).value_or_abort()).value_or_abort();
        std::unordered_map<Variable, Float> values;
        values.emplace(context.variables()[0], Float(53, 0.25 * (1 - 0.3e-6)));
        Sampler sampler(context, ParameterValues<Float>(values), nullptr);
        const long before = resident_bytes();
        reset_peak();
        auto traces = sampler.sample(1, {900000u}, {1100000u}, {}, 11);
        const long peak = peak_resident_bytes() - before;
        const double trace_bytes = static_cast<double>(traces[0].size() * sizeof(std::uint64_t));
        std::printf("plane trees of 10^6 nodes: peak memory growth %.1f MiB, trace %.1f MiB: ratio %.2f\n",
                    peak / 1048576.0, trace_bytes / 1048576.0, peak / trace_bytes);
    }
}
