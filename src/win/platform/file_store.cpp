#include "win/platform/file_store.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "core/sysinfo/system_error.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

// WriteFile and ReadFile take at most a DWORD per call; stay well below it.
constexpr size_t kChunk = 1u << 30;

// A name beside `path` that no other save uses: the process ID keeps two running instances
// apart, the tick count and a counter two saves of one instance.
std::wstring TemporaryNameFor(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return Widen(perdurix::TemporaryNameFor(Narrow(path), ::GetCurrentProcessId(), ::GetTickCount64(),
                                            counter.fetch_add(1)));
}

[[noreturn]] void Raise(DWORD code) {
    throw ESystemError(code, SystemErrorText(code));
}

}  // namespace

bool TWinFileStore::Exists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string TWinFileStore::ReadAll(const std::string& path) {
    const TFileHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        RaiseLastOSError();
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        RaiseLastOSError();
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size() - done, kChunk));
        DWORD got = 0;
        if (!::ReadFile(file.Get(), bytes.data() + done, wanted, &got, nullptr)) {
            RaiseLastOSError();
        }
        if (got == 0) {
            // The file became shorter while we read it (another program is writing it).
            break;
        }
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

void TWinFileStore::ReplaceWhole(const std::string& path, std::string_view bytes) {
    const std::wstring target = Widen(path);
    const std::wstring temporary = TemporaryNameFor(target);

    DWORD error = ERROR_SUCCESS;
    {
        const TFileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            // Nothing was created, so there is nothing to clean up.
            Raise(::GetLastError());
        }
        size_t done = 0;
        while (error == ERROR_SUCCESS && done < bytes.size()) {
            const DWORD wanted = static_cast<DWORD>(std::min(bytes.size() - done, kChunk));
            DWORD written = 0;
            if (!::WriteFile(file.Get(), bytes.data() + done, wanted, &written, nullptr)) {
                error = ::GetLastError();
            } else if (written == 0) {
                error = ERROR_WRITE_FAULT;
            }
            done += written;
        }
        // The data must be on disk before the new name points at it, or a crash right after the
        // move could leave an empty list.
        if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.Get())) {
            error = ::GetLastError();
        }
    }
    if (error == ERROR_SUCCESS && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        Raise(error);
    }
}

std::chrono::system_clock::time_point TWinFileStore::LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
        RaiseLastOSError();
    }
    // A FILETIME counts 100-nanosecond steps from 1601; the system clock's epoch is 1970.
    constexpr uint64_t kStepsFrom1601To1970 = 116444736000000000ULL;
    const uint64_t steps = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    const auto since1970 = std::chrono::duration<int64_t, std::ratio<1, 10000000>>(
        static_cast<int64_t>(steps) - static_cast<int64_t>(kStepsFrom1601To1970));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

void TWinFileStore::Remove(const std::string& path) {
    ::DeleteFileW(Widen(path).c_str());
}

// Only one instance works on a data folder, so every such file there is left over from a save
// that was cut off (the program killed, the machine off).
void TWinFileStore::RemoveLeftoverTemporaries(const std::string& path) {
    const std::wstring target = Widen(path);
    const size_t separator = target.find_last_of(L"\\/");
    const std::wstring folder =
        separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    WIN32_FIND_DATAW found{};
    const TFindHandle find(::FindFirstFileW((target + L".*.tmp").c_str(), &found));
    if (!find) {
        return;
    }
    do {
        const std::wstring candidate = folder + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            IsTemporaryNameFor(Narrow(candidate), path)) {
            ::DeleteFileW(candidate.c_str());
        }
    } while (::FindNextFileW(find.Get(), &found));
}

}  // namespace perdurix::win
