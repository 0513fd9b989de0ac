// Stand-ins for the ports: an in-memory file system and INI store, a Latin-1 "ANSI code page",
// a scripted environment, recorded prompts and a recording main view.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/engine/launcher.h"
#include "core/engine/windows.h"
#include "core/ports.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix::testing {

class FakeFiles : public IFileStore {
  public:
    std::map<std::string, std::string> Files;
    std::set<std::string> Unreadable;
    std::set<std::string> Unwritable;
    int Writes = 0;
    // When set, each Remove appends "remove <path>" here (to order it among the view's events).
    std::vector<std::string>* Journal = nullptr;

    bool Exists(const std::string& path) override { return Files.count(path) > 0; }
    std::string ReadAll(const std::string& path) override;
    void ReplaceWhole(const std::string& path, std::string_view bytes) override;
    void Remove(const std::string& path) override;
};

// Windows-1252's little sister: Latin-1, so that code-page limits can be tested natively.
class Latin1CodePage : public ICodePage {
  public:
    std::string ToUtf8(std::string_view ansi) override;
    std::optional<std::string> FromUtf8(std::string_view utf8) override;
};

class FakeProfile : public IProfile {
  public:
    // file -> key -> value (one section is all the program uses; it is checked).
    std::map<std::string, std::map<std::string, std::string>> Values;
    std::set<std::string> Unwritable;
    std::vector<std::string> WriteLog;  // "key=value"

    std::string ReadString(const std::string& file,
                           const std::string& section,
                           const std::string& key,
                           const std::string& fallback) override;
    void WriteString(const std::string& file,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value) override;
};

class FakeEnvironment : public IEnvironment {
  public:
    std::set<std::string> WritableFolders;
    std::string AppData = "C:\\users\\me\\AppData\\Roaming";
    std::string Separator = ",";
    std::vector<std::string> CreatedFolders;
    bool Administrator = true;
    std::vector<int> Pauses;  // each pause, in milliseconds
    // Runs at each pause, as time passing would (another program letting go of a file).
    std::function<void()> OnPause;

    bool IsFolderWritable(const std::string& folder) override { return WritableFolders.count(folder) > 0; }
    std::string RoamingAppData() override { return AppData; }
    void CreateFolder(const std::string& path) override { CreatedFolders.push_back(path); }
    std::string ListSeparator() override { return Separator; }
    // ASCII letters ignoring case, then byte order: enough of a locale's order for the tests.
    int CompareText(const std::string& first, const std::string& second) override;
    bool IsUserAnAdmin() override { return Administrator; }
    void Pause(int milliseconds) override {
        Pauses.push_back(milliseconds);
        if (OnPause) {
            OnPause();
        }
    }
};

// Answers each file dialog with the next scripted answer (nothing: cancelled) and keeps what
// it was asked with.
class FakeFileDialogs : public IFileDialogs {
  public:
    struct Asked {
        bool Save;
        TFileDialogOptions Options;
    };
    std::vector<Asked> Asks;
    std::vector<std::optional<std::string>> Answers;
    // Runs when a dialog shows, before it is answered (what the user sees at that moment).
    std::function<void()> OnShow;

    std::optional<std::string> OpenFile(const TFileDialogOptions& options) override {
        return Ask(false, options);
    }
    std::optional<std::string> SaveFile(const TFileDialogOptions& options) override {
        return Ask(true, options);
    }

  private:
    std::optional<std::string> Ask(bool save, const TFileDialogOptions& options);
};

class FakePrompts : public IPrompts {
  public:
    struct Shown {
        std::string Text, Caption;
        MessageKind Kind;
    };
    std::vector<Shown> Messages;
    std::vector<std::string> Questions;
    bool Answer = true;
    int Beeps = 0;

    void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override {
        Messages.push_back({text, caption, kind});
    }
    bool AskYesNo(const std::string& text, const std::string&) override {
        Questions.push_back(text);
        return Answer;
    }
    void Beep() override { ++Beeps; }
};

// Processes by ID: name, path (empty: unreadable) and owner. Counts what the list asked for.
class FakeProcessSystem : public IProcessSystem {
  public:
    struct Process {
        uint32_t ID;
        std::string Name;
        std::string Path;
        TAccount Owner;
    };
    std::vector<Process> Processes;
    bool NoSnapshot = false;
    bool SnapshotFails = false;     // the snapshot raises ESystemError
    std::set<uint32_t> OwnerFails;  // the token's user record cannot be read
    int Enumerations = 0;
    int PathQueries = 0;
    int OwnerQueries = 0;

    void Run(uint32_t id, std::string name, std::string path = {}) {
        Processes.push_back({id, std::move(name), std::move(path), {}});
    }
    void EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) override;
    std::string ExecutablePath(uint32_t id) override;
    TAccount Owner(uint32_t id) override;
};

class FakeServices : public IServiceManager {
  public:
    std::vector<std::string> Running;
    bool Reachable = true;
    int Calls = 0;

    bool ServiceGetList(const std::string& machine,
                        uint32_t type,
                        uint32_t state,
                        std::vector<std::string>& lines) override;
};

class FakeWindows : public IWindowSystem {
  public:
    std::vector<TCalisanProgram> Windows;
    std::set<int32_t> Hung;
    std::set<int32_t> Destroyed;
    int Enumerations = 0;

