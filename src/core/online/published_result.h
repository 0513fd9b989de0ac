// The hand-over of a worker's result to the thread that waits for it.
#pragma once

#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

namespace perdurix {

// A result that a worker publishes once, when its job is done, and that any thread may read
// from then on. Before it is published there is nothing to read (Get gives null); once it is,
// it never changes again. So the reader needs no lock, and cannot see half a result: the
// worker builds the whole value first and publishes it in one step (release), and Get sees it
// only after that step (acquire).
template <typename T>
class TPublishedResult {
  public:
    TPublishedResult() = default;
    // Shared by address between the worker and its readers: never copied or moved.
    TPublishedResult(const TPublishedResult&) = delete;
    TPublishedResult& operator=(const TPublishedResult&) = delete;

    // The worker, once. A second publication (from any thread) is a fault of the caller's: it
    // throws std::logic_error and leaves the published value as it was.
    void Publish(T value) {
        int expected = kEmpty;
        if (!FState.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
            throw std::logic_error("A result is published only once");
        }
        try {
            FValue.emplace(std::move(value));
        } catch (...) {
            FState.store(kEmpty, std::memory_order_release);
            throw;
        }
        FState.store(kPublished, std::memory_order_release);
    }

    // Any thread: true once the result can be read.
    bool IsPublished() const { return FState.load(std::memory_order_acquire) == kPublished; }

    // Any thread: the result once it is published, null before.
    const T* Get() const { return IsPublished() ? &*FValue : nullptr; }

  private:
    static constexpr int kEmpty = 0;
    static constexpr int kWriting = 1;  // claimed by the one publication; not readable yet
    static constexpr int kPublished = 2;

    std::atomic<int> FState{kEmpty};
    std::optional<T> FValue;
};

}  // namespace perdurix
