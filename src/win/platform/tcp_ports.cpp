#include "win/platform/tcp_ports.h"

// Winsock's header before windows.h, which would otherwise bring the old winsock.h in; the IP
// helper's after both.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cstdint>
#include <vector>

namespace perdurix::win {

namespace {

// A port as the table keeps it: in network order, in the low 16 bits.
uint16_t PortOf(DWORD networkPort) {
    return static_cast<uint16_t>(((networkPort & 0xFFu) << 8) | ((networkPort >> 8) & 0xFFu));
}

using TGetExtendedTcpTable = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);

// iphlpapi.dll is loaded from the system folder at the first port rule, not imported: the
// program file keeps to the DLLs it has always imported, and a list without port rules never
// loads it. None when it cannot be had; then no table can be read.
TGetExtendedTcpTable TableReader() {
    static const TGetExtendedTcpTable reader = [] {
        HMODULE library = ::LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library == nullptr ? nullptr
                                  : reinterpret_cast<TGetExtendedTcpTable>(reinterpret_cast<void*>(
                                        ::GetProcAddress(library, "GetExtendedTcpTable")));
    }();
    return reader;
}

// One address family's listening table, asked again with the size the system says it needs
// while sockets open between the calls; false when it cannot be read.
template <typename Table>
bool AddListeners(ULONG family, TPortSet& ports) {
    const TGetExtendedTcpTable getTable = TableReader();
    if (getTable == nullptr) {
        return false;
    }
    std::vector<unsigned char> buffer(sizeof(Table) + 64 * sizeof(Table::table[0]));
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto size = static_cast<DWORD>(buffer.size());
        const DWORD result = getTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + size / 4);
            continue;
        }
        if (result != NO_ERROR) {
            return false;
        }
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            ports.insert(PortOf(table->table[i].dwLocalPort));
        }
        return true;
    }
    return false;
}

}  // namespace

std::optional<TPortSet> ReadListeningPorts() {
    TPortSet ports;
    const bool v4 = AddListeners<MIB_TCPTABLE_OWNER_PID>(AF_INET, ports);
    const bool v6 = AddListeners<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, ports);
    if (!v4 && !v6) {
        return std::nullopt;
    }
    return ports;
}

}  // namespace perdurix::win
