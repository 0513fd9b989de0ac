// perdurix_probe: looks at another process's windows from the outside and pokes them, so the
// end-to-end tests can judge the running program by what a user would see.
//
//   perdurix_probe dump    <window>                 the window and all its descendants, as JSON
//   perdurix_probe list                             every top-level window, as JSON
//   perdurix_probe wait    <window> <seconds>       until a visible top-level window exists
//   perdurix_probe gone    <window> <seconds>       until no visible top-level window is left
//   perdurix_probe command <window> <id>            posts WM_COMMAND(id) to the window
//   perdurix_probe click   <window> <control id>    BM_CLICK on that descendant
//   perdurix_probe settext <window> <control id> <text>   WM_SETTEXT on that descendant
//   perdurix_probe close   <window>                 posts WM_CLOSE to the window
//   perdurix_probe select  <window> <control id> <index>  selects and focuses one line of a list box
//                                                   or list view; -1 clears the selection
//   perdurix_probe key     <window> <control id> <virtual key>  posts WM_KEYDOWN and WM_KEYUP
//   perdurix_probe dblclick <window> <control id> <index>  a double click on the middle of that
//                                                   line of a list box or list view
//   perdurix_probe filedialog <window> <path>      types the path into a common file dialog's
//                                                   file-name field and presses its OK button
//   perdurix_probe answers <window> <seconds> <button id> <status bar id>
//                                                   clicks the button, then sends WM_NULL every
//                                                   100 ms until the status bar, once emptied,
//                                                   shows a text again:
//                                                   how many answered, the slowest answer, how
//                                                   often the system called the window hung
//   perdurix_probe statuses <window> <button id> <status bar id> <seconds> <last>
//                                                   clicks the button (0: none), then tells every
//                                                   text the status bar shows, with its time,
//                                                   until one begins with <last>
//   perdurix_probe info                             code pages, list separator, folders
//
// <window> is an exact title, or "hwnd:<hex>" for one particular window. Options before the
// command narrow the title match: --class NAME, --pid N (the Windows process id). When several
// windows match, a visible one is preferred. All output is UTF-8 JSON on stdout; errors go to
// stderr as one line and give exit code 2 (exit code 1 means "not found" or "timed out").
//
// Menus cannot be read from another process under Wine, but their commands can be posted.
// List-view, header, tab, status-bar and up-down messages take pointers, which must point
// into the target process: those buffers are placed there with VirtualAllocEx and copied with
// WriteProcessMemory / ReadProcessMemory. List-box messages are carried across processes by
// the system (Wine does so too), so they take the probe's own buffers.
//
// Keys and mouse clicks are posted, as the input a user makes would be: the program handles
// them in its own time, and may open a modal window on them without keeping the probe waiting.
// Posted input does not change the keyboard state, so a program that asks GetKeyState sees no
// Ctrl or Shift held.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT kTimeoutMs = 3000;  // per message; a hung target gives an error, not a hung probe

// ---------------------------------------------------------------------------------------------
// Text and JSON

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::string Quote(const std::wstring& text) {
    const std::string utf8 = Utf8(text);
    std::string out = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Quote(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p; ++p)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return Quote(wide);
}

std::string Num(long long value) {
    return std::to_string(value);
}
std::string Bool(bool value) {
    return value ? "true" : "false";
}

std::string HwndText(HWND hwnd) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
    return buf;
}

// A JSON object written member by member.
class Obj {
  public:
    Obj& Add(const char* key, const std::string& rawValue) {
        text_ += first_ ? "" : ", ";
        first_ = false;
        text_ += Quote(key) + ": " + rawValue;
        return *this;
    }
    std::string Str() const { return "{" + text_ + "}"; }

  private:
    std::string text_;
    bool first_ = true;
};

std::string Array(const std::vector<std::string>& rawValues, const char* separator = ", ") {
    std::string out = "[";
    for (size_t i = 0; i < rawValues.size(); ++i) {
        if (i)
            out += separator;
        out += rawValues[i];
    }
    return out + "]";
}

void WriteOut(const std::string& text) {
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

// One line on stderr. Every failure says something there: a probe that ends without a word
// did not run at all.
void Say(const std::string& message) {
    const std::string line = "perdurix_probe: " + message + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

[[noreturn]] void Fail(const std::string& message) {
    Say(message);
    ExitProcess(2);
}

std::wstring ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = buffer ? buffer : L"";
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return std::to_wstring(code) + L" " + text;
}

// ---------------------------------------------------------------------------------------------
// Messages to another process

// SendMessageTimeout that turns a time-out or failure into an exception.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SetLastError(0);
    if (!SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kTimeoutMs, &result)) {
        const DWORD error = GetLastError();
        throw std::runtime_error("message 0x" +
                                 [&] {
                                     char buf[16];
                                     std::snprintf(buf, sizeof buf, "%x", msg);
                                     return std::string(buf);
                                 }() +
                                 " to " + HwndText(hwnd) +
                                 " failed: " + Utf8(error ? ErrorText(error) : L"timed out"));
    }
    return static_cast<LRESULT>(result);
}

