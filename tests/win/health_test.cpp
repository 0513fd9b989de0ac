// The health rules' adapters against the real (Wine) system: listening ports, heartbeat files,
// the address GET against a stand-in server on loopback, the commit charge from the process
// snapshot, and the graceful close of a helper's window.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper_process.h"
#include "win/platform/graceful_close.h"
#include "win/platform/heartbeat_files.h"
#include "win/platform/http_getter.h"
#include "win/platform/processes.h"
#include "win/platform/strings.h"
#include "win/platform/tcp_ports.h"

namespace perdurix::win {
namespace {

using namespace std::chrono_literals;
using testing::HelperCopy;
using testing::RunningHelper;
using testing::WaitFor;
namespace fs = std::filesystem;
constexpr uint64_t kMegabyte = uint64_t{1024} * 1024;

struct TWinsock {
    TWinsock() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~TWinsock() { WSACleanup(); }
};

// A TCP socket listening on a port the system picks, on IPv4 or IPv6 loopback; closed at the end.
class TListener {
  public:
    explicit TListener(int family) {
        FSocket = socket(family, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_storage address{};
        int size = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr.s6_addr[15] = 1;  // ::1
            size = sizeof(sockaddr_in6);
        }
        if (FSocket == INVALID_SOCKET || bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(FSocket, SOMAXCONN) != 0 ||
            getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            Close();
            return;
        }
        FPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~TListener() { Close(); }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    void Close() {
        if (FSocket != INVALID_SOCKET) {
            closesocket(FSocket);
            FSocket = INVALID_SOCKET;
        }
    }
    uint16_t Port() const { return FPort; }
    SOCKET Socket() const { return FSocket; }

  private:
    SOCKET FSocket = INVALID_SOCKET;
    uint16_t FPort = 0;
};

// --- Listening ports --------------------------------------------------------------------------

TEST(HealthListeningPorts, APortIsListedWhileASocketListensOnItOverIPv4AndIPv6) {
    const TWinsock winsock;
    for (const int family : {AF_INET, AF_INET6}) {
        TListener listener(family);
        ASSERT_NE(listener.Port(), 0) << "family " << family;
        const std::optional<TPortSet> open = ReadListeningPorts();
        ASSERT_TRUE(open.has_value());
        EXPECT_EQ(open->count(listener.Port()), 1u) << "family " << family;
        const uint16_t port = listener.Port();
        listener.Close();
        EXPECT_EQ(ReadListeningPorts()->count(port), 0u) << "family " << family;
    }
}

// Many listeners at once: the table outgrows the first buffer and is asked again.
TEST(HealthListeningPorts, ABigTableIsReadWhole) {
    const TWinsock winsock;
    std::vector<std::unique_ptr<TListener>> listeners;
    for (int i = 0; i < 300; ++i) {
        listeners.push_back(std::make_unique<TListener>(AF_INET));
    }
    const std::optional<TPortSet> ports = TWinListeningPorts().ListeningPorts();
    ASSERT_TRUE(ports.has_value());
    for (const auto& listener : listeners) {
        ASSERT_NE(listener->Port(), 0);
        EXPECT_EQ(ports->count(listener->Port()), 1u) << listener->Port();
    }
}

// --- Heartbeat files --------------------------------------------------------------------------

class HealthHeartbeat : public ::testing::Test {
  protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() / ("perdurix_heartbeat_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // A file last written `age` ago.
    fs::path Touch(const std::string& name, std::chrono::seconds age) {
        fs::path file = FFolder / name;
        std::ofstream(file) << "beat";
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER ticks{};
        ticks.LowPart = now.dwLowDateTime;
        ticks.HighPart = now.dwHighDateTime;
        ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000ULL;
        const FILETIME written{ticks.LowPart, ticks.HighPart};
        const TFileHandle handle(CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(handle && SetFileTime(handle.Get(), nullptr, nullptr, &written));
        return file;
    }
    static std::string Path(const fs::path& path) { return Narrow(path.wstring()); }

    fs::path FFolder;
};

// An age within the two seconds a slow machine may take between the touch and the look.
void ExpectAge(std::optional<std::chrono::seconds> age, std::chrono::seconds expected) {
    ASSERT_TRUE(age.has_value());
    EXPECT_GE(*age, expected);
    EXPECT_LE(*age, expected + 2s);
}

TEST_F(HealthHeartbeat, AFilesAgeIsTheTimeSinceItsLastWrite) {
    const fs::path file = Touch("beat.txt", 95s);
    ExpectAge(HeartbeatAge(Path(file)), 95s);
    Touch("beat.txt", 0s);  // written again
    ExpectAge(TWinHeartbeatFiles().HeartbeatAge(Path(file)), 0s);
    // A time ahead of the clock counts as now.
    Touch("beat.txt", -3600s);
    ExpectAge(HeartbeatAge(Path(file)), 0s);
}

TEST_F(HealthHeartbeat, AFoldersAgeIsThatOfItsNewestFile) {
    Touch("old.log", 300s);
    Touch("new.log", 40s);
    Touch("older.log", 7200s);
    fs::create_directories(FFolder / "sub");  // a folder written now is no heartbeat
    ExpectAge(HeartbeatAge(Path(FFolder)), 40s);
    ExpectAge(HeartbeatAge(Path(FFolder) + "\\"), 40s);
}

TEST_F(HealthHeartbeat, NothingWhenTheFileOrAnyFileIsMissing) {
    EXPECT_FALSE(HeartbeatAge(Path(FFolder / "missing.txt")).has_value());
    EXPECT_FALSE(HeartbeatAge(Path(FFolder / "no folder" / "beat.txt")).has_value());
    EXPECT_FALSE(HeartbeatAge("").has_value());
    fs::create_directories(FFolder / "empty" / "sub");
    EXPECT_FALSE(HeartbeatAge(Path(FFolder / "empty")).has_value());
}

// --- The address GET --------------------------------------------------------------------------

// A stand-in web server on 127.0.0.1: answers each connection with the next status of its list
// (the last again once they are used up), or, when told to, reads the request and never answers.
class TStandInServer {
  public:
    explicit TStandInServer(std::vector<int> statuses, bool silent = false)
        : FListener(AF_INET), FStatuses(std::move(statuses)), FSilent(silent) {
        FThread = std::thread([this] { Serve(); });
    }
    ~TStandInServer() {
        FStop = true;
        FListener.Close();
        FThread.join();
        for (SOCKET held : FHeld) {
            closesocket(held);
        }
    }
    TStandInServer(const TStandInServer&) = delete;
    TStandInServer& operator=(const TStandInServer&) = delete;

    std::string Url(const std::string& path = "/health") const {
        return "http://127.0.0.1:" + std::to_string(FListener.Port()) + path;
    }
    int Requests() const { return FRequests; }
    std::string LastRequestLine() const {
        const std::lock_guard<std::mutex> lock(FLock);
        return FLastRequestLine;
    }

  private:
    void Serve() {
        while (!FStop) {
            const SOCKET client = accept(FListener.Socket(), nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<size_t>(got));
            }
            {
                const std::lock_guard<std::mutex> lock(FLock);
                FLastRequestLine = request.substr(0, request.find("\r\n"));
            }
            const size_t index = static_cast<size_t>(FRequests++);
            if (FSilent) {
                FHeld.push_back(client);  // open, and silent
                continue;
            }
            const int status = FStatuses[std::min(index, FStatuses.size() - 1)];
            const std::string body = "status " + std::to_string(status);
            std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                 " Stand-in\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n";
            if (status >= 300 && status < 400) {
                answer += "Location: " + Url("/elsewhere") + "\r\n";
            }
            answer += "\r\n" + body;
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    TListener FListener;
    std::vector<int> FStatuses;
    bool FSilent;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    mutable std::mutex FLock;
    std::string FLastRequestLine;
    std::vector<SOCKET> FHeld;
    std::thread FThread;
};

TEST(HealthAddress, GivesTheStatusOfEachAnswer) {
    const TWinsock winsock;
    TStandInServer server({200, 503, 404, 204});
    TWinAddressProbe probe;
    for (const int expected : {200, 503, 404, 204}) {
        const TAddressAnswer answer = probe.Get(server.Url(), 5s);
        EXPECT_EQ(answer.Status, expected) << answer.Failure;
        EXPECT_FALSE(answer.TimedOut);
        EXPECT_EQ(answer.Failure, "");
    }
    EXPECT_EQ(server.Requests(), 4);
    EXPECT_EQ(server.LastRequestLine(), "GET /health HTTP/1.1");
}

// A redirect is the address's own answer: nothing else is asked.
TEST(HealthAddress, ARedirectIsNotFollowed) {
    const TWinsock winsock;
    TStandInServer server({302, 200});
    EXPECT_EQ(GetAddress(server.Url(), 5s).Status, 302);
    EXPECT_EQ(server.Requests(), 1);
}

TEST(HealthAddress, AServerThatNeverAnswersTimesOutWithinTheTime) {
    const TWinsock winsock;
    TStandInServer server({}, true);
    const auto start = std::chrono::steady_clock::now();
    const TAddressAnswer answer = GetAddress(server.Url(), 2s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(answer.Status.has_value());
    EXPECT_TRUE(answer.TimedOut) << answer.Failure;
    EXPECT_NE(answer.Failure, "");
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
}

TEST(HealthAddress, APortNobodyListensOnFailsWithTheSystemsText) {
    const TWinsock winsock;
    uint16_t port = 0;
    {
        const TListener closed(AF_INET);
        port = closed.Port();
    }
    const TAddressAnswer answer = GetAddress("http://127.0.0.1:" + std::to_string(port) + "/", 5s);
    EXPECT_FALSE(answer.Status.has_value());
    EXPECT_FALSE(answer.TimedOut);
    EXPECT_NE(answer.Failure, "");
    const TAddressAnswer other = GetAddress("ftp://127.0.0.1/", 5s);
    EXPECT_FALSE(other.Status.has_value());
    EXPECT_NE(other.Failure, "");
}

// --- The commit charge from the snapshot ------------------------------------------------------

std::optional<uint64_t> CommitOf(DWORD id) {
    std::optional<uint64_t> found;
    bool listed = false;
    TWinProcessSystem().EnumerateProcessesWithMemory(
        [&](uint32_t process, const std::string&, std::optional<uint64_t> commit) {
            if (process == id) {
                found = commit;
                listed = true;
            }
        });
    EXPECT_TRUE(listed) << id;
    return found;
}

TEST(HealthCommitCharge, AHelperThatCommitsFiftyMegabytesShowsThem) {
    const fs::path program = HelperCopy("health_commit_helper.exe");
    const RunningHelper plain(program, L"Health Plain Helper");
    const RunningHelper committing(program, L"Health Committing Helper", L"--commit 50");
    ASSERT_NE(plain.Window(), nullptr);
    ASSERT_NE(committing.Window(), nullptr);
    const std::optional<uint64_t> base = CommitOf(plain.Id());
    const std::optional<uint64_t> more = CommitOf(committing.Id());
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(more.has_value());
    EXPECT_GT(*base, 0u);
    EXPECT_GE(*more, *base + 48 * kMegabyte);
    EXPECT_LT(*more, *base + 70 * kMegabyte);
}

TEST(HealthCommitCharge, ALeakingHelperGrows) {
    const RunningHelper leaking(HelperCopy("health_leak_helper.exe"), L"Health Leaking Helper", L"--leak 20");
    ASSERT_NE(leaking.Window(), nullptr);
    const uint64_t first = CommitOf(leaking.Id()).value_or(0);
    EXPECT_TRUE(WaitFor([&] { return CommitOf(leaking.Id()).value_or(0) >= first + 20 * kMegabyte; }, 10s));
}

// --- The graceful close -----------------------------------------------------------------------

TEST(HealthGracefulClose, WmCloseReachesTheHelpersWindowAndItEnds) {
    const fs::path saved =
        fs::temp_directory_path() / ("perdurix_saved_" + std::to_string(GetCurrentProcessId()));
    fs::remove(saved);
    RunningHelper helper(HelperCopy("health_close_helper.exe"), L"Health Close Helper",
                         L"--save-on-close \"" + saved.wstring() + L"\"");
    ASSERT_NE(helper.Window(), nullptr);
    TWinGracefulClose close;
    EXPECT_EQ(close.AskToClose(helper.Id()), 1);
    EXPECT_TRUE(WaitFor([&] { return helper.Ended(); }, 10s));
    EXPECT_TRUE(fs::exists(saved));
    fs::remove(saved);
}

TEST(HealthGracefulClose, AProcessWithoutAVisibleWindowIsToldNothing) {
    // This test program has no window; a process that is not there has none either.
    EXPECT_EQ(PostCloseToWindowsOf(GetCurrentProcessId()), 0);
    EXPECT_EQ(PostCloseToWindowsOf(0), 0);
    const RunningHelper helper(HelperCopy("health_hidden_helper.exe"), L"Health Hidden Helper");
    ASSERT_NE(helper.Window(), nullptr);
    ShowWindow(helper.Window(), SW_HIDE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(helper.Window()); }, 5s));
    EXPECT_EQ(PostCloseToWindowsOf(helper.Id()), 0);
    EXPECT_FALSE(helper.Ended());
}

}  // namespace
}  // namespace perdurix::win

namespace perdurix::win {
namespace {

// --- The helper's health options, as the end-to-end tests will use them ---------------------

TEST(HealthHelper, BeatsForAWhileThenFallsSilentWhileItsWindowStays) {
    const fs::path beat =
        fs::temp_directory_path() / ("perdurix_beat_" + std::to_string(GetCurrentProcessId()));
    fs::remove(beat);
    const RunningHelper helper(HelperCopy("health_beat_helper.exe"), L"Health Beat Helper",
                               L"--heartbeat \"" + beat.wstring() + L"\" --beat-for 2");
    ASSERT_NE(helper.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return HeartbeatAge(Narrow(beat.wstring())).has_value(); }, 5s));
    EXPECT_TRUE(WaitFor([&] { return HeartbeatAge(Narrow(beat.wstring())).value_or(0s) >= 3s; }, 10s));
    EXPECT_FALSE(helper.Ended());
    fs::remove(beat);
}

TEST(HealthHelper, ListensOnItsPortForTheTimeGiven) {
    const TWinsock winsock;
    uint16_t port = 0;
    {
        const TListener free(AF_INET);
        port = free.Port();
    }
    const RunningHelper helper(HelperCopy("health_listen_helper.exe"), L"Health Listen Helper",
                               L"--listen " + std::to_wstring(port) + L" --listen-for 6");
    ASSERT_NE(helper.Window(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return ReadListeningPorts().value_or(TPortSet{}).count(port) == 1; }, 5s));
    EXPECT_TRUE(WaitFor([&] { return ReadListeningPorts().value_or(TPortSet{}).count(port) == 0; }, 15s));
    EXPECT_FALSE(helper.Ended());
}

TEST(HealthHelper, EndsAtOnceWithTheExitCodeGiven) {
    const fs::path program = HelperCopy("health_exit_helper.exe");
    for (const auto& [argument, expected] :
         {std::pair<std::wstring, DWORD>{L"42", 42}, {L"0xC000013A", 0xC000013A}}) {
        std::wstring commandLine = L"\"" + program.wstring() + L"\" --exit-code " + argument;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info));
        const TKernelHandle process(info.hProcess);
        const TKernelHandle thread(info.hThread);
        ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process.Get(), &code);
        EXPECT_EQ(code, expected);
    }
}

}  // namespace
}  // namespace perdurix::win
