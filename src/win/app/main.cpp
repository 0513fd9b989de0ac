// Program entry: the named mutex, the common controls, the main window and the message loop,
// or, when another instance works on the same data folder, a hand-over to that one; or, with
// "/guard", the guardian of "Keep Perdurix Running" and nothing else.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/app/guardian.h"
#include "core/app/identity.h"
#include "core/online/web_host.h"
#include "win/app/app_form.h"
#include "win/app/event_log_command.h"
#include "win/app/guardian.h"
#include "win/app/instance_commands.h"
#include "win/app/single_instance.h"
#include "win/engine/process_waits.h"
#include "win/engine/program_starter.h"
#include "win/engine/window_list.h"
#include "win/online/checker.h"
#include "win/platform/code_page.h"
#include "win/platform/diagnostics.h"
#include "win/platform/environment.h"
#include "win/platform/event_log.h"
#include "win/platform/file_dialogs.h"
#include "win/platform/file_store.h"
#include "win/platform/folder_watch.h"
#include "win/platform/graceful_close.h"
#include "win/platform/handle.h"
#include "win/platform/heartbeat_files.h"
#include "win/platform/http_getter.h"
#include "win/platform/http_poster.h"
#include "win/platform/metrics_file.h"
#include "win/platform/policy_store.h"
#include "win/platform/processes.h"
#include "win/platform/profile.h"
#include "win/platform/run_key.h"
#include "win/platform/services.h"
#include "win/platform/shell.h"
#include "win/platform/shell_runner.h"
#include "win/platform/strings.h"
#include "win/platform/tcp_ports.h"
#include "win/platform/threads.h"
#include "win/platform/version_info.h"
#include "win/ui/message_loop.h"
#include "win/ui/prompts.h"
#include "win/ui/ui_dispatcher.h"

namespace {

// What the window does with a command from a later start: "/check", "/pause MINUTES", "/resume"
// and "/exit", unless a policy refuses it. The action runs after the answer, so that a box it may
// bring never keeps the sender waiting.
perdurix::TCommandAnswer ActOnInstanceCommand(perdurix::win::TAppForm& form,
                                              perdurix::IUiDispatcher& ui,
                                              const perdurix::TInstanceCommand& command) {
    using namespace perdurix;
    if (PolicyAnswer(command, win::ReadSystemPolicies()) == TCommandAnswer::Refused) {
        return TCommandAnswer::Refused;
    }
    switch (command.Kind) {
        case TInstanceCommandKind::Check:
            ui.Post([&form] { form.Controller().OnCheckNow(); });
            return TCommandAnswer::Taken;
        case TInstanceCommandKind::Exit:
            ui.Post([&form] { form.EndApplication(); });
            return TCommandAnswer::Taken;
        case TInstanceCommandKind::Pause:
            ui.Post([&form, minutes = command.PauseMinutes] {
                form.Controller().PauseWatching(std::chrono::minutes(minutes));
            });
            return TCommandAnswer::Taken;
        case TInstanceCommandKind::Resume:
            ui.Post([&form] { form.Controller().ResumeWatching(); });
            return TCommandAnswer::Taken;
    }
    return TCommandAnswer::Refused;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    using namespace perdurix;
    using namespace perdurix::win;

    // For the whole life of the process: the watch thread may still write while it ends.
    static TWinDiagnostics diagnostics;
    SetDiagnostics(&diagnostics);
    const std::vector<std::string> arguments = ProgramArguments();
    // The guardian of "Keep Perdurix Running": no window, no COM, no lock, no settings.
    if (const std::optional<TGuardCommand> guard = ParseGuardCommand(arguments)) {
        return RunGuardian(*guard, ExecutablePath());
    }
    // A start that carries a command for the running instance hands it over and ends: it opens
    // no window and never becomes the instance, so it claims no mutex either.
    const TCommandLine commandLine = ParseCommandLine(arguments);
    if (std::holds_alternative<TBadCommand>(commandLine)) {
        return kBadCommand;
    }
    if (const TInstanceCommand* command = std::get_if<TInstanceCommand>(&commandLine)) {
        TWinEnvironment environment;
        return RunCommandStart(*command, ExecutablePath(), environment);
    }

    // The UI thread opens the shell and the file dialogs: COM for all of its life, first.
    NameThisThread(L"Perdurix UI");
    const TComApartment apartment;
    // Registering the event source (or removing it) is all such a start does.
    if (const auto exitCode = RunEventLogCommand(arguments.empty() ? std::string() : arguments.front(),
                                                 Widen(ExecutablePath()))) {
        return *exitCode;
    }

    // Held for as long as the program runs; others may look for it. Whether a second instance
    // runs is decided per data folder, by the window's start-up.
    const TKernelHandle programMutex(CreateMutexW(nullptr, FALSE, Widen(kMutexName).c_str()));

    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);