std::wstring WindowText(HWND hwnd) {
    const LRESULT length = Send(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied < 0 ? 0 : copied));
    return text;
}

std::wstring ClassName(HWND hwnd) {
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

// The top-level title without a message (a hung window does not stop the search).
std::wstring TopLevelTitle(HWND hwnd) {
    wchar_t buf[1024] = {};
    InternalGetWindowText(hwnd, buf, 1024);
    return buf;
}

// A block of memory inside the target process.
class RemoteBuffer {
  public:
    static constexpr size_t kSize = size_t{256} * 1024;

    explicit RemoteBuffer(HWND hwnd) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                        FALSE, pid);
        if (!process_)
            throw std::runtime_error("OpenProcess(" + Num(pid) + "): " + Utf8(ErrorText(GetLastError())));
        base_ = static_cast<char*>(
            VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!base_) {
            const DWORD error = GetLastError();
            CloseHandle(process_);
            throw std::runtime_error("VirtualAllocEx: " + Utf8(ErrorText(error)));
        }
    }
    ~RemoteBuffer() {
        VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    char* At(size_t offset) const { return base_ + offset; }
    LPARAM Param(size_t offset) const { return reinterpret_cast<LPARAM>(At(offset)); }

    void Write(size_t offset, const void* data, size_t size) const {
        SIZE_T done = 0;
        if (!WriteProcessMemory(process_, At(offset), data, size, &done) || done != size)
            throw std::runtime_error("WriteProcessMemory: " + Utf8(ErrorText(GetLastError())));
    }
    void Read(size_t offset, void* data, size_t size) const {
        SIZE_T done = 0;
        if (!ReadProcessMemory(process_, At(offset), data, size, &done) || done != size)
            throw std::runtime_error("ReadProcessMemory: " + Utf8(ErrorText(GetLastError())));
    }
    std::wstring ReadText(size_t offset, size_t chars) const {
        std::wstring text(chars, L'\0');
        Read(offset, text.data(), chars * sizeof(wchar_t));
        text.resize(wcsnlen(text.c_str(), chars));
        return text;
    }
    void Clear(size_t offset, size_t size) const {
        std::vector<char> zeros(size, 0);
        Write(offset, zeros.data(), size);
    }

  private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

constexpr size_t kStructAt = 0;                   // the structure a message points at
constexpr size_t kTextAt = 4096;                  // the text buffer it points at
constexpr size_t kTextChars = size_t{32} * 1024;  // room for one cell, header or part text

// ---------------------------------------------------------------------------------------------
// What each kind of control tells

std::string DescribeHeader(HWND header, const RemoteBuffer& remote) {
    const LRESULT count = Send(header, HDM_GETITEMCOUNT, 0, 0);
    std::vector<std::string> columns;
    for (int i = 0; i < count; ++i) {
        HDITEMW item = {};
        item.mask = HDI_TEXT | HDI_WIDTH;
        item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
        item.cchTextMax = static_cast<int>(kTextChars);
        remote.Clear(kTextAt, 4);
        remote.Write(kStructAt, &item, sizeof item);
        Send(header, HDM_GETITEMW, static_cast<WPARAM>(i), remote.Param(kStructAt));
        remote.Read(kStructAt, &item, sizeof item);
        const std::wstring text = remote.ReadText(kTextAt, kTextChars);
        columns.push_back(Obj().Add("text", Quote(text)).Add("width", Num(item.cxy)).Str());
    }
    return Array(columns);
}

void DescribeListView(HWND list, Obj& out) {
    RemoteBuffer remote(list);
    const LRESULT count = Send(list, LVM_GETITEMCOUNT, 0, 0);
    const HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
    int columnCount = 0;
    if (header) {
        out.Add("columns", DescribeHeader(header, remote));
        columnCount = static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0));
    }
    std::vector<std::string> widths;
    for (int c = 0; c < columnCount; ++c)
        widths.push_back(Num(Send(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
    out.Add("column_widths", Array(widths));
    out.Add("item_count", Num(count));
    out.Add("selected", Num(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
    out.Add("extended_style", Num(Send(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)));
    std::vector<std::string> items;
    const int cells = columnCount > 0 ? columnCount : 1;
    for (LRESULT i = 0; i < count && i < 10000; ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < cells; ++c) {
            LVITEMW item = {};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.iSubItem = c;
            item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
            item.cchTextMax = static_cast<int>(kTextChars);
            remote.Clear(kTextAt, 4);
            remote.Write(kStructAt, &item, sizeof item);
            Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), remote.Param(kStructAt));
            row.push_back(Quote(remote.ReadText(kTextAt, kTextChars)));
        }
        items.push_back(Array(row));
    }
    out.Add("items", Array(items, ",\n    "));
}

void DescribeListBox(HWND list, Obj& out) {
    const LRESULT count = Send(list, LB_GETCOUNT, 0, 0);
    out.Add("item_count", Num(count));
    out.Add("selected", Num(Send(list, LB_GETCURSEL, 0, 0)));
    std::vector<std::string> items;
    for (LRESULT i = 0; i < count && i < 10000; ++i) {
        const LRESULT length = Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0)
            throw std::runtime_error("list box item " + Num(i) + " has no text");
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT copied =
            Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
        items.push_back(Quote(text));
    }
    out.Add("items", Array(items, ",\n    "));
}

