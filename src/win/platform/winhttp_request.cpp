#include "win/platform/winhttp_request.h"

#include <stdexcept>

#include "core/sysinfo/system_error.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

std::string WinHttpErrorText(DWORD code) {
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t buffer[512] = {};
        const DWORD length =
            ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), code, 0, buffer, 512, nullptr);
        const std::string text = TrimSystemText(Narrow(std::wstring(buffer, length)));
        if (!text.empty()) {
            return text + " (" + std::to_string(code) + ")";
        }
        return "WinHTTP error " + std::to_string(code);
    }
    return SystemErrorText(code);
}

[[noreturn]] void RaiseLastHttpError() {
    const DWORD code = ::GetLastError();
    throw ESystemError(code, WinHttpErrorText(code));
}

namespace {

void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* share = reinterpret_cast<std::shared_ptr<TRequestState>*>(context);
    if (share == nullptr) {
        return;
    }
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            (*share)->Report(status, 0, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            (*share)->Report(status, 0, info != nullptr ? *static_cast<const DWORD*>(info) : 0);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            (*share)->Report(status, 0, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
            (*share)->Report(status, result != nullptr ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete share;  // the request handle's last word
            break;
        default:
            break;
    }
}

}  // namespace

std::shared_ptr<TRequestState> ListenTo(HINTERNET request) {
    auto state = std::make_shared<TRequestState>();
    if (!state->Event) {
        RaiseLastOSError();
    }
    auto share = std::make_unique<std::shared_ptr<TRequestState>>(state);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share.get());
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        RaiseLastHttpError();
    }
    if (::WinHttpSetStatusCallback(request, OnRequestStatus,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        RaiseLastHttpError();
    }
    // From now on HANDLE_CLOSING frees the handle's share.
    state->HandleContext = share.release();
    return state;
}

TOpenedRequest OpenRequest(const std::string& url, const wchar_t* verb, const TDeadline& deadline) {
    const std::wstring wideUrl = Widen(url);

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
        RaiseLastHttpError();
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        throw std::runtime_error("Unsupported address: " + url);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    // A session per call: nothing is shared between threads or kept open between calls. In
    // asynchronous mode every step returns at once and reports through OnRequestStatus, so
    // this thread waits for each with what is left of the deadline and gives the request up
    // when it is gone: a server that answers a byte at a time cannot keep the request alive,
    // as it could against time-outs that each read starts anew.
    TOpenedRequest opened;
    opened.Session.Reset(::WinHttpOpen(L"Perdurix", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!opened.Session) {
        RaiseLastHttpError();
    }
    // WinHTTP's own time-outs never outlast the deadline either.
    const int timeout = deadline.RemainingMs();
    if (!::WinHttpSetTimeouts(opened.Session.Get(), timeout, timeout, timeout, timeout)) {
        RaiseLastHttpError();
    }
    // A redirect from "https://" to "http://" is refused (WinHTTP's default, said here so that
    // it stays so): the request never leaves TLS on its own.
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (!::WinHttpSetOption(opened.Session.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy,
                            sizeof(redirectPolicy))) {
        RaiseLastHttpError();
    }
    opened.Connection.Reset(::WinHttpConnect(opened.Session.Get(), host.c_str(), parts.nPort, 0));
    if (!opened.Connection) {
        RaiseLastHttpError();
    }
    opened.Request.Reset(::WinHttpOpenRequest(
        opened.Connection.Get(), verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!opened.Request) {
        RaiseLastHttpError();
    }
    opened.State = ListenTo(opened.Request.Get());
    // The same time-outs on the request itself, and for the wait for the answer's headers, which
    // some WinHTTP implementations (Wine's) do not take from the session.
    ::WinHttpSetTimeouts(opened.Request.Get(), timeout, timeout, timeout, timeout);
    DWORD responseTimeout = static_cast<DWORD>(timeout);
    ::WinHttpSetOption(opened.Request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof(responseTimeout));
    opened.Tls = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return opened;
}

}  // namespace perdurix::win
