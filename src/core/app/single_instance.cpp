#include "core/app/single_instance.h"

#include <cstdint>

#include "core/app/identity.h"
#include "core/text/text.h"

namespace perdurix {

std::string DataFolderKey(std::string_view folder) {
    // "\\?\C:\x" names C:\x; "\\?\UNC\server\share" names \\server\share.
    std::string key;
    if (StartsWith(folder, "\\\\?\\UNC\\")) {
        key = "\\\\";
        folder.remove_prefix(8);
    } else if (StartsWith(folder, "\\\\?\\")) {
        folder.remove_prefix(4);
    }
    for (const char c : folder) {
        const char ch = c == '/' ? '\\' : c;
        // A network path keeps its two leading backslashes; anywhere else a run is one.
        if (ch == '\\' && key.size() > 1 && key.back() == '\\') {
            continue;
        }
        key += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    while (key.size() > 1 && key.back() == '\\' && !(key.size() == 2 && key[0] == '\\')) {
        key.pop_back();
    }
    return key;
}

std::string DataFolderHash(std::string_view folderKey) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : folderKey) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<size_t>(i)] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return digits;
}

std::string DataFolderMutexName(std::string_view folderKey) {
    return std::string("Local\\") + kMutexName + "_DataFolder_" + DataFolderHash(folderKey);
}

}  // namespace perdurix