void DescribeStatusBar(HWND bar, Obj& out) {
    RemoteBuffer remote(bar);
    constexpr int kMaxParts = 256;
    remote.Clear(kStructAt, kMaxParts * sizeof(int));
    const LRESULT parts = Send(bar, SB_GETPARTS, kMaxParts, remote.Param(kStructAt));
    std::vector<int> edges(kMaxParts, 0);
    remote.Read(kStructAt, edges.data(), edges.size() * sizeof(int));
    std::vector<std::string> texts, rights;
    for (int i = 0; i < parts && i < kMaxParts; ++i) {
        const LRESULT length = Send(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(i), 0);
        const size_t chars = static_cast<size_t>(LOWORD(length)) + 1;
        if (chars > kTextChars)
            throw std::runtime_error("status bar part too long");
        remote.Clear(kTextAt, chars * sizeof(wchar_t));
        Send(bar, SB_GETTEXTW, static_cast<WPARAM>(i), remote.Param(kTextAt));
        texts.push_back(Quote(remote.ReadText(kTextAt, chars)));
        rights.push_back(Num(edges[static_cast<size_t>(i)]));
    }
    out.Add("parts", Array(texts));
    out.Add("part_edges", Array(rights));
    out.Add("simple", Bool(Send(bar, SB_ISSIMPLE, 0, 0) != 0));
}

void DescribeTabs(HWND tabs, Obj& out) {
    RemoteBuffer remote(tabs);
    const LRESULT count = Send(tabs, TCM_GETITEMCOUNT, 0, 0);
    std::vector<std::string> pages;
    for (int i = 0; i < count; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
        item.cchTextMax = static_cast<int>(kTextChars);
        remote.Clear(kTextAt, 4);
        remote.Write(kStructAt, &item, sizeof item);
        Send(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), remote.Param(kStructAt));
        pages.push_back(Quote(remote.ReadText(kTextAt, kTextChars)));
    }
    out.Add("pages", Array(pages));
    out.Add("current", Num(Send(tabs, TCM_GETCURSEL, 0, 0)));
}

void DescribeUpDown(HWND updown, Obj& out) {
    RemoteBuffer remote(updown);
    remote.Clear(kStructAt, 2 * sizeof(int));
    Send(updown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(remote.At(kStructAt)),
         remote.Param(kStructAt + sizeof(int)));
    int range[2] = {};
    remote.Read(kStructAt, range, sizeof range);
    out.Add("range", Array({Num(range[0]), Num(range[1])}));
    out.Add("position", Num(static_cast<int>(Send(updown, UDM_GETPOS32, 0, 0))));
    const HWND buddy = reinterpret_cast<HWND>(Send(updown, UDM_GETBUDDY, 0, 0));
    out.Add("buddy_id", Num(buddy ? GetDlgCtrlID(buddy) : 0));
}

