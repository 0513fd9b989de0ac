#include "win/platform/version_info.h"

#include <windows.h>

#include <vector>

#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

// The whole version resource of a file; empty when it has none or it cannot be read, with
// `error` telling why (taken at once, before anything else can change the thread's last error).
std::vector<unsigned char> LoadVersionBlock(const std::wstring& path, DWORD& error) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        error = ::GetLastError();
        return {};
    }
    std::vector<unsigned char> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        error = ::GetLastError();
        return {};
    }
    error = ERROR_SUCCESS;
    return block;
}

[[noreturn]] void Raise(DWORD error) {
    ::SetLastError(error);
    RaiseLastOSError();
}

// The name of a string table: language and code page as eight upper-case hexadecimal digits,
// for example 040904B0 for US English in Unicode.
std::wstring TranslationKey(WORD language, WORD codePage) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    const uint32_t both = (static_cast<uint32_t>(language) << 16) | codePage;
    std::wstring key(8, L'0');
    for (size_t i = 0; i < 8; ++i) {
        key[7 - i] = kDigits[(both >> (4 * i)) & 0xF];
    }
    return key;
}

}  // namespace

TEXEVersionData ReadVersionData(const std::string& path) {
    DWORD error = ERROR_SUCCESS;
    const std::vector<unsigned char> block = LoadVersionBlock(Widen(path), error);
    if (block.empty()) {
        Raise(error);
    }

    void* translation = nullptr;
    UINT translationLength = 0;
    // The trailing backslash is how the program has always named this sub-block; the version
    // functions accept it.
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation\\", &translation, &translationLength)) {
        RaiseLastOSError();
    }
    if (translation == nullptr || translationLength < 2 * sizeof(WORD)) {
        // A Translation value with no entry in it: there is no string table to name.
        Raise(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    const WORD* entry = static_cast<const WORD*>(translation);
    const std::wstring prefix = L"\\StringFileInfo\\" + TranslationKey(entry[0], entry[1]) + L"\\";

    auto read = [&](const wchar_t* name) -> std::string {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring subBlock = prefix + name;
        if (!::VerQueryValueW(block.data(), subBlock.c_str(), &value, &length) || value == nullptr) {
            return {};
        }
        // `length` counts characters including the NUL for string values; stop at the first NUL
        // in any case, as a string value ends there.
        const wchar_t* text = static_cast<const wchar_t*>(value);
        size_t count = 0;
        while (count < length && text[count] != L'\0') {
            ++count;
        }
        return Narrow(std::wstring_view(text, count));
    };

    TEXEVersionData data;
    data.CompanyName = read(L"CompanyName");
    data.FileDescription = read(L"FileDescription");
    data.FileVersion = read(L"FileVersion");
    data.InternalName = read(L"InternalName");
    data.LegalCopyright = read(L"LegalCopyright");
    data.LegalTrademarks = read(L"LegalTrademarks");
    data.OriginalFileName = read(L"OriginalFileName");
    data.ProductName = read(L"ProductName");
    data.ProductVersion = read(L"ProductVersion");
    data.Comments = read(L"Comments");
    data.PrivateBuild = read(L"PrivateBuild");
    data.SpecialBuild = read(L"SpecialBuild");
    return data;
}

uint32_t ReadFileVersionMS(const std::string& path) {
    constexpr uint32_t kUnreadable = 0xFFFFFFFF;
    DWORD error = ERROR_SUCCESS;
    const std::vector<unsigned char> block = LoadVersionBlock(Widen(path), error);
    if (block.empty()) {
        return kUnreadable;
    }
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return kUnreadable;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != VS_FFI_SIGNATURE) {
        return kUnreadable;
    }
    return fixed->dwFileVersionMS;
}

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            RaiseLastOSError();
        }
        // A path that does not fit is cut to the buffer (and, on older systems, without error).
        if (length < size) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        // Paths are at most 32767 characters long; past that something else is wrong.
        if (buffer.size() > 32768) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            RaiseLastOSError();
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace perdurix::win
