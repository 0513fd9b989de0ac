// watched_helper: a small windowed program for the watchdog's tests to watch, end and restart.
//
//   watched_helper [--title TEXT] [--record FILE] [anything else]
//   watched_helper [--record FILE] --exit-after MS
//   watched_helper [--record FILE] --crash-after MS
//   watched_helper --idle
//   watched_helper [--title TEXT] [--commit MB] [--leak MB_PER_SECOND] [--heartbeat FILE
//                  [--beat-for SECONDS]] [--save-on-close FILE] [--listen PORT [--listen-for SECONDS]]
//   watched_helper [--record FILE] --exit-code N
//
// It shows one top-level window with the title (default "Watched Helper"). With --record it
// appends one line to FILE when it starts: its current directory, a tab, and its whole command
// line, so a test can see how it was started. The command 4242 (WM_COMMAND, as the probe posts
// it) makes its window thread stop reading messages for good, so the system reports the window
// as hung; the process then only ends when it is killed. With --exit-after it records its start
// as well, shows no window and ends MS milliseconds later (0: at once): a program that cannot keep
// running. With --idle it shows no window and sleeps until it is ended: one of the many idle
// processes of a busy machine. With --crash-after it records its start, shows no window and
// crashes MS milliseconds later with an access violation that nothing handles.
//
// For the health rules, beside its window: --commit commits and touches MB megabytes at once;
// --leak commits and touches that many more every second (a tenth every 100 ms) until it is
// ended; --heartbeat writes FILE every second, and with --beat-for stops writing after SECONDS
// while its window still answers; --save-on-close writes FILE when its window is asked to close
// (WM_CLOSE) and then ends; --listen listens on TCP port PORT of 127.0.0.1, and with
// --listen-for closes it after SECONDS. With --exit-code it records its start and ends at once
// with exit code N (decimal, or hexadecimal after 0x).
#include <windows.h>
#include <shellapi.h>
#include <winsock2.h>

#include <cwchar>
#include <string>

namespace {

constexpr WORD kHangCommand = 4242;
constexpr UINT_PTR kLeakTimer = 1;
constexpr UINT_PTR kHeartbeatTimer = 2;
constexpr UINT_PTR kListenTimer = 3;
constexpr SIZE_T kMegabyte = SIZE_T{1024} * 1024;

// What the window's timers and WM_CLOSE work with.
struct THealthOptions {
    SIZE_T LeakPerTick = 0;
    std::wstring Heartbeat;
    ULONGLONG BeatUntil = 0;  // GetTickCount64; 0: beats for ever
    std::wstring SaveOnClose;
    SOCKET Listener = INVALID_SOCKET;
};
THealthOptions gHealth;

std::wstring Argument(int count, wchar_t** arguments, const wchar_t* name, const wchar_t* fallback) {
    for (int i = 1; i + 1 < count; ++i) {
        if (std::wcscmp(arguments[i], name) == 0) {
            return arguments[i + 1];
        }
    }
    return fallback;
}

void Record(const std::wstring& file) {
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    const std::wstring line = std::wstring(directory) + L"\t" + GetCommandLineW() + L"\r\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(handle);
    }
}

void WriteText(const std::wstring& file, const std::string& text) {
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(handle);
    }
}

// Commits and touches `bytes` more, which stay committed until the process ends.
void Commit(SIZE_T bytes) {
    if (bytes == 0) {
        return;
    }
    auto* memory =
        static_cast<volatile char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory == nullptr) {
        return;
    }
    for (SIZE_T offset = 0; offset < bytes; offset += 4096) {
        memory[offset] = 1;
    }
}

void Beat() {
    if (gHealth.BeatUntil == 0 || GetTickCount64() < gHealth.BeatUntil) {
        WriteText(gHealth.Heartbeat, std::to_string(GetTickCount64()) + "\r\n");
    }
}

