// Move-only ownership of Win32 handles, and a guard that runs code when a scope ends.
#pragma once

#include <windows.h>

#include <utility>

namespace perdurix::win {

template <typename T, auto Close, T Invalid = T{}>
class TUniqueHandle {
public:
    TUniqueHandle() = default;
    explicit TUniqueHandle(T handle) : FHandle(handle) {}
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, Invalid)) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.FHandle, Invalid));
        }
        return *this;
    }
    ~TUniqueHandle() { Reset(); }

    T Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != Invalid; }
    T Release() { return std::exchange(FHandle, Invalid); }
    void Reset(T handle = Invalid) {
        if (FHandle != Invalid) {
            Close(FHandle);
        }
        FHandle = handle;
    }

private:
    T FHandle = Invalid;
};

inline void CloseKernelHandle(HANDLE handle) { ::CloseHandle(handle); }
inline void DeleteGdiObject(HGDIOBJ object) { ::DeleteObject(object); }
inline void DestroyIconHandle(HICON icon) { ::DestroyIcon(icon); }
inline void DestroyMenuHandle(HMENU menu) { ::DestroyMenu(menu); }

// CreateFileW and toolhelp snapshots say "invalid" with INVALID_HANDLE_VALUE, most others with null.
using TFileHandle = TUniqueHandle<HANDLE, CloseKernelHandle, INVALID_HANDLE_VALUE>;
using TKernelHandle = TUniqueHandle<HANDLE, CloseKernelHandle>;
using TFont = TUniqueHandle<HFONT, DeleteGdiObject>;
using TBitmap = TUniqueHandle<HBITMAP, DeleteGdiObject>;
using TIcon = TUniqueHandle<HICON, DestroyIconHandle>;
using TMenu = TUniqueHandle<HMENU, DestroyMenuHandle>;

template <typename F>
class TScopeExit {
public:
    explicit TScopeExit(F action) : FAction(std::move(action)) {}
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;
    ~TScopeExit() { FAction(); }

private:
    F FAction;
};

}  // namespace perdurix::win
