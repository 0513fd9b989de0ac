// What every WinHTTP request of the program shares: one deadline for the whole request, the
// asynchronous session whose steps each wait with what is left of it, and the system's texts
// of WinHTTP's errors. The form post and the address GET are built on it.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "win/platform/handle.h"

namespace perdurix::win {

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system table.
std::string WinHttpErrorText(DWORD code);
// Throws ESystemError with the last error's code and text.
[[noreturn]] void RaiseLastHttpError();

// The end of one request's time, from its start.
class TDeadline {
  public:
    explicit TDeadline(int milliseconds)
        : FEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0))) {}
    int RemainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }

  private:
    std::chrono::steady_clock::time_point FEnd;
};

// What WinHTTP's callbacks report about one asynchronous request to the thread that waits for
// it. Two hold it: that thread, and the request handle, whose last callback (HANDLE_CLOSING)
// gives its share back. So a callback that arrives after the thread has given up at the
// deadline, and a read still writing into Buffer then, find it alive.
struct TRequestState {
    TRequestState() : Event(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    TRequestState(const TRequestState&) = delete;
    TRequestState& operator=(const TRequestState&) = delete;

    // Before each step: nothing has been reported for it yet.
    void Expect() {
        const std::lock_guard<std::mutex> lock(Lock);
        Status = 0;
        Error = 0;
        Bytes = 0;
    }
    // From a callback, on whatever thread WinHTTP chose.
    void Report(DWORD status, DWORD error, DWORD bytes) {
        {
            const std::lock_guard<std::mutex> lock(Lock);
            Status = status;
            Error = error;
            Bytes = bytes;
        }
        ::SetEvent(Event.Get());
    }
    // Until the step reports `completion` (returns its byte count) or an error, or the
    // deadline passes; the last two throw.
    DWORD WaitFor(DWORD completion, const TDeadline& deadline) {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(Lock);
                if (Status == completion) {
                    return Bytes;
                }
                if (Status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
                    throw std::runtime_error(WinHttpErrorText(Error));
                }
            }
            const int left = deadline.RemainingMs();
            if (left == 0 || ::WaitForSingleObject(Event.Get(), static_cast<DWORD>(left)) == WAIT_TIMEOUT) {
                throw std::runtime_error(WinHttpErrorText(ERROR_WINHTTP_TIMEOUT));
            }
        }
    }

    TKernelHandle Event;
    std::mutex Lock;
    DWORD Status = 0;
    DWORD Error = 0;
    DWORD Bytes = 0;
    std::string Body;
    std::array<char, 8192> Buffer{};
    // The request handle's share, passed to WinHTTP as the handle's context.
    std::shared_ptr<TRequestState>* HandleContext = nullptr;
};

// Makes the request report to a new state. From here on the state lives at least until the
// request handle has closed.
std::shared_ptr<TRequestState> ListenTo(HINTERNET request);

// One request opened for `verb` on an http:// or https:// address, reporting to its state, with
// WinHTTP's own time-outs no longer than what is left of the deadline. The handles close in the
// order the system wants: the request, its connection, the session.
struct TOpenedRequest {
    TInternetHandle Session;
    TInternetHandle Connection;
    TInternetHandle Request;
    std::shared_ptr<TRequestState> State;
    bool Tls = false;
};
// Throws ESystemError with WinHTTP's text when a step fails, and std::runtime_error for an
// address of another scheme.
TOpenedRequest OpenRequest(const std::string& url, const wchar_t* verb, const TDeadline& deadline);

}  // namespace perdurix::win
