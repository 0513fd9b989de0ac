// The metrics file that Prometheus' textfile collectors read: perdurix.prom in a folder chosen
// for them, replaced whole each time, so that a collector never reads half a file.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/fleet/metrics.h"
#include "core/ports.h"

namespace perdurix::win {

// Writes on a thread of its own: the text goes to a temporary name beside the file (one that
// does not end in ".prom", so a collector never picks it up) and is renamed over it
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING). The newest text wins over one still waiting.
// Temporaries an interrupted run left are removed at the first write. The destructor writes
// the text still waiting and returns.
class TWinMetricsFile : public IMetricsFile {
  public:
    // `files` must outlive this object.
    TWinMetricsFile(IFileStore& files, const std::string& folder);
    ~TWinMetricsFile() override;
    TWinMetricsFile(const TWinMetricsFile&) = delete;
    TWinMetricsFile& operator=(const TWinMetricsFile&) = delete;

    void Publish(std::string text) override;
    const std::string& Path() const { return FPath; }

  private:
    void Run();

    IFileStore& FFiles;
    const std::string FPath;
    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<std::string> FWaiting;
    bool FStopping = false;
    std::thread FThread;  // last: it starts once the state above is there
};

}  // namespace perdurix::win
