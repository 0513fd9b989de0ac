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
#include "win/platform/winhttp_request.h"

namespace perdurix::win {

namespace {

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
    const TOpenedRequest opened = OpenRequest(url, L"POST", deadline);
    const bool tls = opened.Tls;
    const TInternetHandle& request = opened.Request;
    const std::shared_ptr<TRequestState>& state = opened.State;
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
