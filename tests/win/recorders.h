// Stand-ins for the message boxes and the shell that record what the program asked of them,
// for the tests that create the program's windows in-process.
#pragma once

#include <windows.h>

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

    void Execute(HWND owner,
                 const std::wstring& verb,
                 const std::wstring& file,
                 const std::wstring& parameters,
                 const std::wstring& directory,
                 int showCommand) override {
        Calls.push_back({owner, verb, file, parameters, directory, showCommand});
    }
};

}  // namespace perdurix::win::testing
