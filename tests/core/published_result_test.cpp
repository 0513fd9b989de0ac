// The hand-over of a worker's result: nothing before it is published, the whole result after,
// and only one publication.
#include "core/online/published_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace perdurix {
namespace {

struct TBigResult {
    std::string Text;
    std::vector<int> Numbers;
};

TBigResult MakeBig(int seed) {
    TBigResult result{"result " + std::to_string(seed), std::vector<int>(20000)};
    std::iota(result.Numbers.begin(), result.Numbers.end(), seed);
    return result;
}

bool IsWhole(const TBigResult& result, int seed) {
    if (result.Text != "result " + std::to_string(seed) || result.Numbers.size() != 20000) {
        return false;
    }
    for (size_t i = 0; i < result.Numbers.size(); ++i) {
        if (result.Numbers[i] != seed + static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

TEST(PublishedResult, NothingIsReadableBeforeThePublicationAndTheValueAfterIt) {
    TPublishedResult<std::string> result;
    EXPECT_FALSE(result.IsPublished());
    EXPECT_EQ(result.Get(), nullptr);
    result.Publish("found 3.5");
    EXPECT_TRUE(result.IsPublished());
    ASSERT_NE(result.Get(), nullptr);
    EXPECT_EQ(*result.Get(), "found 3.5");
}

TEST(PublishedResult, ASecondPublicationIsRefusedAndChangesNothing) {
    TPublishedResult<std::string> result;
    result.Publish("first");
    const std::string* read = result.Get();
    EXPECT_THROW(result.Publish("second"), std::logic_error);
    EXPECT_EQ(result.Get(), read) << "a reader's result stays where it was";
    EXPECT_EQ(*result.Get(), "first");
}

TEST(PublishedResult, OfPublicationsRacingOnThreadsExactlyOneCountsWhole) {
    for (int round = 0; round < 20; ++round) {
        TPublishedResult<TBigResult> result;
        std::atomic<int> refused{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int seed = 1; seed <= 4; ++seed) {
            workers.emplace_back([&, seed] {
                TBigResult mine = MakeBig(seed);
                while (!go.load()) {
                }
                try {
                    result.Publish(std::move(mine));
                } catch (const std::logic_error&) {
                    ++refused;
                }
            });
        }
        go = true;
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(refused.load(), 3);
        ASSERT_NE(result.Get(), nullptr);
        const TBigResult& published = *result.Get();
        const int seed = published.Numbers.empty() ? 0 : published.Numbers.front();
        EXPECT_TRUE(IsWhole(published, seed)) << "round " << round;
    }
}

// The reader polls, as the main window's timer does, while the worker builds and publishes.
TEST(PublishedResult, AReaderOnAnotherThreadSeesTheWholeResultOnceItIsThere) {
    for (int round = 0; round < 20; ++round) {
        TPublishedResult<TBigResult> result;
        bool whole = false;
        std::thread reader([&] {
            const TBigResult* seen = nullptr;
            while ((seen = result.Get()) == nullptr) {
                std::this_thread::yield();
            }
            whole = IsWhole(*seen, round);
        });
        std::thread worker([&] { result.Publish(MakeBig(round)); });
        worker.join();
        reader.join();
        EXPECT_TRUE(whole) << "round " << round;
    }
}

// A value that could not be handed over leaves nothing published, and the worker may try again.
TEST(PublishedResult, AFailedPublicationLeavesItOpen) {
    struct TFragile {
        bool Fail;
        explicit TFragile(bool fail) : Fail(fail) {}
        // Throwing is what this value is for.
        TFragile(TFragile&& other) : Fail(other.Fail) {  // NOLINT(performance-noexcept-move-constructor)
            if (Fail) {
                throw std::runtime_error("out of memory");
            }
        }
    };
    TPublishedResult<TFragile> result;
    EXPECT_THROW(result.Publish(TFragile(true)), std::runtime_error);
    EXPECT_FALSE(result.IsPublished());
    EXPECT_EQ(result.Get(), nullptr);
    result.Publish(TFragile(false));
    EXPECT_TRUE(result.IsPublished());
}

}  // namespace
}  // namespace perdurix
