#include "win/platform/http_poster.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/online/form_encoding.h"
#include "core/sysinfo/system_error.h"
#include "core/text/text.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system table.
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

std::wstring QueryHeader(HINTERNET request, DWORD info) {
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) {
        return {};
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                               WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

// The charset parameter of a Content-Type header value, without quotes; empty when none.
std::string CharsetOf(const std::string& contentType) {
    const std::string folded = FoldAscii(contentType);
    const size_t at = folded.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::string charset = contentType.substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    charset = std::string(TrimControl(charset));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
        charset = charset.substr(1, charset.size() - 2);
    }
    return charset;
}

std::string DecodeBody(const std::string& body, unsigned codePage) {
    if (codePage == CP_UTF8 || body.empty()) {
        return body;
    }
    if (codePage == 1200 || codePage == 1201) {
        std::u16string units(body.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto first = static_cast<unsigned char>(body[2 * i]);
            const auto second = static_cast<unsigned char>(body[2 * i + 1]);
            units[i] = codePage == 1200 ? static_cast<char16_t>(first | (second << 8))
                                        : static_cast<char16_t>((first << 8) | second);
        }
        return Utf16ToUtf8(units);
    }
    const int length =
        ::MultiByteToWideChar(codePage, 0, body.data(), static_cast<int>(body.size()), nullptr, 0);
    if (length <= 0) {
        return body;  // the system lacks that code page: the bytes as they came
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, body.data(), static_cast<int>(body.size()), wide.data(), length);
    return Narrow(wide);
}

// A Content-Length value above `limit`; one that is not a number says nothing.
bool AnnouncesMoreThan(const std::string& contentLength, size_t limit) {
    if (contentLength.empty() || !std::all_of(contentLength.begin(), contentLength.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return contentLength.size() > 9 || std::stoul(contentLength) > limit;
}

[[noreturn]] void RaiseAnswerTooLong() {
    throw std::runtime_error("The answer is longer than " + std::to_string(kMaxAnswerBytes) + " bytes");
}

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

// Makes the request report to a new state. From here on the state lives at least until the
// request handle has closed.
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

}  // namespace

unsigned CodePageOfCharset(std::string_view charset) {
    const std::string name = FoldAscii(charset);
    struct Known {
        const char* Name;
        unsigned CodePage;
    };
    static constexpr Known kKnown[] = {
        {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},      {"us-ascii", 20127},    {"ascii", 20127},
        {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},  {"iso-8859-15", 28605},
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"iso-8859-9", 28599},  {"koi8-r", 20866},      {"utf-16", 1200},
        {"utf-16le", 1200},     {"utf-16be", 1201},     {"shift_jis", 932},     {"gb2312", 936},
        {"big5", 950},
    };
    for (const Known& known : kKnown) {
        if (name == known.Name) {
            return known.CodePage;
        }
    }
    return CP_UTF8;
}

std::string PostForm(const std::string& url, const std::vector<std::string>& fields, int deadlineMs) {
    const TDeadline deadline(deadlineMs);
    const bool tls = IsHttpsAddress(url);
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
    const TInternetHandle session(::WinHttpOpen(L"Perdurix", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                                WINHTTP_FLAG_ASYNC));
    if (!session) {
        RaiseLastHttpError();
    }
    // WinHTTP's own time-outs never outlast the deadline either.
    const int timeout = deadline.RemainingMs();
    if (!::WinHttpSetTimeouts(session.Get(), timeout, timeout, timeout, timeout)) {
        RaiseLastHttpError();
    }
    // A redirect from "https://" to "http://" is refused (WinHTTP's default, said here so that
    // it stays so): the request never leaves TLS on its own.
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (!::WinHttpSetOption(session.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy,
                            sizeof(redirectPolicy))) {
        RaiseLastHttpError();
    }
    const TInternetHandle connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        RaiseLastHttpError();
    }
    const TInternetHandle request(::WinHttpOpenRequest(
        connection.Get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        RaiseLastHttpError();
    }
    const std::shared_ptr<TRequestState> state = ListenTo(request.Get());
    // The same time-outs on the request itself, and for the wait for the answer's headers, which
    // some WinHTTP implementations (Wine's) do not take from the session.
    ::WinHttpSetTimeouts(request.Get(), timeout, timeout, timeout, timeout);
    DWORD responseTimeout = static_cast<DWORD>(timeout);
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof(responseTimeout));
    // The server's certificate is checked by the system on every TLS connection: no
    // WINHTTP_OPTION_SECURITY_FLAGS are ever set to relax it.
    std::wstring headers = L"Content-Type: ";
    headers += Widen(tls ? kFormContentTypeTls : kFormContentTypePlain);
    if (tls) {
        headers += L"\r\nConnection: close";
    }
    if (!::WinHttpAddRequestHeaders(request.Get(), headers.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        RaiseLastHttpError();
    }

    // The body stays with the state: WinHTTP reads it while the send is under way.
    state->Body = EncodeForm(fields);
    const auto bodySize = static_cast<DWORD>(state->Body.size());
    state->Expect();
    if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, state->Body.data(), bodySize,
                              bodySize, reinterpret_cast<DWORD_PTR>(state->HandleContext))) {
        RaiseLastHttpError();
    }
    state->WaitFor(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline);
    state->Expect();
    if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
        RaiseLastHttpError();
    }
    state->WaitFor(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, deadline);

    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
        RaiseLastHttpError();
    }
    if (!tls && status >= 400) {
        std::string reason = Narrow(QueryHeader(request.Get(), WINHTTP_QUERY_STATUS_TEXT));
        throw std::runtime_error("HTTP/1.1 " + std::to_string(status) + (reason.empty() ? "" : " " + reason));
    }
    // An answer that says at once that it is too long is not read at all.
    if (AnnouncesMoreThan(Narrow(QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH)),
                          kMaxAnswerBytes)) {
        RaiseAnswerTooLong();
    }

    std::string answer;
    for (;;) {
        state->Expect();
        if (!::WinHttpQueryDataAvailable(request.Get(), nullptr)) {
            RaiseLastHttpError();
        }
        const DWORD available = state->WaitFor(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, deadline);
        if (available == 0) {
            break;
        }
        if (answer.size() + available > kMaxAnswerBytes) {
            RaiseAnswerTooLong();
        }
        const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(state->Buffer.size()));
        state->Expect();
        if (!::WinHttpReadData(request.Get(), state->Buffer.data(), wanted, nullptr)) {
            RaiseLastHttpError();
        }
        const DWORD read = state->WaitFor(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, deadline);
        if (read == 0) {
            break;
        }
        answer.append(state->Buffer.data(), read);
    }
    const std::string contentType = Narrow(QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_TYPE));
    return DecodeBody(answer, CodePageOfCharset(CharsetOf(contentType)));
}

}  // namespace perdurix::win