RECT ClientRectIn(HWND child, HWND top) {
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string RectJson(const RECT& r) {
    return Obj()
        .Add("left", Num(r.left))
        .Add("top", Num(r.top))
        .Add("right", Num(r.right))
        .Add("bottom", Num(r.bottom))
        .Str();
}

std::string DescribeChild(HWND child, HWND top) {
    const std::wstring cls = ClassName(child);
    Obj out;
    out.Add("hwnd", Quote(HwndText(child).c_str()));
    out.Add("parent", Quote(HwndText(GetParent(child)).c_str()));
    out.Add("class", Quote(cls));
    out.Add("id", Num(GetDlgCtrlID(child)));
    out.Add("style", Num(static_cast<long long>(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)))));
    out.Add("visible", Bool(IsWindowVisible(child)));
    out.Add("enabled", Bool(IsWindowEnabled(child)));
    out.Add("rect", RectJson(ClientRectIn(child, top)));
    try {
        out.Add("text", Quote(WindowText(child)));
        if (_wcsicmp(cls.c_str(), WC_LISTVIEWW) == 0) {
            DescribeListView(child, out);
        } else if (_wcsicmp(cls.c_str(), WC_LISTBOXW) == 0) {
            DescribeListBox(child, out);
        } else if (_wcsicmp(cls.c_str(), STATUSCLASSNAMEW) == 0) {
            DescribeStatusBar(child, out);
        } else if (_wcsicmp(cls.c_str(), WC_TABCONTROLW) == 0) {
            DescribeTabs(child, out);
        } else if (_wcsicmp(cls.c_str(), UPDOWN_CLASSW) == 0) {
            DescribeUpDown(child, out);
        } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
            out.Add("checked", Num(Send(child, BM_GETCHECK, 0, 0)));
        }
    } catch (const std::exception& e) {
        out.Add("error", Quote(e.what()));
    }
    return out.Str();
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> Descendants(HWND top) {
    std::vector<HWND> children;
    EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// ---------------------------------------------------------------------------------------------
// Finding the window

struct Target {
    std::wstring title;
    std::optional<HWND> hwnd;  // "hwnd:<hex>"
    std::wstring className;    // --class
    DWORD pid = 0;             // --pid
};

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectChild, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool Matches(HWND hwnd, const Target& target) {
    if (target.hwnd)
        return hwnd == *target.hwnd;
    if (TopLevelTitle(hwnd) != target.title)
        return false;
    if (!target.className.empty() && ClassName(hwnd) != target.className)
        return false;
    if (target.pid) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != target.pid)
            return false;
    }
    return true;
}

// The matching top-level window, a visible one first; nullptr when there is none.
HWND FindTarget(const Target& target, bool visibleOnly) {
    if (target.hwnd) {
        if (!IsWindow(*target.hwnd))
            return nullptr;
        return (!visibleOnly || IsWindowVisible(*target.hwnd)) ? *target.hwnd : nullptr;
    }
    HWND hidden = nullptr;
    for (HWND hwnd : TopLevelWindows()) {
        if (!Matches(hwnd, target))
            continue;
        if (IsWindowVisible(hwnd))
            return hwnd;
        if (!hidden)
            hidden = hwnd;
    }
    return visibleOnly ? nullptr : hidden;
}

HWND RequireTarget(const Target& target) {
    const HWND hwnd = FindTarget(target, false);
    if (!hwnd) {
        DWORD written = 0;
        const std::string line = "perdurix_probe: no window " +
                                 (target.hwnd ? HwndText(*target.hwnd) : Quote(target.title)) + "\n";
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
                  nullptr);
        ExitProcess(1);
    }
    return hwnd;
}

HWND RequireChild(HWND top, int id) {
    for (HWND child : Descendants(top)) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    Fail("window " + HwndText(top) + " has no control with id " + Num(id));
}

std::string TopLevelJson(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT rect = {}, client = {};
    GetWindowRect(hwnd, &rect);
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);  // screen coordinates are the X root's under Wine
    return Obj()
        .Add("hwnd", Quote(HwndText(hwnd).c_str()))
        .Add("class", Quote(ClassName(hwnd)))
        .Add("title", Quote(TopLevelTitle(hwnd)))
        .Add("pid", Num(pid))
        .Add("visible", Bool(IsWindowVisible(hwnd)))
        .Add("iconic", Bool(IsIconic(hwnd)))
        .Add("foreground", Bool(GetForegroundWindow() == hwnd))
        .Add("enabled", Bool(IsWindowEnabled(hwnd)))
        .Add("hung", Bool(IsHungAppWindow(hwnd)))
        .Add("style", Num(static_cast<long long>(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)))))
        .Add("exstyle", Num(static_cast<long long>(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)))))
        .Add("owner", Quote(HwndText(GetWindow(hwnd, GW_OWNER)).c_str()))
        .Add("rect", RectJson(rect))
        .Add("client_width", Num(client.right))
        .Add("client_height", Num(client.bottom))
        .Add("client_origin", Array({Num(origin.x), Num(origin.y)}))
        .Str();
}

// ---------------------------------------------------------------------------------------------
// Commands

