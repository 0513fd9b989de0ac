// Stand-ins for the message boxes and the shell that record what the program asked of them,
// for the tests that create the program's windows in-process.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ports.h"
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

}  // namespace perdurix::win::testing
