// Folders and the user's locale: what the start-up needs to choose the data folder and the
// list file's delimiter.
#pragma once

#include <string>

#include "core/ports.h"

namespace perdurix::win {

// True when a new file "chk.tmp" can be created in `folder` (with or without a trailing
// backslash). The file is opened delete-on-close, so nothing is left behind; an existing
// "chk.tmp" counts as not writable and is not touched.
bool IsFolderWritable(const std::string& folder);

class TWinEnvironment : public IEnvironment {
  public:
    bool IsFolderWritable(const std::string& folder) override;
    std::string RoamingAppData() override;
    void CreateFolder(const std::string& path) override;
    std::string ListSeparator() override;
    int CompareText(const std::string& first, const std::string& second) override;
    std::string SortKey(const std::string& text) override;
    bool IsUserAnAdmin() override;
    void Pause(int milliseconds) override;
    std::string FormatLocalTime(std::chrono::system_clock::time_point time, TTimeFormat format) override;
    bool SamePath(const std::string& first, const std::string& second) override;
};

}  // namespace perdurix::win
