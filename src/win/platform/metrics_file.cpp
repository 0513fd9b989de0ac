#include "win/platform/metrics_file.h"

#include <exception>
#include <utility>

#include "win/platform/threads.h"

namespace perdurix::win {

namespace {

std::string FileIn(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') {
        return folder + kMetricsFileName;
    }
    return folder + "\\" + kMetricsFileName;
}

}  // namespace

TWinMetricsFile::TWinMetricsFile(IFileStore& files, const std::string& folder)
    : FFiles(files), FPath(FileIn(folder)), FThread([this] { Run(); }) {}

TWinMetricsFile::~TWinMetricsFile() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TWinMetricsFile::Publish(std::string text) {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FWaiting = std::move(text);
    }
    FWake.notify_one();
}

void TWinMetricsFile::Run() {
    NameThisThread(L"Perdurix metrics");
    bool first = true;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || FWaiting.has_value(); });
        if (!FWaiting) {
            return;  // stopping, and the newest text written
        }
        const std::string text = std::move(*FWaiting);
        FWaiting.reset();
        lock.unlock();
        if (std::exchange(first, false)) {
            FFiles.RemoveLeftoverTemporaries(FPath);
        }
        try {
            FFiles.ReplaceWhole(FPath, text);
        } catch (const std::exception& error) {
            Diagnose("The metrics file " + FPath + " was not written: " + error.what());
        }
        lock.lock();
    }
}

}  // namespace perdurix::win
