/*
 * Tests AccessCounter, a counter of shared and exclusive access, and its SharedAccess and
 * ExclusiveAccess tokens. A table of take and release steps is replayed on a fresh counter, each
 * grant or refusal is checked, and then the final sharer count and exclusive flag. Other tests
 * check that tokens give access back when destroyed and not when moved from, that the refusal
 * texts are fixed, and that four threads never see an exclusive holder alongside anyone else.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "binding/access_counter.h"

namespace tarnix::binding {
namespace {

// One step of a scenario: take or give back access, and what taking it must report.
enum class Step { TakeShared, TakeExclusive, ReleaseShared, ReleaseExclusive };
struct Action {
    Step step;
    // Only the Take steps compare this with the try_acquire result; the switch never reads it for
    // Release steps.
    bool granted;  // for the Take steps
};

struct Scenario {
    const char *name;
    std::vector<Action> actions;
    // Checked after the last action, with final_exclusive, against shared_count() and
    // held_exclusively().
    std::size_t final_sharers;
    bool final_exclusive;
};

TEST(AccessCounter, ScenariosFollowSharedAndExclusiveRules) {
    // In "refusals change nothing", one sharer, two refused exclusive takes and one more sharer
    // leave 2 sharers and no exclusive holder.
    const std::vector<Scenario> scenarios = {
        {"many sharers", {{Step::TakeShared, true}, {Step::TakeShared, true}, {Step::TakeShared, true}}, 3, false},
        {"exclusive refused while shared",
         {{Step::TakeShared, true}, {Step::TakeExclusive, false}, {Step::ReleaseShared, true}, {Step::TakeExclusive, true}},
         0, true},
        {"shared refused while exclusive",
         {{Step::TakeExclusive, true}, {Step::TakeShared, false}, {Step::TakeExclusive, false}},
         0, true},
        {"free again after release",
         {{Step::TakeExclusive, true}, {Step::ReleaseExclusive, true}, {Step::TakeShared, true}, {Step::ReleaseShared, true},
          {Step::TakeExclusive, true}, {Step::ReleaseExclusive, true}},
         0, false},
        {"refusals change nothing",
         {{Step::TakeShared, true}, {Step::TakeExclusive, false}, {Step::TakeExclusive, false}, {Step::TakeShared, true}},
         2, false},
    };
    for (const auto &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new counter per scenario keeps one scenario's leftover state out of the next.
        AccessCounter counter;
        for (std::size_t i = 0; i < scenario.actions.size(); ++i) {
            const Action &action = scenario.actions[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (action.step) {
            case Step::TakeShared: EXPECT_EQ(counter.try_acquire_shared(), action.granted); break;
            case Step::TakeExclusive: EXPECT_EQ(counter.try_acquire_exclusive(), action.granted); break;
            case Step::ReleaseShared: counter.release_shared(); break;
            case Step::ReleaseExclusive: counter.release_exclusive(); break;
            }
        }
        EXPECT_EQ(counter.shared_count(), scenario.final_sharers);
        EXPECT_EQ(counter.held_exclusively(), scenario.final_exclusive);
    }
}

TEST(AccessCounter, TokensReleaseExactlyOnce) {
    AccessCounter counter;
    {
        auto first = SharedAccess::try_take(counter);
        ASSERT_TRUE(first);
        // Moving into an optional and then resetting first destroys the moved-from token; the
        // count stays at 1 only if that destruction gives nothing back.
        std::optional<SharedAccess> moved(std::move(*first));
        first.reset();  // the moved-from token must not release
        EXPECT_EQ(counter.shared_count(), 1u);
        EXPECT_FALSE(ExclusiveAccess::try_take(counter));
    }
    // Leaving the scope destroys the moved-to token, which must give its share back.
    EXPECT_EQ(counter.shared_count(), 0u);
    {
        auto exclusive = ExclusiveAccess::try_take(counter);
        ASSERT_TRUE(exclusive);
        EXPECT_FALSE(SharedAccess::try_take(counter));
        EXPECT_FALSE(ExclusiveAccess::try_take(counter));
    }
    // The exclusive token's destructor has cleared the flag, so a new exclusive take succeeds.
    EXPECT_FALSE(counter.held_exclusively());
    EXPECT_TRUE(ExclusiveAccess::try_take(counter));
}

TEST(AccessCounter, RefusalTextsAreTheFixedOnes) {
    EXPECT_STREQ(kAlreadyBorrowedText, "Already borrowed");
    EXPECT_STREQ(kAlreadyMutablyBorrowedText, "Already mutably borrowed");
}

// Threads that take access in a loop never see an exclusive holder together with anyone else.
TEST(AccessCounter, ExclusiveAccessIsNeverShared) {
    AccessCounter counter;
    std::atomic<int> inside_shared{0};
    std::atomic<int> inside_exclusive{0};
    std::atomic<bool> overlap{false};
    auto worker = [&](bool exclusive) {
        for (int round = 0; round < 20000; ++round) {
            if (exclusive) {
                if (auto token = ExclusiveAccess::try_take(counter)) {
                    // fetch_add returns the old value, so a nonzero result means a second
                    // exclusive holder was already inside.
                    if (inside_exclusive.fetch_add(1) != 0 || inside_shared.load() != 0) overlap = true;
                    inside_exclusive.fetch_sub(1);
                }
            } else if (auto token = SharedAccess::try_take(counter)) {
                // The share is counted before the exclusive count is read, so an exclusive thread
                // checking in between still sees it.
                inside_shared.fetch_add(1);
                if (inside_exclusive.load() != 0) overlap = true;
                inside_shared.fetch_sub(1);
            }
        }
    };
    std::vector<std::thread> threads;
    // Threads 0 and 2 take exclusive access, threads 1 and 3 shared access.
    for (int i = 0; i < 4; ++i) threads.emplace_back(worker, i % 2 == 0);
    for (auto &thread : threads) thread.join();
    EXPECT_FALSE(overlap);
    // Every token is destroyed once its thread is joined, so the counter must be free again.
    EXPECT_EQ(counter.shared_count(), 0u);
    EXPECT_FALSE(counter.held_exclusively());
}

}  // namespace
}  // namespace tarnix::binding
