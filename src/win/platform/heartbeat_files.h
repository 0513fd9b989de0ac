// The health rules' heartbeat: how long ago a file, or the newest file of a folder, was written.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/health/health_ports.h"

namespace perdurix::win {

// The age of the file's last write, or of the newest last write among the files directly in the
// folder (FindFirstFileExW with FindExInfoBasic: the times come with the listing, no file is
// opened); none when the path is missing, or the folder holds no file. A write time ahead of the
// clock counts as now.
std::optional<std::chrono::seconds> HeartbeatAge(const std::string& path);

class TWinHeartbeatFiles : public IHeartbeatFiles {
  public:
    std::optional<std::chrono::seconds> HeartbeatAge(const std::string& path) override {
        return win::HeartbeatAge(path);
    }
};

}  // namespace perdurix::win