    TWinFileStore files;
    TWinCodePage codePage;
    TWinProfile profile;
    TWinEnvironment environment;
    TWinPrompts prompts;
    TWinShell shell;
    TWinProcessSystem processes;
    TWinServiceManager services;
    TWinWindowSystem windows;
    TWinShellRunner shellRunner(shell);
    TWinFileDialogs fileDialogs;
    TWinProgramStarter starter;
    TWinProcessWaits waits;
    TWinServiceWaits serviceWaits;
    TWinUiDispatcher ui;
    TWinFolderWatch listFolder;
    TWinRunKey runKey;
    TWinThreadHost threadHost;  // the watch thread's COM and name
    TWinListeningPorts listeningPorts;
    TWinHeartbeatFiles heartbeatFiles;
    TWinAddressProbe addressProbe;
    TWinGracefulClose gracefulClose;
    // Queues what it is told: its thread writes, and the destructor writes what is left.
    TWinEventLog eventLog;
    TMetricsFileMaker metricsFiles = [&files](const std::string& folder) -> std::unique_ptr<IMetricsFile> {
        return std::make_unique<TWinMetricsFile>(files, folder);
    };
    const std::string executable = ExecutablePath();

    // The update check reports the locale the program started with, whatever its worker's is.
    const LCID startupLocale = GetThreadLocale();
    const TWebHost webHost = ParseWebHost(PERDURIX_WEB_HOST);
    TOnlineContext online{[startupLocale] { return MakeWinUpdateServices(startupLocale); },
                          std::make_shared<TWinFormPoster>(), nullptr, webHost.Origin};

    // "Keep Perdurix Running": the guardian is started from this same program file.
    TGuardianPort guardian(executable);

    const std::string firstArgument = arguments.empty() ? std::string() : arguments.front();
    TPorts ports{files,    codePage,   profile,     environment,   prompts,     processes,
                 services, windows,    shellRunner, fileDialogs,   starter,     waits,
                 ui,       listFolder, runKey,      &serviceWaits, &threadHost, &guardian};
    ports.Health = THealthSystem{&listeningPorts, &heartbeatFiles, &addressProbe, &gracefulClose, {}};
    ports.EventLog = &eventLog;
    ports.MetricsFiles = metricsFiles;
    ports.Policies = [] { return ReadSystemPolicies(); };
    TAppForm form(TAppFormContext{ports, ui, shell, executable, executable, firstArgument, webHost.Name,
                                  std::move(online), &guardian});
    // Started again by the guardian ("/auto /restarted ..."): the start-up tells of it.
    form.Controller().SetRestartFacts(ParseRestartFacts(arguments));
    form.SetInstanceCommandHandler(
        [&form, &ui](const TInstanceCommand& command) { return ActOnInstanceCommand(form, ui, command); });
    if (!form.Create() || !form.Start()) {
        if (form.DataFolderInUse()) {
            // Another instance watches this data folder's list: the user meets that one instead,
            // and a guardian that started this one starts it no more.
            TellGuardianDeliberateEnd(form.DataFolderKey(), TDeliberateEnd::FolderTaken);
            // A start with "/auto" (from the Startup folder) leaves it where it is.
            if (firstArgument != "/auto") {
                // When none answers (it is still starting, or already ending), this start ends
                // all the same: the folder is that instance's.
                (void)ShowRunningInstance(form.DataFolderKey());
            }
            return 0;
        }
        return 1;
    }
    prompts.SetOwner(form.Handle());
    shellRunner.SetOwner(form.Handle());
    fileDialogs.SetOwner(form.Handle());
    form.Show(showCommand);

    const int exitCode = RunMessageLoop([&form](MSG& message) { return form.PreTranslateMessage(message); });
    // Exit ends the program within a second, whatever the watch thread is doing: if it has
    // not stopped by then, the process ends without waiting for it (nothing is saved at exit).
    if (!form.Controller().StopWatching(std::chrono::milliseconds(1000))) {
        ExitProcess(static_cast<UINT>(exitCode));
    }
    return exitCode;
}
