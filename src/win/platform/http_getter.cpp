#include "win/platform/http_getter.h"

#include <windows.h>
#include <winhttp.h>

#include <exception>

#include "win/platform/winhttp_request.h"

namespace perdurix::win {

namespace {

int StatusOf(const std::string& url, const TDeadline& deadline) {
    const TOpenedRequest opened = OpenRequest(url, L"GET", deadline);
    HINTERNET request = opened.Request.Get();
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof(noRedirects))) {
        RaiseLastHttpError();
    }
    opened.State->Expect();
    if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              reinterpret_cast<DWORD_PTR>(opened.State->HandleContext))) {
        RaiseLastHttpError();
    }
    opened.State->WaitFor(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline);
    opened.State->Expect();
    if (!::WinHttpReceiveResponse(request, nullptr)) {
        RaiseLastHttpError();
    }
    opened.State->WaitFor(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, deadline);
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        RaiseLastHttpError();
    }
    // The body is not read: closing the request abandons it.
    return static_cast<int>(status);
}

}  // namespace

TAddressAnswer GetAddress(const std::string& url, std::chrono::seconds timeout) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    const TDeadline deadline(static_cast<int>(std::min<long long>(milliseconds, 24LL * 60 * 60 * 1000)));
    TAddressAnswer answer;
    try {
        answer.Status = StatusOf(url, deadline);
    } catch (const std::exception& error) {
        // WinHTTP's own time-outs are set to the deadline too, so either may report it first.
        answer.TimedOut =
            deadline.RemainingMs() == 0 || error.what() == WinHttpErrorText(ERROR_WINHTTP_TIMEOUT);
        answer.Failure = error.what();
    }
    return answer;
}

}  // namespace perdurix::win
