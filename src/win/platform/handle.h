// Move-only ownership of Win32 handles, and a guard that runs code when a scope ends. Every kind
// of handle the program releases has its alias here, so that no handle is released by hand.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <winhttp.h>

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
    // The caller owns the handle from now on.
    [[nodiscard]] T Release() { return std::exchange(FHandle, Traits::Invalid()); }
    void Reset(T handle = Traits::Invalid()) {
        if (FHandle != Traits::Invalid()) {
            Traits::Close(FHandle);
        }
        FHandle = handle;
    }

  private:
    T FHandle = Traits::Invalid();
};

// Most functions say "no handle" with null.
template <typename H, auto CloseFunction>
struct TNullHandleTraits {
    using Type = H;
    static constexpr H Invalid() { return nullptr; }
    static void Close(H handle) { CloseFunction(handle); }
};

// CreateFileW, toolhelp snapshots and the find functions say it with INVALID_HANDLE_VALUE.
template <auto CloseFunction>
struct TInvalidHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseFunction(handle); }
};

// The closers, one per API family. What they return is of no use: a handle that cannot be
// released leaves nothing for the caller to do.
inline void CloseKernelHandle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void CloseFindHandle(HANDLE find) {
    ::FindClose(find);
}
inline void CloseChangeNotification(HANDLE notification) {
    ::FindCloseChangeNotification(notification);
}
inline void CloseRegistryKey(HKEY key) {
    ::RegCloseKey(key);
}
inline void CloseServiceManagerHandle(SC_HANDLE handle) {
    ::CloseServiceHandle(handle);
}
inline void CloseInternetHandle(HINTERNET handle) {
    ::WinHttpCloseHandle(handle);
}
// A wait of the thread pool goes in three steps: no new callback is queued, one queued but not
// begun is cancelled and one that runs is waited for (this wait object's alone, not the pool's
// other work), then the object is freed. Never release a wait from its own callback, nor while
// holding a lock that the callback takes.
inline void CloseThreadpoolWaitAfterCallbacks(PTP_WAIT wait) {
    ::SetThreadpoolWait(wait, nullptr, nullptr);
    ::WaitForThreadpoolWaitCallbacks(wait, TRUE);
    ::CloseThreadpoolWait(wait);
}
// A timer of the thread pool goes the same way as its waits.
inline void CloseThreadpoolTimerAfterCallbacks(PTP_TIMER timer) {
    ::SetThreadpoolTimer(timer, nullptr, 0, 0);
    ::WaitForThreadpoolTimerCallbacks(timer, TRUE);
    ::CloseThreadpoolTimer(timer);
}
inline void FreeLocalMemory(void* memory) {
    ::LocalFree(memory);
}
inline void FreeGlobalMemory(HGLOBAL memory) {
    ::GlobalFree(memory);
}
inline void DeleteGdiObject(HGDIOBJ object) {
    ::DeleteObject(object);
}
inline void DeleteMemoryDc(HDC dc) {
    ::DeleteDC(dc);
}
inline void DestroyIconHandle(HICON icon) {
    ::DestroyIcon(icon);
}
inline void DestroyMenuHandle(HMENU menu) {
    ::DestroyMenu(menu);
}
inline void DestroyAcceleratorHandle(HACCEL accelerators) {
    ::DestroyAcceleratorTable(accelerators);
}
inline void DestroyImageList(HIMAGELIST images) {
    ::ImageList_Destroy(images);
}

