#include "core/ports.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "core/text/text.h"

namespace perdurix {

namespace {

// The lock is held while a line is written, so that a channel being replaced is never written
// to afterwards.
std::mutex diagnosticsMutex;
IDiagnostics* diagnosticsChannel = nullptr;

class TSystemClock final : public IClock {
  public:
    TSteadyTime Now() override { return std::chrono::steady_clock::now(); }
    TWallTime WallNow() override { return std::chrono::system_clock::now(); }
    bool WaitUntil(std::unique_lock<std::mutex>& lock,
                   std::condition_variable& wake,
                   std::optional<TSteadyTime> deadline,
                   const std::function<bool()>& ready) override {
        if (!deadline) {
            wake.wait(lock, ready);
            return true;
        }
        return wake.wait_until(lock, *deadline, ready);
    }
};

}  // namespace

IClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

IDiagnostics* SetDiagnostics(IDiagnostics* channel) {
    const std::lock_guard lock(diagnosticsMutex);
    return std::exchange(diagnosticsChannel, channel);
}

void Diagnose(const std::string& text) noexcept {
    try {
        const std::lock_guard lock(diagnosticsMutex);
        if (diagnosticsChannel != nullptr) {
            diagnosticsChannel->Write(text);
        }
    } catch (...) {
        // A line that cannot be written is lost; what the program does goes on.
    }
}

std::string TemporaryNameFor(const std::string& path, uint64_t process, uint64_t tick, uint64_t n) {
    return path + "." + std::to_string(process) + "." + std::to_string(tick) + "." + std::to_string(n) +
           ".tmp";
}

bool IsTemporaryNameFor(std::string_view candidate, std::string_view path) {
    if (candidate.size() <= path.size() || FoldAscii(candidate.substr(0, path.size())) != FoldAscii(path)) {
        return false;
    }
    std::string_view rest = candidate.substr(path.size());
    // Three numbers, each after a dot, then ".tmp".
    for (int number = 0; number < 3; ++number) {
        if (rest.size() < 2 || rest[0] != '.' || !std::isdigit(static_cast<unsigned char>(rest[1]))) {
            return false;
        }
        rest.remove_prefix(1);
        while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
            rest.remove_prefix(1);
        }
    }
    return FoldAscii(rest) == ".tmp";
}

}  // namespace perdurix
