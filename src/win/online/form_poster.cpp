#include "win/online/form_poster.h"

#include <windows.h>
#include <winhttp.h>

#include <stdexcept>

#include "core/online/form_encoding.h"
#include "core/text/text.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

void CloseInternet(HINTERNET handle) {
    ::WinHttpCloseHandle(handle);
}
using TInternetHandle = TUniqueHandle<TNullHandleTraits<HINTERNET, CloseInternet>>;

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system table.
std::string WinHttpErrorText(DWORD code) {
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t buffer[512] = {};
        const DWORD length =
            ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), code, 0, buffer, 512, nullptr);
        std::wstring text(buffer, length);
        while (!text.empty() &&
               (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
            text.pop_back();
        }
        if (!text.empty()) {
            return Narrow(text) + " (" + std::to_string(code) + ")";
        }
        return "WinHTTP error " + std::to_string(code);
    }
    return SystemErrorText(code);
}

[[noreturn]] void RaiseLastHttpError() {
    const DWORD code = ::GetLastError();
    throw std::runtime_error(WinHttpErrorText(code));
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

std::string PostForm(const std::string& url, const std::vector<std::string>& fields, int timeoutMs) {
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

    // A session per call: nothing is shared between threads or kept open between calls.
    const TInternetHandle session(::WinHttpOpen(L"Perdurix", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        RaiseLastHttpError();
    }
    // One time-out for finding the host, connecting, sending and waiting for the answer.
    if (!::WinHttpSetTimeouts(session.Get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs)) {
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
    // The same time-outs on the request itself, and for the wait for the answer's headers, which
    // some WinHTTP implementations (Wine's) do not take from the session.
    ::WinHttpSetTimeouts(request.Get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    DWORD responseTimeout = static_cast<DWORD>(timeoutMs);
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
    std::string body = EncodeForm(fields);
    if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body.data(),
                              static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
        RaiseLastHttpError();
    }
    if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
        RaiseLastHttpError();
    }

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

    std::string answer;
    for (;;) {
        char buffer[8192];
        DWORD read = 0;
        if (!::WinHttpReadData(request.Get(), buffer, sizeof(buffer), &read)) {
            RaiseLastHttpError();
        }
        if (read == 0) {
            break;
        }
        answer.append(buffer, read);
    }
    const std::string contentType = Narrow(QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_TYPE));
    return DecodeBody(answer, CodePageOfCharset(CharsetOf(contentType)));
}

}  // namespace perdurix::win