// Kernel objects: processes, events, mutexes, tokens.
using TKernelHandle = TUniqueHandle<TNullHandleTraits<HANDLE, CloseKernelHandle>>;
// Files and toolhelp snapshots.
using TFileHandle = TUniqueHandle<TInvalidHandleTraits<CloseKernelHandle>>;
using TFindHandle = TUniqueHandle<TInvalidHandleTraits<CloseFindHandle>>;
using TChangeNotification = TUniqueHandle<TInvalidHandleTraits<CloseChangeNotification>>;
// An opened or created key; never one of the predefined roots such as HKEY_CURRENT_USER.
using TRegistryKey = TUniqueHandle<TNullHandleTraits<HKEY, CloseRegistryKey>>;
// The service control manager and the services opened through it.
using TServiceHandle = TUniqueHandle<TNullHandleTraits<SC_HANDLE, CloseServiceManagerHandle>>;
// WinHTTP's sessions, connections and requests.
using TInternetHandle = TUniqueHandle<TNullHandleTraits<HINTERNET, CloseInternetHandle>>;
// A wait object of the system's thread pool (CreateThreadpoolWait).
using TThreadpoolWait = TUniqueHandle<TNullHandleTraits<PTP_WAIT, CloseThreadpoolWaitAfterCallbacks>>;
// A timer of the system's thread pool (CreateThreadpoolTimer).
using TThreadpoolTimer = TUniqueHandle<TNullHandleTraits<PTP_TIMER, CloseThreadpoolTimerAfterCallbacks>>;
// Memory the system allocated for the caller to free with LocalFree (FormatMessageW's buffer,
// CommandLineToArgvW's array).
template <typename T>
using TLocalMemory = TUniqueHandle<TNullHandleTraits<T*, FreeLocalMemory>>;
// Moveable memory for the clipboard (GlobalAlloc); once the clipboard has it, it is the
// clipboard's, and Release gives it up.
using TGlobalMemory = TUniqueHandle<TNullHandleTraits<HGLOBAL, FreeGlobalMemory>>;
using TFont = TUniqueHandle<TNullHandleTraits<HFONT, DeleteGdiObject>>;
using TBitmap = TUniqueHandle<TNullHandleTraits<HBITMAP, DeleteGdiObject>>;
using TBrush = TUniqueHandle<TNullHandleTraits<HBRUSH, DeleteGdiObject>>;
// A device context of our own (CreateCompatibleDC); a window's comes from TWindowDc or TPaintDc.
using TMemoryDc = TUniqueHandle<TNullHandleTraits<HDC, DeleteMemoryDc>>;
// An icon loaded without LR_SHARED; shared icons belong to the system and are never destroyed.
using TIcon = TUniqueHandle<TNullHandleTraits<HICON, DestroyIconHandle>>;
// A menu that no window owns; a window's own menu bar is destroyed with the window.
using TMenu = TUniqueHandle<TNullHandleTraits<HMENU, DestroyMenuHandle>>;
using TAcceleratorTable = TUniqueHandle<TNullHandleTraits<HACCEL, DestroyAcceleratorHandle>>;
using TImageList = TUniqueHandle<TNullHandleTraits<HIMAGELIST, DestroyImageList>>;

// A window's client-area device context (GetDC), released to that window (ReleaseDC).
class TWindowDc {
  public:
    explicit TWindowDc(HWND window) : FWindow(window), FDc(::GetDC(window)) {}
    TWindowDc(const TWindowDc&) = delete;
    TWindowDc& operator=(const TWindowDc&) = delete;
    ~TWindowDc() {
        if (FDc != nullptr) {
            ::ReleaseDC(FWindow, FDc);
        }
    }

    HDC Get() const { return FDc; }

  private:
    HWND FWindow;
    HDC FDc;
};

// One WM_PAINT's device context: BeginPaint here, EndPaint when the scope ends.
class TPaintDc {
  public:
    explicit TPaintDc(HWND window) : FWindow(window), FDc(::BeginPaint(window, &FPaint)) {}
    TPaintDc(const TPaintDc&) = delete;
    TPaintDc& operator=(const TPaintDc&) = delete;
    ~TPaintDc() { ::EndPaint(FWindow, &FPaint); }

    HDC Get() const { return FDc; }
    // The part of the window to be painted.
    const RECT& Area() const { return FPaint.rcPaint; }

  private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDc;
};

// A GDI object selected into a device context for one scope; the object that was selected before
// is selected again when the scope ends, so that the context never keeps one of ours, which
// could then neither be deleted nor drawn with elsewhere. For fonts, bitmaps, brushes and pens
// (a region is selected as a copy and gives no object back).
class TSelectedObject {
  public:
    TSelectedObject(HDC dc, HGDIOBJ object) : FDc(dc), FOld(::SelectObject(dc, object)) {}
    TSelectedObject(const TSelectedObject&) = delete;
    TSelectedObject& operator=(const TSelectedObject&) = delete;
    ~TSelectedObject() {
        if (FOld != nullptr) {
            ::SelectObject(FDc, FOld);
        }
    }

  private:
    HDC FDc;
    HGDIOBJ FOld;
};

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