int Dump(const Target& target) {
    const HWND top = RequireTarget(target);
    std::vector<std::string> children;
    for (HWND child : Descendants(top))
        children.push_back(DescribeChild(child, top));
    // A tooltip's WM_GETTEXT answers with the tip it shows, which its title does not carry.
    std::string text;
    try {
        text = Quote(WindowText(top));
    } catch (const std::exception& e) {
        text = Quote(e.what());
    }
    WriteOut(Obj()
                 .Add("window", TopLevelJson(top))
                 .Add("text", text)
                 .Add("children", Array(children, ",\n  "))
                 .Str());
    return 0;
}

int List() {
    std::vector<std::string> windows;
    for (HWND hwnd : TopLevelWindows())
        windows.push_back(TopLevelJson(hwnd));
    WriteOut(Array(windows, ",\n "));
    return 0;
}

// The first part of a status bar, read across processes. SB_GETTEXTW writes the whole text
// (the program may change it between two messages, so no length asked first would do) into a
// buffer with room for far more than any status text, and tells its length: only that much is
// copied back. Clearing the whole buffer (64 KB) at each look, as often as a status bar is
// watched, made Wine's client fail now and then under load ("partial write 65536").
std::wstring StatusPart(HWND bar) {
    RemoteBuffer remote(bar);
    remote.Clear(kTextAt, sizeof(wchar_t));
    const size_t length = LOWORD(Send(bar, SB_GETTEXTW, 0, remote.Param(kTextAt)));
    if (length >= kTextChars)
        throw std::runtime_error("status bar part too long");
    return remote.ReadText(kTextAt, length + 1);
}

// Whether a window keeps answering while it works: clicks the button, then sends WM_NULL every
// 100 ms until the work is done or the time is up. The program empties the status bar when the
// work begins and shows its outcome there when it ends, so the work is done when the status bar,
// once seen empty, shows a text again (a text left from earlier work does not count). Each answer
// must come back, and the system must never consider the window hung.
int Answers(const Target& target, double seconds, int button, int statusBar) {
    const HWND hwnd = RequireTarget(target);
    const HWND bar = RequireChild(hwnd, statusBar);
    if (!PostMessageW(RequireChild(hwnd, button), BM_CLICK, 0, 0))
        Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
    const ULONGLONG begin = GetTickCount64();
    const ULONGLONG deadline = begin + static_cast<ULONGLONG>(seconds * 1000.0);
    int sent = 0;
    int answered = 0;
    int hung = 0;
    ULONGLONG slowest = 0;
    long long beganMs = -1;
    long long finishedMs = -1;
    std::wstring status;
    while (GetTickCount64() < deadline) {
        const ULONGLONG start = GetTickCount64();
        DWORD_PTR result = 0;
        ++sent;
        if (SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0)
            ++answered;
        slowest = std::max(slowest, GetTickCount64() - start);
        if (IsHungAppWindow(hwnd))
            ++hung;
        status = StatusPart(bar);
        if (status.empty() && beganMs < 0)
            beganMs = static_cast<long long>(GetTickCount64() - begin);
        if (!status.empty() && beganMs >= 0) {
            finishedMs = static_cast<long long>(GetTickCount64() - begin);
            break;
        }
        Sleep(100);
    }
    WriteOut(Obj()
                 .Add("sent", Num(sent))
                 .Add("answered", Num(answered))
                 .Add("slowest_ms", Num(static_cast<long long>(slowest)))
                 .Add("hung", Num(hung))
                 .Add("began_ms", Num(beganMs))
                 .Add("finished_ms", Num(finishedMs))
                 .Add("status", Quote(status))
                 .Str());
    return 0;
}

// Every text the status bar's first part shows, read every 20 ms (fast enough for texts that
// stand a second), with the milliseconds since the start, until one begins with `last` or the
// time is up. The button (unless 0) is clicked first, so that no text it brings is missed.
int Statuses(const Target& target, int button, int statusBar, double seconds, const std::wstring& last) {
    const HWND hwnd = RequireTarget(target);
    const HWND bar = RequireChild(hwnd, statusBar);
    if (button != 0 && !PostMessageW(RequireChild(hwnd, button), BM_CLICK, 0, 0))
        Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
    const ULONGLONG begin = GetTickCount64();
    const ULONGLONG deadline = begin + static_cast<ULONGLONG>(seconds * 1000.0);
    std::vector<std::string> texts;
    std::optional<std::wstring> shown;
    bool reached = false;
    while (!reached && GetTickCount64() < deadline) {
        const std::wstring status = StatusPart(bar);
        if (status != shown) {
            shown = status;
            texts.push_back(Obj()
                                .Add("ms", Num(static_cast<long long>(GetTickCount64() - begin)))
                                .Add("text", Quote(status))
                                .Str());
            reached = status.rfind(last, 0) == 0;
        }
        Sleep(20);
    }
    WriteOut(Obj().Add("texts", Array(texts, ",\n  ")).Add("reached", Bool(reached)).Str());
    return 0;
}

