#include "core/online/form_encoding.h"

#include "core/text/text.h"

namespace perdurix {

namespace {

bool IsKeptByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '*';
}

}  // namespace

std::string FormEncodeComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            encoded += '+';
        } else if (IsKeptByte(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

std::string EncodeForm(const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& line : fields) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        if (!body.empty()) {
            body += '&';
        }
        body += FormEncodeComponent(std::string_view(line).substr(0, equals));
        body += '=';
        body += FormEncodeComponent(std::string_view(line).substr(equals + 1));
    }
    return body;
}

bool IsHttpsAddress(std::string_view url) {
    return StartsWith(FoldAscii(url.substr(0, 8)), "https://");
}

}  // namespace perdurix