    void EnumerateWindows(std::vector<TCalisanProgram>& RunningWindows) override {
        ++Enumerations;
        RunningWindows = Windows;
    }
    bool WindowExists(int32_t handle) override { return Destroyed.count(handle) == 0; }
    bool IsWindowResponding(int32_t handle) override { return Hung.count(handle) == 0; }
};

// Every shell request, in order, as one readable line:
//   "main|net|start \"Spooler\"|-|normal"  (owner, file, parameters, directory or "-", show)
class FakeShell : public IShellRunner {
  public:
    std::vector<std::string> Requests;
    std::vector<std::string>* Journal = nullptr;  // when set, requests are also appended here
    bool Throws = false;

    void Open(bool ownedByMainWindow,
              const std::string& file,
              const std::string& parameters,
              const std::optional<std::string>& directory,
              TShowMode show) override;
};

class FakeView : public IMainView {
  public:
    std::map<TMenuOption, bool> Checked;
    bool PeriodRowVisible = true;  // as designed
    bool Timer1Enabled = false;
    std::string Caption = "Check Now";
    std::string Status;
    std::vector<std::string> Statuses;  // every status text shown, in order
    std::string Period = "60";          // as designed
    int CheckNowClicks = 0;
    bool InTray = false;
    std::string TrayHint;
    std::vector<std::string> Opened;
    std::vector<std::string> Events;  // "processmessages", "delay <ms>", "newinstance", "end"
    std::vector<bool> Cursor;         // each busy-cursor change
    int Selected = -1;
    bool Ending = false;
    std::vector<FakePrompts::Shown> LaterMessages;  // ShowMessageLater, in order
    // Runs inside ProcessMessages and DelayWithMessages, as window events would.
    std::function<void()> OnEvents;
    // What clicking "Check Now" runs, as the real button runs BitBtn1Click; nothing when unset.
    std::function<void()> OnCheckNow;

    void ShowOptionChecked(TMenuOption option, bool checked) override { Checked[option] = checked; }
    void ShowPeriodRow(bool visible) override { PeriodRowVisible = visible; }
    void SetTimer1Enabled(bool enabled) override { Timer1Enabled = enabled; }
    void ShowCheckCaption(const std::string& caption) override { Caption = caption; }
    void ShowStatusText(const std::string& text) override {
        Status = text;
        Statuses.push_back(text);
    }
    std::string PeriodText() override { return Period; }
    void ShowPeriodText(const std::string& text) override { Period = text; }
    void ClickCheckNow() override {
        ++CheckNowClicks;
        if (OnCheckNow) {
            OnCheckNow();
        }
    }
    void HideToTray(const std::string& hint) override {
        InTray = true;
        TrayHint = hint;
    }
    void RestoreFromTray() override { InTray = false; }
    void ProcessMessages() override {
        Events.push_back("processmessages");
        RunEvents();
    }
    void DelayWithMessages(int ms) override {
        Events.push_back("delay " + std::to_string(ms));
        RunEvents();
    }
    void SetBusyCursor(bool busy) override { Cursor.push_back(busy); }
    bool ApplicationEnding() override { return Ending; }
    int SelectedRow() override { return Selected; }
    void RunEvents() {
        if (OnEvents) {
            auto events = std::move(OnEvents);  // once; a handler may set the next one
            OnEvents = nullptr;
            events();
        }
    }
    void OpenWebPage(const std::string& address) override { Opened.push_back(address); }
    void StartNewInstance() override { Events.push_back("newinstance"); }
    void ShowMessageLater(const std::string& text, const std::string& caption, MessageKind kind) override {
        LaterMessages.push_back({text, caption, kind});
    }
    void EndApplication() override { Events.push_back("end"); }
};

// A controller wired to the stand-ins, in a writable program folder, started as the window
// starts it. Tests set up files, settings and folders before calling Start.
struct ControllerRig {
    static constexpr const char* kExecutable = "C:\\Tools\\Perdurix\\perdurix.exe";
    static constexpr const char* kProgramFolder = "C:\\Tools\\Perdurix";
    static constexpr const char* kWebHost = "www.example.com";

    FakeFiles Files;
    Latin1CodePage CodePage;
    FakeProfile Profile;
    FakeEnvironment Environment;
    FakePrompts Prompts;
    FakeProcessSystem Processes;
    FakeServices Services;
    FakeWindows Windows;
    FakeShell Shell;
    FakeFileDialogs Dialogs;
    FakeView View;
    TMainController Controller{
        TPorts{Files, CodePage, Profile, Environment, Prompts, Processes, Services, Windows, Shell, Dialogs},
        View, kWebHost};

    ControllerRig();

    static TAppIdentity Identity() { return MakeIdentity("TANWICK", "Perdurix", 0x00030004); }
    static std::string SettingsPath() { return std::string(kProgramFolder) + "\\settings.ini"; }
    static std::string ListPath() { return std::string(kProgramFolder) + "\\list.csv"; }

    // A stored value in the program folder's settings file.
    void Store(const std::string& key, const std::string& value) {
        Profile.Values[SettingsPath()][key] = value;
    }
    void Start(const TAppIdentity& identity = Identity()) { Controller.FormCreate(identity, kExecutable); }
    // Makes "Check Now" run the controller's BitBtn1Click, as the real button does.
    void ConnectCheckNow() {
        View.OnCheckNow = [this] { Controller.BitBtn1Click(); };
    }
};

}  // namespace perdurix::testing