bool IsListBox(HWND control) {
    return _wcsicmp(ClassName(control).c_str(), WC_LISTBOXW) == 0;
}
bool IsListView(HWND control) {
    return _wcsicmp(ClassName(control).c_str(), WC_LISTVIEWW) == 0;
}

void RequireLine(HWND control, int index, bool allowNone) {
    const bool listBox = IsListBox(control);
    if (!listBox && !IsListView(control))
        Fail("control " + HwndText(control) + " is a " + Utf8(ClassName(control)) +
             ", not a list box or list view");
    const LRESULT count = Send(control, listBox ? LB_GETCOUNT : LVM_GETITEMCOUNT, 0, 0);
    if ((index == -1 && allowNone) || (index >= 0 && index < count))
        return;
    Fail("no line " + Num(index) + " in a list of " + Num(count));
}

// Selects one line as a click would, and tells what the control then reports.
int Select(HWND control, int index) {
    RequireLine(control, index, true);
    if (IsListBox(control)) {
        Send(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // LB_SETCURSEL tells the parent nothing, but a user's click does (LBN_SELCHANGE, when the
        // list box has LBS_NOTIFY), and the program may act on it, e.g. enable its OK button.
        if (GetWindowLongPtrW(control, GWL_STYLE) & LBS_NOTIFY)
            Send(GetParent(control), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
        WriteOut(Obj().Add("selected", Num(Send(control, LB_GETCURSEL, 0, 0))).Str());
        return 0;
    }
    // The list view sends LVN_ITEMCHANGED for each change, as it does for a click. Every other
    // line loses its selection first, so that a list that allows several holds this one only.
    RemoteBuffer remote(control);
    const auto setState = [&](int item, UINT state, UINT mask) {
        LVITEMW lvItem = {};
        lvItem.state = state;
        lvItem.stateMask = mask;
        remote.Write(kStructAt, &lvItem, sizeof lvItem);
        if (!Send(control, LVM_SETITEMSTATE, static_cast<WPARAM>(item), remote.Param(kStructAt)))
            throw std::runtime_error("LVM_SETITEMSTATE failed for line " + Num(item));
    };
    setState(-1, 0, LVIS_SELECTED);
    if (index >= 0) {
        setState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Send(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    }
    WriteOut(Obj()
                 .Add("selected", Num(Send(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)))
                 .Add("focused", Num(Send(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)))
                 .Str());
    return 0;
}

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!PostMessageW(hwnd, msg, wParam, lParam))
        Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
}

// A key press and release with the lParam a keyboard gives: repeat count 1, the scan code, and
// the extended-key flag for the keys of the navigation block (Delete is one).
int Key(HWND control, int virtualKey) {
    const UINT scanCode = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    const bool extended = (virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) || virtualKey == VK_INSERT ||
                          virtualKey == VK_DELETE;
    const LPARAM down = static_cast<LPARAM>(1u | (scanCode << 16) | (extended ? 1u << 24 : 0u));
    const LPARAM up = down | static_cast<LPARAM>((1u << 30) | (1u << 31));
    Post(control, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), down);
    // A key that closes its window (Enter on OK, Esc) may have done so before the release is
    // posted: then there is nobody left to release it for.
    if (!PostMessageW(control, WM_KEYUP, static_cast<WPARAM>(virtualKey), up) && IsWindow(control))
        Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
    return 0;
}

