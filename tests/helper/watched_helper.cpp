// watched_helper: a small windowed program for the watchdog's tests to watch, end and restart.
//
//   watched_helper [--title TEXT] [--record FILE] [anything else]
//   watched_helper [--record FILE] --exit-after MS
//   watched_helper [--record FILE] --crash-after MS
//   watched_helper --idle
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
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr WORD kHangCommand = 4242;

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

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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
    LocalFree(arguments);
    if (idle) {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    if (!record.empty()) {
        Record(record);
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

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