SOCKET Listen(unsigned short port) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return INVALID_SOCKET;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        if (listener != INVALID_SOCKET) {
            closesocket(listener);
        }
        return INVALID_SOCKET;
    }
    return listener;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kLeakTimer) {
                Commit(gHealth.LeakPerTick);
            } else if (wParam == kHeartbeatTimer) {
                Beat();
            } else if (wParam == kListenTimer && gHealth.Listener != INVALID_SOCKET) {
                closesocket(gHealth.Listener);
                gHealth.Listener = INVALID_SOCKET;
                KillTimer(window, kListenTimer);
            }
            return 0;
        case WM_CLOSE:
            if (!gHealth.SaveOnClose.empty()) {
                WriteText(gHealth.SaveOnClose, "saved\r\n");
            }
            DestroyWindow(window);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kHangCommand) {
                for (;;) {
                    Sleep(INFINITE);
                }
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring title = Argument(count, arguments, L"--title", L"Watched Helper");
    const std::wstring record = Argument(count, arguments, L"--record", L"");
    const std::wstring exitAfter = Argument(count, arguments, L"--exit-after", L"");
    const std::wstring crashAfter = Argument(count, arguments, L"--crash-after", L"");
    const bool idle = count == 2 && std::wcscmp(arguments[1], L"--idle") == 0;
    const std::wstring exitCode = Argument(count, arguments, L"--exit-code", L"");
    const std::wstring commit = Argument(count, arguments, L"--commit", L"");
    const std::wstring leak = Argument(count, arguments, L"--leak", L"");
    gHealth.Heartbeat = Argument(count, arguments, L"--heartbeat", L"");
    const std::wstring beatFor = Argument(count, arguments, L"--beat-for", L"");
    gHealth.SaveOnClose = Argument(count, arguments, L"--save-on-close", L"");
    const std::wstring listenPort = Argument(count, arguments, L"--listen", L"");
    const std::wstring listenFor = Argument(count, arguments, L"--listen-for", L"");
    LocalFree(arguments);
    if (idle) {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    if (!record.empty()) {
        Record(record);
    }
    if (!exitCode.empty()) {
        return static_cast<int>(std::wcstoul(exitCode.c_str(), nullptr, 0));
    }
    if (!exitAfter.empty()) {
        Sleep(static_cast<DWORD>(std::wcstoul(exitAfter.c_str(), nullptr, 10)));
        return 0;
    }
    if (!crashAfter.empty()) {
        Sleep(static_cast<DWORD>(std::wcstoul(crashAfter.c_str(), nullptr, 10)));
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        return 0;
    }

    // Before the window: once it shows, the memory is there.
    Commit(static_cast<SIZE_T>(std::wcstoul(commit.c_str(), nullptr, 10)) * kMegabyte);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"WatchedHelper";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"WatchedHelper", title.c_str(), WS_OVERLAPPEDWINDOW, 700, 500, 320, 160,
                                  nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);

    gHealth.LeakPerTick = static_cast<SIZE_T>(std::wcstoul(leak.c_str(), nullptr, 10)) * kMegabyte / 10;
    if (gHealth.LeakPerTick > 0) {
        SetTimer(window, kLeakTimer, 100, nullptr);
    }
    if (!gHealth.Heartbeat.empty()) {
        if (!beatFor.empty()) {
            gHealth.BeatUntil = GetTickCount64() + 1000ULL * std::wcstoul(beatFor.c_str(), nullptr, 10);
        }
        Beat();
        SetTimer(window, kHeartbeatTimer, 1000, nullptr);
    }
    if (!listenPort.empty()) {
        gHealth.Listener = Listen(static_cast<unsigned short>(std::wcstoul(listenPort.c_str(), nullptr, 10)));
        if (!listenFor.empty()) {
            SetTimer(window, kListenTimer, 1000 * std::wcstoul(listenFor.c_str(), nullptr, 10), nullptr);
        }
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
