#include "win/platform/file_dialogs.h"

#include <cderr.h>
#include <commdlg.h>

#include <stdexcept>
#include <vector>

#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// "Caption\0patterns\0...\0\0", as the dialog wants its filters.
std::wstring FilterText(const std::vector<TFileFilter>& filters) {
    std::wstring text;
    for (const TFileFilter& filter : filters) {
        text += Widen(filter.Caption);
        text += L'\0';
        text += Widen(filter.Patterns);
        text += L'\0';
    }
    text += L'\0';
    return text;
}

// The common dialogs' library, loaded the first time a file dialog opens and kept from then on. It
// brings the printing libraries with it (under Wine the whole printing system), which a program
// that sits in the tray for months need not hold for a dialog it may never open.
struct TCommonDialogs {
    using ShowFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);
    using ErrorFunction = DWORD(WINAPI*)();
    ShowFunction Open = nullptr;
    ShowFunction Save = nullptr;
    ErrorFunction Error = nullptr;
};

const TCommonDialogs& CommonDialogs() {
    static const TCommonDialogs dialogs = [] {
        TCommonDialogs loaded;
        HMODULE library = ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr) {
            throw std::runtime_error("The file dialog could not be shown (error " +
                                     std::to_string(::GetLastError()) + ").");
        }
        loaded.Open = reinterpret_cast<TCommonDialogs::ShowFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library, "GetOpenFileNameW")));
        loaded.Save = reinterpret_cast<TCommonDialogs::ShowFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library, "GetSaveFileNameW")));
        loaded.Error = reinterpret_cast<TCommonDialogs::ErrorFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library, "CommDlgExtendedError")));
        if (loaded.Open == nullptr || loaded.Save == nullptr || loaded.Error == nullptr) {
            throw std::runtime_error("The file dialog could not be shown (error " +
                                     std::to_string(ERROR_PROC_NOT_FOUND) + ").");
        }
        return loaded;
    }();
    return dialogs;
}

}  // namespace

std::optional<std::string> TWinFileDialogs::OpenFile(const TFileDialogOptions& options) {
    return Show(options, false);
}

std::optional<std::string> TWinFileDialogs::SaveFile(const TFileDialogOptions& options) {
    return Show(options, true);
}

std::optional<std::string> TWinFileDialogs::Show(const TFileDialogOptions& options, bool save) {
    DWORD error = 0;
    std::optional<std::string> chosen = ShowOnce(options, save, error);
    if (error == FNERR_INVALIDFILENAME && !options.FileName.empty()) {
        // A proposed name the dialog cannot take (a start text in quotes, with arguments) must not
        // keep the user from picking a file: the dialog opens without it.
        TFileDialogOptions plain = options;
        plain.FileName.clear();
        plain.InitialFolder.clear();
        chosen = ShowOnce(plain, save, error);
    }
    if (error != 0) {
        throw std::runtime_error("The file dialog could not be shown (error " + std::to_string(error) + ").");
    }
    return chosen;
}

std::optional<std::string> TWinFileDialogs::ShowOnce(const TFileDialogOptions& options,
                                                     bool save,
                                                     DWORD& error) {
    // Room for long paths; the dialog says when the chosen name does not fit.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring proposed = Widen(options.FileName);
    if (proposed.size() < file.size()) {
        std::copy(proposed.begin(), proposed.end(), file.begin());
    }
    const std::wstring filter = FilterText(options.Filters);
    const std::wstring folder = Widen(options.InitialFolder);
    const std::wstring extension = Widen(options.DefaultExtension);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    HWND active = GetActiveWindow();
    dialog.hwndOwner = active != nullptr ? active : FOwner;
    dialog.lpstrFilter = options.Filters.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The current folder stays where it is: relative start files and the select dialog's
    // file test depend on it.
    dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (save) {
        dialog.Flags |= OFN_OVERWRITEPROMPT;
    }
    const TCommonDialogs& library = CommonDialogs();
    const BOOL confirmed = save ? library.Save(&dialog) : library.Open(&dialog);
    error = confirmed ? 0 : library.Error();
    if (!confirmed) {
        return std::nullopt;
    }
    return Narrow(file.data());
}

}  // namespace perdurix::win
