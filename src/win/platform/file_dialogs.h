// The system's file-open and file-save dialogs, owned by the program's active window.
#pragma once

#include <windows.h>

#include "core/ports.h"

namespace perdurix::win {

class TWinFileDialogs : public IFileDialogs {
  public:
    // The window that owns the dialogs when none of ours is active.
    void SetOwner(HWND owner) { FOwner = owner; }

    [[nodiscard]] std::optional<std::string> OpenFile(const TFileDialogOptions& options) override;
    [[nodiscard]] std::optional<std::string> SaveFile(const TFileDialogOptions& options) override;

  private:
    std::optional<std::string> Show(const TFileDialogOptions& options, bool save);
    // One dialog; `error` is the dialog's error code when it could not be shown, else 0.
    std::optional<std::string> ShowOnce(const TFileDialogOptions& options, bool save, DWORD& error);

    HWND FOwner = nullptr;
};

}  // namespace perdurix::win
