// Stand-ins for the message boxes and the shell that record what the program asked of them,
// for the tests that create the program's windows in-process.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/app/start_with_windows.h"
#include "core/engine/engine_ports.h"
#include "core/ports.h"
#include "core/sysinfo/system_error.h"
#include "win/platform/shell.h"

namespace perdurix::win::testing {

class RecordingPrompts : public IPrompts {
  public:
    struct Shown {
        std::string Text, Caption;
        MessageKind Kind;
    };
    std::vector<Shown> Messages;
    std::vector<std::pair<std::string, std::string>> Questions;
    bool Answer = false;
    int Beeps = 0;

    void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override {
        Messages.push_back({text, caption, kind});
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        Questions.emplace_back(text, caption);
        return Answer;
    }
    void Beep() override { ++Beeps; }
};

class RecordingShell : public IShell {
  public:
    struct Call {
        HWND Owner;
        std::wstring Verb, File, Parameters, Directory;
        int Show;
    };
    std::vector<Call> Calls;
    // Runs at each call, at the moment the program would start something.
    std::function<void()> OnExecute;

    void Execute(HWND owner,
                 const std::wstring& verb,
                 const std::wstring& file,
                 const std::wstring& parameters,
                 const std::wstring& directory,
                 int showCommand) override {
        Calls.push_back({owner, verb, file, parameters, directory, showCommand});
        if (OnExecute) {
            OnExecute();
        }
    }
};

// A file in the system folder (System32) or the Windows folder, as the system names them: where
// Windows' own programs are started from.
inline std::wstring InSystemFolder(const std::wstring& file) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + file;
}
inline std::wstring InWindowsFolder(const std::wstring& file) {
    wchar_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + file;
}

// Answers each file dialog with the next scripted answer (none left: cancelled) and keeps the
// options it was asked with. OnShow runs while the dialog would show (the program waits then).
class ScriptedFileDialogs : public IFileDialogs {
  public:
    std::vector<std::pair<bool, TFileDialogOptions>> Asks;  // save?, options
    std::vector<std::optional<std::string>> Answers;
    std::function<void()> OnShow;

    std::optional<std::string> OpenFile(const TFileDialogOptions& options) override {
        return Ask(false, options);
    }
    std::optional<std::string> SaveFile(const TFileDialogOptions& options) override {
        return Ask(true, options);
    }

  private:
    std::optional<std::string> Ask(bool save, const TFileDialogOptions& options) {
        Asks.emplace_back(save, options);
        if (OnShow) {
            OnShow();
        }
        if (Answers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
};

// The Run key in memory, so that the windows' tests neither change nor meet the prefix's own
// (which tests running side by side share). A write fails with WriteFailure when it is set.
class MemoryRunKey : public IRunKey {
  public:
    std::map<std::string, std::string> Values;
    std::optional<std::string> WriteFailure;

    std::optional<std::string> Read(const std::string& name) override {
        const auto found = Values.find(name);
        return found != Values.end() ? std::optional(found->second) : std::nullopt;
    }
    void Write(const std::string& name, const std::string& text) override {
        if (WriteFailure) {
            throw ESystemError(ERROR_ACCESS_DENIED, *WriteFailure);
        }
        Values[name] = text;
    }
    void Remove(const std::string& name) override { Values.erase(name); }
};

// Records the starts the watch thread asks for (on its own thread) instead of starting anything.
class RecordingStarter : public IProgramStarter {
  public:
    struct Call {
        std::string File, Parameters;
        std::optional<std::string> Directory;
        TShowMode Show;
        std::optional<TSystemTool> Tool;  // one of Windows' own tools, named by the program
    };

    TStartResult Start(const std::string& file,
                       const std::string& parameters,
                       const std::optional<std::string>& directory,
                       TShowMode show) override {
        const std::lock_guard lock(FMutex);
        FCalls.push_back({file, parameters, directory, show, std::nullopt});
        return {};
    }
    TStartResult StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) override {
        const std::lock_guard lock(FMutex);
        FCalls.push_back({"", parameters, std::nullopt, show, tool});
        return {};
    }
    // Only what exists counts: nothing is found by name.
    bool FindsByName(const std::string&) override { return false; }
    std::vector<Call> Calls() const {
        const std::lock_guard lock(FMutex);
        return FCalls;
    }

  private:
    mutable std::mutex FMutex;
    std::vector<Call> FCalls;
};

}  // namespace perdurix::win::testing