// Where a click on that line lands, in the control's client coordinates: the middle of the
// line's text, brought into view first, as a user would scroll to it.
POINT LineMiddle(HWND control, int index) {
    RECT rect = {};
    if (IsListBox(control)) {
        const auto itemRect = [&] {
            // LB_GETITEMRECT is carried across processes like the other list-box messages.
            if (Send(control, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)) ==
                LB_ERR)
                throw std::runtime_error("LB_GETITEMRECT failed for line " + Num(index));
        };
        itemRect();
        RECT client = {};
        GetClientRect(control, &client);
        if (rect.top < client.top || rect.bottom > client.bottom) {
            Send(control, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
            itemRect();
        }
    } else {
        Send(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
        RemoteBuffer remote(control);
        rect.left = LVIR_LABEL;
        remote.Write(kStructAt, &rect, sizeof rect);
        if (!Send(control, LVM_GETITEMRECT, static_cast<WPARAM>(index), remote.Param(kStructAt)))
            throw std::runtime_error("LVM_GETITEMRECT failed for line " + Num(index));
        remote.Read(kStructAt, &rect, sizeof rect);
    }
    const POINT middle = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    RECT client = {};
    GetClientRect(control, &client);
    if (!PtInRect(&client, middle))
        throw std::runtime_error("line " + Num(index) + " is not in view (its middle is at " + Num(middle.x) +
                                 "," + Num(middle.y) + ")");
    return middle;
}

// The four messages a double click gives a window whose class has CS_DBLCLKS. The list view
// answers WM_LBUTTONDBLCLK with NM_DBLCLK to its parent, a list box with LBS_NOTIFY with
// LBN_DBLCLK; the first press also selects the line, as the user's does.
int DoubleClick(HWND control, int index) {
    RequireLine(control, index, false);
    const POINT at = LineMiddle(control, index);
    const LPARAM where = MAKELPARAM(at.x, at.y);
    Post(control, WM_LBUTTONDOWN, MK_LBUTTON, where);
    Post(control, WM_LBUTTONUP, 0, where);
    Post(control, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
    Post(control, WM_LBUTTONUP, 0, where);
    WriteOut(Obj().Add("x", Num(at.x)).Add("y", Num(at.y)).Str());
    return 0;
}

// The Explorer-style common file dialog (GetOpenFileNameW / GetSaveFileNameW) has its file-name
// field as an editable combo box (cmb13); older templates have a plain edit (edt1) instead.
// Both are direct children of the dialog, as is its OK / Save / Open button (IDOK); other
// controls, deeper down or beside them, may carry the same ids.
constexpr int kFileNameCombo = 0x47C;  // cmb13
constexpr int kFileNameEdit = 0x480;   // edt1

int FileDialog(const Target& target, const std::wstring& path) {
    const HWND dialog = RequireTarget(target);
    if (ClassName(dialog) != L"#32770")
        Fail("window " + HwndText(dialog) + " is a " + Utf8(ClassName(dialog)) + ", not a dialog");
    HWND field = nullptr;
    for (const int id : {kFileNameCombo, kFileNameEdit}) {
        const HWND candidate = GetDlgItem(dialog, id);
        if (candidate && IsWindowVisible(candidate)) {
            field = candidate;
            break;
        }
    }
    // Wine's dialog has a toolbar with id 1 beside the button, so the button is looked up by class.
    HWND ok = nullptr;
    for (HWND button = FindWindowExW(dialog, nullptr, L"Button", nullptr); button && !ok;
         button = FindWindowExW(dialog, button, L"Button", nullptr)) {
        if (GetDlgCtrlID(button) == IDOK)
            ok = button;
    }
    if (!field || !ok)
        Fail("window " + HwndText(dialog) + " is not a file dialog: no file-name field or no OK button");
    Send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    const std::wstring typed = WindowText(field);
    if (typed != path)
        Fail("the file-name field took " + Utf8(typed) + " instead of " + Utf8(path));
    // Posted: the dialog may answer OK with a prompt of its own (the file exists), which waits
    // for a user.
    Post(ok, BM_CLICK, 0, 0);
    WriteOut(
        Obj().Add("field_id", Num(GetDlgCtrlID(field))).Add("field_class", Quote(ClassName(field))).Str());
    return 0;
}

// Polls every few milliseconds: cheap (the lookup asks only the Wine server), and fine enough
// for the start-up benchmark.
int Wait(const Target& target, double seconds, bool untilGone) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    for (;;) {
        const HWND hwnd = FindTarget(target, true);
        if (!untilGone && hwnd) {
            WriteOut(TopLevelJson(hwnd));
            return 0;
        }
        if (untilGone && !hwnd)
            return 0;
        if (GetTickCount64() >= deadline) {
            Say("timed out");
            return 1;
        }
        Sleep(2);
    }
}

int Info() {
    wchar_t separator[16] = {};
    GetLocaleInfoW(GetThreadLocale(), LOCALE_SLIST, separator, 16);
    wchar_t appData[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    wchar_t user[256] = {};
    DWORD userSize = 256;
    GetUserNameW(user, &userSize);
    WriteOut(Obj()
                 .Add("acp", Num(GetACP()))
                 .Add("oemcp", Num(GetOEMCP()))
                 .Add("list_separator", Quote(separator))
                 .Add("appdata", Quote(appData))
                 .Add("user", Quote(user))
                 .Str());
    return 0;
}

int Usage() {
    Fail(
        "usage: perdurix_probe [--class NAME] [--pid N] "
        "dump|list|wait|gone|command|click|settext|size|close|select|key|dblclick|filedialog|answers|"
        "statuses|"
        "info "
        "[<window>] [args]");
}

long ParseNumber(const wchar_t* text, const char* what) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 0);
    if (end == text || *end)
        Fail(std::string("not a number for ") + what + ": " + Utf8(text));
    return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        Target target;
        int i = 1;
        for (; i < argc; ++i) {
            if (std::wcscmp(argv[i], L"--class") == 0 && i + 1 < argc) {
                target.className = argv[++i];
            } else if (std::wcscmp(argv[i], L"--pid") == 0 && i + 1 < argc) {
                target.pid = static_cast<DWORD>(ParseNumber(argv[++i], "--pid"));
            } else {
                break;
            }
        }
        if (i >= argc)
            return Usage();
        const std::wstring command = argv[i++];
        const int rest = argc - i;
        if (command == L"list")
            return List();
        if (command == L"info")
            return Info();
        if (rest < 1)
            return Usage();
        const std::wstring window = argv[i++];
        if (window.rfind(L"hwnd:", 0) == 0) {
            target.hwnd =
                reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(window.c_str() + 5, nullptr, 16)));
        } else {
            target.title = window;
        }
        if (command == L"dump")
            return Dump(target);
        if (command == L"close") {
            if (!PostMessageW(RequireTarget(target), WM_CLOSE, 0, 0))
                Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
            return 0;
        }
        if (rest < 2)
            return Usage();
        if (command == L"filedialog")
            return FileDialog(target, argv[i]);
        if (command == L"answers") {
            if (rest < 4)
                return Usage();
            return Answers(target, ParseNumber(argv[i], "seconds"),
                           static_cast<int>(ParseNumber(argv[i + 1], "button id")),
                           static_cast<int>(ParseNumber(argv[i + 2], "status bar id")));
        }
        if (command == L"statuses") {
            if (rest < 5)
                return Usage();
            return Statuses(target, static_cast<int>(ParseNumber(argv[i], "button id")),
                            static_cast<int>(ParseNumber(argv[i + 1], "status bar id")),
                            ParseNumber(argv[i + 2], "seconds"), argv[i + 3]);
        }
        if (command == L"wait" || command == L"gone") {
            wchar_t* end = nullptr;
            const double seconds = std::wcstod(argv[i], &end);
            if (end == argv[i] || *end)
                Fail("not a number of seconds: " + Utf8(argv[i]));
            return Wait(target, seconds, command == L"gone");
        }
        const long id = ParseNumber(argv[i++], "id");
        if (command == L"place" && rest >= 5) {
            // "place <window> <left> <top> <width> <height>": a move and resize that ends as a
            // user's drag of the frame ends, with WM_EXITSIZEMOVE.
            const HWND top = RequireTarget(target);
            const long y = ParseNumber(argv[i], "top");
            const long width = ParseNumber(argv[i + 1], "width");
            const long height = ParseNumber(argv[i + 2], "height");
            SendMessageW(top, WM_ENTERSIZEMOVE, 0, 0);
            const BOOL placed =
                SetWindowPos(top, nullptr, static_cast<int>(id), static_cast<int>(y), static_cast<int>(width),
                             static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(top, WM_EXITSIZEMOVE, 0, 0);
            if (!placed)
                Fail("SetWindowPos: " + Utf8(ErrorText(GetLastError())));
            return 0;
        }
        if (command == L"size" && rest >= 3) {
            // "size <window> <width> <height>": as a user's drag would ask; the window's own
            // limits (its smallest size) still apply.
            const HWND top = RequireTarget(target);
            const long height = ParseNumber(argv[i], "height");
            if (!SetWindowPos(top, nullptr, 0, 0, static_cast<int>(id), static_cast<int>(height),
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
                Fail("SetWindowPos: " + Utf8(ErrorText(GetLastError())));
            return 0;
        }
        if (command == L"command") {
            const HWND top = RequireTarget(target);
            if (!PostMessageW(top, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0))
                Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
            return 0;
        }
        if (command == L"click") {
            // Posted, not sent: a click that opens a modal dialog would otherwise keep the probe
            // waiting until somebody closed it.
            const HWND child = RequireChild(RequireTarget(target), static_cast<int>(id));
            if (!PostMessageW(child, BM_CLICK, 0, 0))
                Fail("PostMessage: " + Utf8(ErrorText(GetLastError())));
            return 0;
        }
        if (rest >= 3 && (command == L"select" || command == L"key" || command == L"dblclick")) {
            const HWND child = RequireChild(RequireTarget(target), static_cast<int>(id));
            const int number = static_cast<int>(ParseNumber(argv[i], command == L"key" ? "key" : "index"));
            if (command == L"select")
                return Select(child, number);
            if (command == L"key")
                return Key(child, number);
            return DoubleClick(child, number);
        }
        if (command == L"settext" && rest >= 3) {
            const HWND child = RequireChild(RequireTarget(target), static_cast<int>(id));
            Send(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[i]));
            return 0;
        }
        return Usage();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}
