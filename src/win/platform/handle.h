// Move-only ownership of Win32 handles, and a guard that runs code when a scope ends.
#pragma once

#include <windows.h>

#include <utility>

namespace perdurix::win {

// Traits name the handle type, its "no handle" value and how it is released.
template <typename Traits>
class TUniqueHandle {
  public:
    using T = typename Traits::Type;

    TUniqueHandle() = default;
    explicit TUniqueHandle(T handle) : FHandle(handle) {}
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& other) noexcept
        : FHandle(std::exchange(other.FHandle, Traits::Invalid())) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.FHandle, Traits::Invalid()));
        }
        return *this;
    }
    ~TUniqueHandle() { Reset(); }

    T Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != Traits::Invalid(); }
    T Release() { return std::exchange(FHandle, Traits::Invalid()); }
    void Reset(T handle = Traits::Invalid()) {
        if (FHandle != Traits::Invalid()) {
            Traits::Close(FHandle);
        }
        FHandle = handle;
    }

  private:
    T FHandle = Traits::Invalid();
};

template <typename H, auto CloseFunction>
struct TNullHandleTraits {
    using Type = H;
    static constexpr H Invalid() { return nullptr; }
    static void Close(H handle) { CloseFunction(handle); }
};

inline void CloseKernelHandle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void DeleteGdiObject(HGDIOBJ object) {
    ::DeleteObject(object);
}
inline void DestroyIconHandle(HICON icon) {
    ::DestroyIcon(icon);
}
inline void DestroyMenuHandle(HMENU menu) {
    ::DestroyMenu(menu);
}
inline void CloseRegistryKey(HKEY key) {
    ::RegCloseKey(key);
}

// CreateFileW and toolhelp snapshots say "invalid" with INVALID_HANDLE_VALUE, most others with null.
struct TFileHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseKernelHandle(handle); }
};

using TFileHandle = TUniqueHandle<TFileHandleTraits>;
using TKernelHandle = TUniqueHandle<TNullHandleTraits<HANDLE, CloseKernelHandle>>;
using TFont = TUniqueHandle<TNullHandleTraits<HFONT, DeleteGdiObject>>;
using TBitmap = TUniqueHandle<TNullHandleTraits<HBITMAP, DeleteGdiObject>>;
using TIcon = TUniqueHandle<TNullHandleTraits<HICON, DestroyIconHandle>>;
using TMenu = TUniqueHandle<TNullHandleTraits<HMENU, DestroyMenuHandle>>;
using TRegistryKey = TUniqueHandle<TNullHandleTraits<HKEY, CloseRegistryKey>>;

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
