// The online services on Windows: PostForm over WinHTTP, the update check with its real
// adapters, the feedback window and the popup, against web hosts on loopback that
// run_online_tests.py starts (it passes their addresses in the environment).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/online/feedback.h"
#include "core/online/form_encoding.h"
#include "core/online/update_check.h"
#include "core/text/text.h"
#include "core/watchlist/list_file.h"
#include "recorders.h"
#include "win/app/app_form.h"
#include "win/engine/process_waits.h"
#include "win/engine/window_list.h"
#include "win/online/checker.h"
#include "win/online/feedback_form.h"
#include "win/online/new_ver.h"
#include "win/platform/code_page.h"
#include "win/platform/environment.h"
#include "win/platform/file_store.h"
#include "win/platform/folder_watch.h"
#include "win/platform/http_poster.h"
#include "win/platform/processes.h"
#include "win/platform/profile.h"
#include "win/platform/registry.h"
#include "win/platform/services.h"
#include "win/platform/shell_runner.h"
#include "win/platform/strings.h"
#include "win/platform/system_description.h"
#include "win/ui/dpi.h"

namespace perdurix::win {
namespace {

using testing::RecordingPrompts;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("run these tests through run_online_tests.py (") + name +
                                 " is not set)");
    }
    return value;
}

std::string Host() {
    return Env("PERDURIX_TEST_HOST");
}
std::string FallbackHost() {
    return Env("PERDURIX_TEST_FALLBACK_HOST");
}
std::string DeadHost() {
    return Env("PERDURIX_TEST_DEAD_HOST");
}
// Poses as the host: a certificate from a root nobody trusts on 443, plain HTTP on 80 that
// answers everything.
std::string ImpostorHost() {
    return Env("PERDURIX_TEST_IMPOSTOR_HOST");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last request a host received on a path, as lines: scheme, "METHOD path", Content-Type,
// Connection, body (the test server keeps them); none when it received none.
std::vector<std::string> LastRequest(const std::string& host, const std::string& path) {
    try {
        return SplitLines(PostForm("http://" + host + "/requests?path=" + path, {}, 5000));
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).find("404") != std::string::npos) {
            return {};
        }
        throw;
    }
}

std::vector<std::string> SplitFields(const std::string& body) {
    std::vector<std::string> pairs;
    size_t start = 0;
    while (start <= body.size()) {
        const size_t end = std::min(body.find('&', start), body.size());
        pairs.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return pairs;
}

// What a test sees of a post that must fail: its message.
std::string FailureOf(const std::string& url, const std::vector<std::string>& fields, int timeoutMs) {
    try {
        PostForm(url, fields, timeoutMs);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

void Pump(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (std::chrono::steady_clock::now() < until);
}

// ---------------------------------------------------------------------------------------------
// PostForm

TEST(PostForm, HttpsPostCarriesTheHeadersAndTheEncodedFields) {
    const std::string answer = PostForm("https://" + Host() + "/echo",
                                        {"cmd=check", "text=a b+c\r\n\xC3\xA9", "no equals", "=x"}, 5000);
    const std::vector<std::string> request = SplitLines(answer);
    ASSERT_EQ(request.size(), 5u) << answer;
    EXPECT_EQ(request[0], "https");
    EXPECT_EQ(request[1], "POST /echo");
    EXPECT_EQ(request[2], "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(FoldAscii(request[3]), "close");
    EXPECT_EQ(request[4], "cmd=check&text=a+b%2Bc%0D%0A%C3%A9");
}

TEST(PostForm, PlainHttpPostHasTheContentTypeWithoutCharset) {
    const std::vector<std::string> request =
        SplitLines(PostForm("http://" + Host() + "/echo", {"cmd=feedback", "email=me@example.com"}, 5000));
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[0], "http");
    EXPECT_EQ(request[2], "application/x-www-form-urlencoded");
    EXPECT_EQ(request[4], "cmd=feedback&email=me%40example.com");
}

TEST(PostForm, ErrorStatusIsTextOverHttpsAndAFailureOverHttp) {
    EXPECT_EQ(PostForm("https://" + Host() + "/status404", {"a=1"}, 5000), "missing page");
    const std::string failure = FailureOf("http://" + Host() + "/status404", {"a=1"}, 5000);
    EXPECT_NE(failure.find("404"), std::string::npos) << failure;
}

TEST(PostForm, BodyIsDecodedByTheAnswersCharsetAndUtf8WithoutOne) {
    EXPECT_EQ(PostForm("https://" + Host() + "/latin1", {"a=1"}, 5000), "caf\xC3\xA9 \xC2\xA3");
    EXPECT_EQ(PostForm("http://" + Host() + "/plain-utf8", {"a=1"}, 5000), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(CodePageOfCharset("ISO-8859-1"), 28591u);
    EXPECT_EQ(CodePageOfCharset("no-such-charset"), static_cast<unsigned>(CP_UTF8));
}

TEST(PostForm, CertificatesAreValidated) {
    // A root nobody trusts, and a trusted certificate for another name: both refused.
    const std::string untrusted =
        FailureOf("https://" + Host() + ":" + Env("PERDURIX_TEST_UNTRUSTED_PORT") + "/echo", {"a=1"}, 5000);
    EXPECT_FALSE(untrusted.empty()) << "a certificate from an unknown root was accepted";
    const std::string otherName =
        FailureOf("https://" + Host() + ":" + Env("PERDURIX_TEST_OTHER_NAME_PORT") + "/echo", {"a=1"}, 5000);
    EXPECT_FALSE(otherName.empty()) << "a certificate for another host was accepted";
}

TEST(PostForm, FailuresComeBackAsErrorsWithTheSystemsText) {
    // TLS to a plain server, and nobody listening.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FailureOf("https://" + Host() + ":80/echo", {"a=1"}, 10000).empty());
    EXPECT_FALSE(FailureOf("https://" + DeadHost() + "/echo", {"a=1"}, 10000).empty());
    EXPECT_FALSE(FailureOf("http://" + DeadHost() + "/echo", {"a=1"}, 10000).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "a refused connection fails at once, not after the time-out";
    EXPECT_FALSE(FailureOf("ftp://" + Host() + "/x", {"a=1"}, 1000).empty());
}

// The servers hold these requests for a minute; the posts must end long before that.
TEST(PostForm, TimeOutEndsAPlainPostThatGetsNoAnswer) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FailureOf("http://" + Host() + "/hang", {"a=1"}, 1000).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The servers drip an answer that would be complete a minute on; the one deadline ends the
// request, however often a byte arrives.
TEST(PostForm, OneDeadlineEndsAServerThatAnswersAByteAtATime) {
    for (const char* scheme : {"https://", "http://"}) {
        for (const char* path : {"/drip-body", "/drip-headers"}) {
            const std::string url = scheme + Host() + path;
            const auto start = std::chrono::steady_clock::now();
            const std::string failure = FailureOf(url, {"a=1"}, 3000);
            const double took = SecondsSince(start);
            EXPECT_FALSE(failure.empty()) << url;
            EXPECT_GE(took, 2.5) << url;
            EXPECT_LT(took, 4.5) << url << ": the request lasted beyond its deadline";
        }
    }
}

TEST(PostForm, AtMost64KiBOfAnAnswerAreRead) {
    EXPECT_EQ(PostForm("https://" + Host() + "/64k", {"a=1"}, 10000).size(), 65536u);
    for (const char* path : {"/64k-and-1", "/50m", "/endless"}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = FailureOf("https://" + Host() + path, {"a=1"}, 20000);
        EXPECT_EQ(failure, "The answer is longer than 65536 bytes") << path;
        EXPECT_LT(SecondsSince(start), 5.0) << path << ": the rest of the answer is not read";
    }
}

TEST(PostForm, TimeOutEndsATlsHandshakeThatGetsNoAnswer) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FailureOf("https://" + Host() + ":" + Env("PERDURIX_TEST_SILENT_PORT") + "/x", {"a=1"}, 1000)
                     .empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// ---------------------------------------------------------------------------------------------
// The update check with the real adapters

class RecordingNotice : public INoticeBox {
  public:
    std::vector<std::string> Shown;
    void ShowNotice(const std::string& text) override { Shown.push_back(text); }
};

std::wstring TestKeyName() {
    return L"Software\\TANWICK\\PerdurixTests\\" +
           Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

std::string StoredValue(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[512] = {};
    DWORD bytes = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, (key + L"\\Settings").c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                     &bytes) != ERROR_SUCCESS) {
        return "<absent>";
    }
    return Narrow(buffer);
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestKeyName().c_str()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestKeyName().c_str()); }

    // Runs one check on its own worker thread, as the program does, waits for its end, and gives
    // the result it published (an empty one when it never ended).
    std::shared_ptr<const TUpdateResult> Check(const std::string& origin) {
        auto check = std::make_shared<TUpdateCheck>(
            TUpdateServices{std::make_shared<TWinFormPoster>(),
                            std::make_shared<TRegistryUpdateStore>(TestKeyName()),
                            std::make_shared<TWinUpdateSystem>(GetThreadLocale()), Notice},
            MakeIdentity("TANWICK", "Perdurix", 0x00030004), origin);
        TChecker::Start(check);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!check->IsDone() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(check->IsDone());
        if (check->Result() == nullptr) {
            return std::make_shared<const TUpdateResult>();
        }
        return std::shared_ptr<const TUpdateResult>(check, check->Result());
    }

    void Store(const wchar_t* name, const std::wstring& value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, (TestKeyName() + L"\\Settings").c_str(), name, REG_SZ,
                        value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    std::shared_ptr<RecordingNotice> Notice = std::make_shared<RecordingNotice>();
};

TEST_F(UpdateCheckTest, HttpsAnswerIsUsedAndTheRequestDescribesThisMachine) {
    auto check = Check("https://" + Host());
    EXPECT_FALSE(check->CheckFailed) << check->CheckErrors;
    EXPECT_TRUE(check->NewVersionFound);
    EXPECT_EQ(check->AnnouncedVersion, "3.5");
    EXPECT_EQ(check->CurrentURL, "https://" + Host() + "/download/perdurix-3.5.zip");
    EXPECT_EQ(StoredValue(TestKeyName(), L"LastUpdateCheckCount"), "1");
    EXPECT_EQ(StoredValue(TestKeyName(), L"LastUpdateCheck"), TWinUpdateSystem(0).Today());
    EXPECT_EQ(UnscrambleText(StoredValue(TestKeyName(), L"CurrentURL")), check->CurrentURL);

    const std::vector<std::string> request = LastRequest(Host(), "/php/check2.php");
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[0], "https");
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (const std::string& pair : SplitFields(request[4])) {
        names.push_back(pair.substr(0, pair.find('=')));
        values[names.back()] = pair.substr(pair.find('=') + 1);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cmd", "appname", "version", "os", "local", "guid"}));
    EXPECT_EQ(values["cmd"], "check");
    EXPECT_EQ(values["appname"], "TANWICK+-+Perdurix");
    EXPECT_EQ(values["version"], "3.4");
    EXPECT_EQ(values["guid"], FormEncodeComponent(ReadMachineGuid()));
    EXPECT_FALSE(ReadMachineGuid().empty()) << "Wine's prefix has a MachineGuid";
    EXPECT_EQ(values["local"], GetLocaleCode(GetThreadLocale()));
    EXPECT_NE(values["os"].find("%28Version+"), std::string::npos) << values["os"];
    EXPECT_NE(values["os"].find("64-bit+Edition%29"), std::string::npos) << values["os"];
}

// What someone on the way can do: refuse HTTPS (the fallback host has no port 443), or offer
// it with a certificate of their own, and answer in clear text on port 80.
TEST_F(UpdateCheckTest, AFailedHttpsCheckIsNotAskedAgainInClearText) {
    for (const std::string& host : {FallbackHost(), ImpostorHost()}) {
        Notice->Shown.clear();
        auto check = Check("https://" + host);
        EXPECT_TRUE(check->CheckFailed) << host;
        EXPECT_EQ(check->CheckErrors.rfind("HTTPS Response:\r", 0), 0u) << check->CheckErrors;
        EXPECT_EQ(check->CheckErrors.find("HTTP Response:"), std::string::npos) << check->CheckErrors;
        EXPECT_FALSE(check->NewVersionFound) << host;
        EXPECT_EQ(check->AnnouncedVersion, "") << host;
        EXPECT_TRUE(Notice->Shown.empty()) << host << ": a notice in clear text was shown";
        EXPECT_EQ(UnscrambleText(StoredValue(TestKeyName(), L"CurrentURL")), "") << host;
        EXPECT_TRUE(LastRequest(host, "/php/check2.php").empty())
            << host << ": the machine's details went out in clear text";
    }
}

TEST_F(UpdateCheckTest, OnlyAHostNamedWithHttpIsAskedInClearText) {
    auto check = Check("http://" + FallbackHost());
    EXPECT_FALSE(check->CheckFailed) << check->CheckErrors;
    EXPECT_EQ(check->AnnouncedVersion, "3.6");
    const std::vector<std::string> request = LastRequest(FallbackHost(), "/php/check2.php");
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[0], "http");
    EXPECT_EQ(request[2], "application/x-www-form-urlencoded");
}

TEST_F(UpdateCheckTest, NoServerRecordsTheFailureAndCountsTheRequest) {
    auto check = Check("https://" + DeadHost());
    EXPECT_TRUE(check->CheckFailed);
    EXPECT_EQ(check->CheckErrors.rfind("HTTPS Response:\r", 0), 0u) << check->CheckErrors;
    EXPECT_FALSE(check->NewVersionFound);
    EXPECT_EQ(StoredValue(TestKeyName(), L"LastUpdateCheckCount"), "1");
}

TEST_F(UpdateCheckTest, AnAnswerLongerThan64KiBIsAFailedCheck) {
    auto check = Check("https://" + Host() + "/big");
    EXPECT_TRUE(check->CheckFailed);
    EXPECT_NE(check->CheckErrors.find("longer than 65536 bytes"), std::string::npos) << check->CheckErrors;
    EXPECT_FALSE(check->NewVersionFound);
    EXPECT_EQ(check->AnnouncedVersion, "");
}

TEST_F(UpdateCheckTest, ShowUpdateZeroTriesNothing) {
    Store(L"ShowUpdate", L"0");
    auto check = Check("https://" + DeadHost());
    EXPECT_FALSE(check->CheckFailed) << "no request was tried: " << check->CheckErrors;
    EXPECT_EQ(check->ShowUpdate, 0);
    EXPECT_EQ(StoredValue(TestKeyName(), L"LastUpdateCheckCount"), "<absent>");
}

TEST_F(UpdateCheckTest, SixthRequestOfTheDayIsNotMade) {
    Store(L"LastUpdateCheck", Widen(TWinUpdateSystem(0).Today()));
    Store(L"LastUpdateCheckCount", L"5");
    auto check = Check("https://" + DeadHost());
    EXPECT_FALSE(check->CheckFailed) << check->CheckErrors;
    EXPECT_EQ(StoredValue(TestKeyName(), L"LastUpdateCheckCount"), "5");
}

TEST(UpdateSystem, LocaleCodeAndItsFallback) {
    EXPECT_EQ(GetLocaleCode(1033), "en-US");
    EXPECT_EQ(GetLocaleCode(0), "en-US");
    EXPECT_EQ(GetLocaleCode(1031), "de-DE");
    EXPECT_EQ(GetLocaleCode(0x7FFF), "xx") << "not a supported locale";
}

TEST(UpdateSystem, StoreThatIsNotOpenRefusesAndOpenCreatesTheKey) {
    const std::wstring key = L"Software\\TANWICK\\PerdurixTests\\Store";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    TRegistryUpdateStore store(key);
    EXPECT_THROW(store.ReadString("ShowUpdate"), std::runtime_error);
    EXPECT_THROW(store.WriteString("ShowUpdate", "1"), std::runtime_error);
    store.Open();
    EXPECT_EQ(store.ReadString("ShowUpdate"), "");
    store.WriteString("CurrentURL", "caf\xC3\xA9");
    EXPECT_EQ(store.ReadString("CurrentURL"), "caf\xC3\xA9");
    EXPECT_EQ(StoredValue(key, L"CurrentURL"), "caf\xC3\xA9");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// ---------------------------------------------------------------------------------------------
// The feedback window

class FeedbackFormTest : public ::testing::Test {
  protected:
    void Open(const std::string& origin) {
        Form = std::make_unique<TFeedbackForm>(
            TFeedbackContext{Poster, MakeIdentity("TANWICK", "Perdurix", 0x00030004), origin, &Prompts});
        ASSERT_TRUE(Form->Create(nullptr));
        ShowWindow(Form->Handle(), SW_SHOW);
    }
    void Type(int id, const std::string& text) { SetWindowTextW(Form->Control(id), Widen(text).c_str()); }
    std::string Text(int id) {
        wchar_t buffer[20000] = {};
        GetWindowTextW(Form->Control(id), buffer, 20000);
        return Narrow(buffer);
    }
    // A press of the left mouse button on a rating panel.
    void Press(int id) {
        SendMessageW(Form->Control(id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        SendMessageW(Form->Control(id), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }
    void Send() { SendMessageW(Form->Control(TFeedbackForm::kSend), BM_CLICK, 0, 0); }
    // Handles the window's messages (its timer looks for the outcome) until a box has been
    // shown or `seconds` have passed; returns how long that took.
    double WaitForBox(double seconds = 20) {
        const auto start = std::chrono::steady_clock::now();
        while (Prompts.Messages.empty() && SecondsSince(start) < seconds) {
            Pump(20);
        }
        return SecondsSince(start);
    }
    void SendAndWait() {
        Send();
        WaitForBox();
    }

    std::shared_ptr<TWinFormPoster> Poster = std::make_shared<TWinFormPoster>();
    RecordingPrompts Prompts;
    std::unique_ptr<TFeedbackForm> Form;
};

TEST_F(FeedbackFormTest, LayoutTextsAndLimits) {
    Open("https://" + Host());
    wchar_t caption[64] = {};
    GetWindowTextW(Form->Handle(), caption, 64);
    EXPECT_EQ(Narrow(caption), "Perdurix feedback");
    RECT client{};
    GetClientRect(Form->Handle(), &client);
    const UINT dpi = GetDpiForWindow(Form->Handle());
    EXPECT_EQ(client.right, MulDiv(525, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(326, static_cast<int>(dpi), 96));
    EXPECT_EQ(Text(TFeedbackForm::kTitleLabel), "We would really appreciate your feedback.");
    // The labels carry access keys ("&"), which the caption shows as an underline.
    auto shown = [](std::string text) {
        std::erase(text, '&');
        return text;
    };
    EXPECT_EQ(shown(Text(TFeedbackForm::kQuestionLabel)), "What did you like or dislike?");
    EXPECT_EQ(shown(Text(TFeedbackForm::kAddressLabel)), "Include my e-mail:");
    EXPECT_EQ(Text(TFeedbackForm::kSend), "Send");
    EXPECT_EQ(SendMessageW(Form->Control(TFeedbackForm::kMessage), EM_GETLIMITTEXT, 0, 0), 10000);
    EXPECT_EQ(SendMessageW(Form->Control(TFeedbackForm::kAddress), EM_GETLIMITTEXT, 0, 0), 100);
    const LONG_PTR style = GetWindowLongPtrW(Form->Handle(), GWL_STYLE);
    EXPECT_TRUE((style & WS_SYSMENU) != 0);
    EXPECT_FALSE((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) != 0);
    EXPECT_EQ(Form->Rating(), TRating::None);
}

TEST_F(FeedbackFormTest, RatingPanelsFollowTheSelectionRule) {
    Open("https://" + Host());
    Press(TFeedbackForm::kLike);
    EXPECT_EQ(Form->Rating(), TRating::Like);
    Press(TFeedbackForm::kDislike);
    EXPECT_EQ(Form->Rating(), TRating::Dislike);
    Press(TFeedbackForm::kDislike);
    EXPECT_EQ(Form->Rating(), TRating::None);
    // Only the left button counts.
    SendMessageW(Form->Control(TFeedbackForm::kLike), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(Form->Rating(), TRating::None);
}

TEST_F(FeedbackFormTest, SendReachesTheServerWithTheFieldsInOrderAndCloses) {
    Open("https://" + Host());
    Press(TFeedbackForm::kLike);
    Type(TFeedbackForm::kMessage, "Keeps my tools up.\r\nThanks & regards");
    Type(TFeedbackForm::kAddress, " me+perdurix@example.com ");
    SendAndWait();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Caption, "Success");
    EXPECT_EQ(Prompts.Messages[0].Text, "Your feedback is received.\r\rThank you!");
    EXPECT_FALSE(Form->IsOpen()) << "a successful send closes the window";
    const std::vector<std::string> request = LastRequest(Host(), "/php/feedback.php");
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[0], "https");
    EXPECT_EQ(
        request[4],
        "cmd=feedback&appname=TANWICK+-+Perdurix&version=3.4&feedback=I+like+it%21%0DKeeps+my+tools+up.%0D%0A"
        "Thanks+%26+regards&email=me%2Bperdurix%40example.com");
}

// The message and the address never go out in clear text, whoever answers on port 80.
TEST_F(FeedbackFormTest, AFailedHttpsSendIsNotTriedAgainInClearText) {
    for (const std::string& host : {FallbackHost(), ImpostorHost()}) {
        Prompts.Messages.clear();
        Open("https://" + host);
        Type(TFeedbackForm::kMessage, "Private words");
        Type(TFeedbackForm::kAddress, "me@example.com");
        SendAndWait();
        ASSERT_EQ(Prompts.Messages.size(), 1u) << host;
        EXPECT_EQ(Prompts.Messages[0].Caption, "Failure") << host;
        EXPECT_TRUE(Form->IsOpen()) << host;
        EXPECT_EQ(Text(TFeedbackForm::kMessage), "Private words") << host;
        EXPECT_TRUE(LastRequest(host, "/php/feedback.php").empty())
            << host << ": the feedback went out in clear text";
    }
}

TEST_F(FeedbackFormTest, OnlyAHostNamedWithHttpGetsThePostInClearText) {
    Open("http://" + FallbackHost());
    Type(TFeedbackForm::kMessage, "Over plain HTTP");
    SendAndWait();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Caption, "Success");
    EXPECT_EQ(LastRequest(FallbackHost(), "/php/feedback.php").at(4),
              "cmd=feedback&appname=TANWICK+-+Perdurix&version=3.4&feedback=Over+plain+HTTP");
}

TEST_F(FeedbackFormTest, FailedSendKeepsTheWindowAndEverythingInIt) {
    Open("https://" + DeadHost());
    Press(TFeedbackForm::kDislike);
    Type(TFeedbackForm::kMessage, "Nobody listens");
    Type(TFeedbackForm::kAddress, "me@example.com");
    SendAndWait();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Caption, "Failure");
    EXPECT_EQ(Prompts.Messages[0].Kind, MessageKind::Error);
    EXPECT_TRUE(Form->IsOpen());
    EXPECT_EQ(Text(TFeedbackForm::kMessage), "Nobody listens");
    EXPECT_EQ(Text(TFeedbackForm::kAddress), "me@example.com");
    EXPECT_EQ(Form->Rating(), TRating::Dislike);
}

TEST_F(FeedbackFormTest, EmptyMessageAndInvalidAddressSendNothing) {
    Open("https://" + DeadHost());  // a send would fail with a "Failure" box; none may appear
    Type(TFeedbackForm::kMessage, " \r\n\r\n ");
    Send();
    WaitForBox(1);
    EXPECT_EQ(Prompts.Beeps, 1);
    EXPECT_TRUE(Prompts.Messages.empty());
    EXPECT_FALSE(Form->IsSending());
    Type(TFeedbackForm::kMessage, "Hello");
    Type(TFeedbackForm::kAddress, "j\xC3\xBCrgen@example.com");
    Send();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Text, "Invalid e-mail address!");
    EXPECT_EQ(GetFocus(), Form->Control(TFeedbackForm::kAddress));
    EXPECT_TRUE(Form->IsOpen());
}

// The server drips an "OK" that would be complete a minute on.
TEST_F(FeedbackFormTest, WhileSendingTheButtonSaysSoAndTheDeadlineEndsTheSend) {
    Open("https://" + Host() + "/slow");
    Type(TFeedbackForm::kMessage, "Slowly");
    SetFocus(Form->Control(TFeedbackForm::kSend));
    const auto start = std::chrono::steady_clock::now();
    Send();
    EXPECT_LT(SecondsSince(start), 0.5) << "Send returns at once; the post runs on a worker";
    EXPECT_TRUE(Form->IsSending());
    EXPECT_EQ(Text(TFeedbackForm::kSend), "Sending...");
    EXPECT_FALSE(IsWindowEnabled(Form->Control(TFeedbackForm::kSend)));
    EXPECT_EQ(GetFocus(), Form->Control(TFeedbackForm::kMessage))
        << "the keyboard (and Escape) stays in the window";
    Send();  // a disabled button ignores the click; the sender ignores a second press anyway
    const double took = WaitForBox();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Caption, "Failure");
    EXPECT_GE(took, 9.0);
    EXPECT_LT(took, 12.5) << "one deadline of 10 s for the whole request";
    EXPECT_FALSE(Form->IsSending());
    EXPECT_EQ(Text(TFeedbackForm::kSend), "Send");
    EXPECT_TRUE(IsWindowEnabled(Form->Control(TFeedbackForm::kSend)));
    EXPECT_EQ(Text(TFeedbackForm::kMessage), "Slowly");
}

TEST_F(FeedbackFormTest, ClosingWhileSendingAbandonsTheSend) {
    Open("https://" + Host() + "/slow");
    Type(TFeedbackForm::kMessage, "Never mind");
    Send();
    ASSERT_TRUE(Form->IsSending());
    SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(Form->IsOpen());
    Form.reset();  // the window object goes too, as after the menu's modal run
    // The worker gives up at its deadline, after the window has gone: nothing is shown.
    WaitForBox(12);
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(FeedbackFormTest, EscapeClosesFromTheMemoTheButtonAndTheAddress) {
    for (int id : {TFeedbackForm::kMessage, TFeedbackForm::kSend, TFeedbackForm::kAddress}) {
        Open("https://" + Host());
        MSG down{Form->Control(id), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
        MSG character{Form->Control(id), WM_CHAR, VK_ESCAPE, 0, 0, {}};
        if (id == TFeedbackForm::kAddress) {
            EXPECT_FALSE(Form->PreTranslateMessage(down)) << "the key-down goes on to become a key-press";
            EXPECT_TRUE(Form->PreTranslateMessage(character)) << "the key-press is swallowed";
        } else {
            EXPECT_TRUE(Form->PreTranslateMessage(down));
        }
        EXPECT_FALSE(Form->IsOpen()) << id;
    }
}

// Moved to a screen of twice the resolution: the frame Windows suggests, and texts, places and
// pictures twice as large.
TEST_F(FeedbackFormTest, FollowsAChangeOfResolution) {
    Open("https://" + Host());
    RECT suggested{40, 30, 40 + 1070, 30 + 700};
    SendMessageW(Form->Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(Form->Handle(), &frame);
    EXPECT_TRUE(EqualRect(&frame, &suggested) != FALSE);
    RECT send{};
    GetWindowRect(Form->Control(TFeedbackForm::kSend), &send);
    EXPECT_EQ(send.right - send.left, 2 * 172);
    EXPECT_EQ(send.bottom - send.top, 2 * 33);
    auto fontHeight = [this](int id) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Form->Control(id), WM_GETFONT, 0, 0)), sizeof(font),
                   &font);
        return font.lfHeight;
    };
    EXPECT_EQ(fontHeight(TFeedbackForm::kMessage), -MulDiv(10, 192, 72));
    EXPECT_EQ(fontHeight(TFeedbackForm::kQuestionLabel), -MulDiv(10, 192, 72));
    EXPECT_EQ(fontHeight(TFeedbackForm::kTitleLabel), -MulDiv(12, 192, 72));
    EXPECT_EQ(fontHeight(TFeedbackForm::kSend), -MulDiv(12, 192, 72));
    BUTTON_IMAGELIST images{};
    ASSERT_TRUE(SendMessageW(Form->Control(TFeedbackForm::kSend), BCM_GETIMAGELIST, 0,
                             reinterpret_cast<LPARAM>(&images)));
    int width = 0;
    int height = 0;
    ImageList_GetIconSize(images.himl, &width, &height);
    EXPECT_EQ(width, 2 * 24) << "the picture on Send";
}

// ---------------------------------------------------------------------------------------------
// The popup

class RecordingShell : public IShell {
  public:
    std::vector<std::wstring> Opened;
    std::vector<std::wstring> Verbs;
    void Execute(HWND,
                 const std::wstring& verb,
                 const std::wstring& file,
                 const std::wstring&,
                 const std::wstring&,
                 int) override {
        Verbs.push_back(verb);
        Opened.push_back(file);
    }
};

class NewVerTest : public ::testing::Test {
  protected:
    void Open(const std::string& url) {
        Popup = std::make_unique<TNewVer>(
            TNewVerContext{nullptr, Shell, "Perdurix", "3.5", url, "www.example.com"});
        EXPECT_TRUE(Popup->Create());
        Pump(300);  // TimerStart opens it
    }
    bool Visible() const { return IsWindowVisible(Popup->Handle()) != FALSE; }
    POINT LinkCentre() const {
        const RECT link = Popup->LinkRect();
        return {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
    }
    void Click(POINT at) {
        SendMessageW(Popup->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageW(Popup->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }

    RecordingShell Shell;
    std::unique_ptr<TNewVer> Popup;
};

TEST_F(NewVerTest, OpensAtTheTopRightOnTopWithoutATaskbarButton) {
    Open("https://www.example.com/get");
    EXPECT_TRUE(Visible());
    RECT window{};
    GetWindowRect(Popup->Handle(), &window);
    const int dpi = static_cast<int>(GetDpiForSystem());
    EXPECT_EQ(window.top, MulDiv(5, dpi, 96));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) - window.right, MulDiv(5, dpi, 96));
    EXPECT_EQ(window.right - window.left, MulDiv(320, dpi, 96));
    EXPECT_EQ(window.bottom - window.top, MulDiv(68, dpi, 96));
    const LONG_PTR exStyle = GetWindowLongPtrW(Popup->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE((exStyle & WS_EX_TOPMOST) != 0);
    EXPECT_TRUE((exStyle & WS_EX_TOOLWINDOW) != 0);
    EXPECT_FALSE((GetWindowLongPtrW(Popup->Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME)) != 0);
    EXPECT_EQ(Popup->LinkText(), L"Click to download Perdurix 3.5");
}

TEST_F(NewVerTest, LinkOpensTheWebAddressAndClosesThePopup) {
    Open("https://www.example.com/get/perdurix-3.5.zip");
    Click(LinkCentre());
    ASSERT_EQ(Shell.Opened.size(), 1u);
    EXPECT_EQ(Shell.Opened[0], L"https://www.example.com/get/perdurix-3.5.zip");
    EXPECT_EQ(Shell.Verbs[0], L"open");
    EXPECT_FALSE(Visible());
}

TEST_F(NewVerTest, AnAddressThatIsNotAWebAddressNeverReachesTheShell) {
    for (const char* url : {"C:\\Windows\\System32\\calc.exe", "file:///C:/Windows/notepad.exe", ""}) {
        Shell.Opened.clear();
        Open(url);
        Click(LinkCentre());
        ASSERT_EQ(Shell.Opened.size(), 1u) << url;
        EXPECT_EQ(Shell.Opened[0], L"https://www.example.com/") << url;
    }
}

TEST_F(NewVerTest, CloseButtonHidesItForGood) {
    Open("https://www.example.com/get");
    SendMessageW(GetDlgItem(Popup->Handle(), TNewVer::kCloseButtonId), BM_CLICK, 0, 0);
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(Shell.Opened.empty());
    Pump(1200);
    EXPECT_FALSE(Visible());
}

TEST_F(NewVerTest, ClosesItselfOnTheEleventhTick) {
    Open("https://www.example.com/get");
    for (int tick = 1; tick <= 10; ++tick) {
        SendMessageW(Popup->Handle(), WM_TIMER, TNewVer::kTimerClose, 0);
        ASSERT_TRUE(Visible()) << "tick " << tick;
    }
    SendMessageW(Popup->Handle(), WM_TIMER, TNewVer::kTimerClose, 0);
    EXPECT_FALSE(Visible());
    // Closed for good: its timers are gone (there is none left to stop), and none brings it back.
    EXPECT_FALSE(KillTimer(Popup->Handle(), TNewVer::kTimerClose));
    EXPECT_FALSE(KillTimer(Popup->Handle(), TNewVer::kTimerLink));
    Pump(1200);
    EXPECT_FALSE(Visible());
}

TEST_F(NewVerTest, DragsByItsHandlesOnly) {
    Open("https://www.example.com/get");
    RECT before{};
    GetWindowRect(Popup->Handle(), &before);
    const POINT title{Scale(30, GetDpiForSystem()), Scale(30, GetDpiForSystem())};  // the icon
    SendMessageW(Popup->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(title.x, title.y));
    SendMessageW(Popup->Handle(), WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(title.x + 40, title.y + 20));
    RECT after{};
    GetWindowRect(Popup->Handle(), &after);
    EXPECT_EQ(after.left, before.left) << "the right button does not drag";
    SendMessageW(Popup->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(title.x, title.y));
    SendMessageW(Popup->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(title.x - 40, title.y + 20));
    SendMessageW(Popup->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(title.x - 40, title.y + 20));
    GetWindowRect(Popup->Handle(), &after);
    EXPECT_EQ(after.left, before.left - 40);
    EXPECT_EQ(after.top, before.top + 20);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_TRUE(Shell.Opened.empty());
}

TEST_F(NewVerTest, LinkHighlightFollowsTheCursor) {
    Open("https://www.example.com/get");
    POINT centre = LinkCentre();
    ClientToScreen(Popup->Handle(), &centre);
    SetCursorPos(centre.x, centre.y);
    SendMessageW(Popup->Handle(), WM_TIMER, TNewVer::kTimerLink, 0);
    EXPECT_TRUE(Popup->LinkHighlighted());
    SetCursorPos(5, 500);
    SendMessageW(Popup->Handle(), WM_TIMER, TNewVer::kTimerLink, 0);
    EXPECT_FALSE(Popup->LinkHighlighted());
}

// Moved to a screen of twice the resolution: the frame Windows suggests, and the link where the
// twice as large popup draws it.
TEST_F(NewVerTest, FollowsAChangeOfResolution) {
    Open("https://www.example.com/get");
    const RECT before = Popup->LinkRect();
    RECT suggested{300, 10, 300 + 640, 10 + 136};
    SendMessageW(Popup->Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(Popup->Handle(), &frame);
    EXPECT_TRUE(EqualRect(&frame, &suggested) != FALSE);
    const RECT link = Popup->LinkRect();
    EXPECT_EQ(link.right - link.left, 2 * (before.right - before.left));
    EXPECT_EQ(link.top, 2 * before.top);
    RECT close{};
    GetWindowRect(GetDlgItem(Popup->Handle(), TNewVer::kCloseButtonId), &close);
    EXPECT_EQ(close.right - close.left, 2 * 22);
}

// ---------------------------------------------------------------------------------------------
// The main window's part: TimerChecker, the menu item and the popup

class ScriptedPoster : public IFormPoster {
  public:
    std::string Answer;
    int Posts = 0;
    std::string PostForm(const std::string&, const std::vector<std::string>&, int) override {
        ++Posts;
        return Answer;
    }
};

class MemoryStore : public IUpdateStore {
  public:
    std::map<std::string, std::string> Values;
    void Open() override {}
    std::string ReadString(const std::string& name) override {
        return Values.count(name) ? Values[name] : "";
    }
    void WriteString(const std::string& name, const std::string& value) override { Values[name] = value; }
};

class AppFormOnlineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        Folder = std::wstring(temp) + L"perdurix-online-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(Folder.c_str(), nullptr);
    }
    void TearDown() override {
        Form.reset();
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        RemoveDirectoryW(Folder.c_str());
    }
    void Start() {
        auto poster = Poster;
        auto store = Store;
        TOnlineContext online{[poster, store] {
                                  return TUpdateServices{
                                      poster, store, std::make_shared<TWinUpdateSystem>(GetThreadLocale()),
                                      std::make_shared<RecordingNotice>()};
                              },
                              nullptr, nullptr, "https://www.example.com"};
        Form = std::make_unique<TAppForm>(
            TAppFormContext{TPorts{Files, CodePage, Profile, Environment, Prompts, Processes, Services,
                                   Windows, ShellRunner, Dialogs, Starter, Waits, Ui, ListFolder, RunKey},
                            Ui, Shell, Narrow(Folder + L"\\perdurix.exe"), ExecutablePathOfTests(), "",
                            "www.example.com", std::move(online)});
        ASSERT_TRUE(Form->Create() && Form->Start());
    }
    static std::string ExecutablePathOfTests() {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        return Narrow(path);
    }
    UINT MenuState() const { return GetMenuState(Form->MainMenu(), cmd::UpdateNotifications, MF_BYCOMMAND); }
    // Runs the window's timers until the check has been seen to end.
    void WaitForCheck() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((MenuState() & MF_GRAYED) != 0 && std::chrono::steady_clock::now() < until) {
            Pump(100);
        }
    }

    std::wstring Folder;
    TWinFileStore Files;
    TWinCodePage CodePage;
    TWinProfile Profile;
    TWinEnvironment Environment;
    RecordingPrompts Prompts;
    RecordingShell Shell;
    TWinProcessSystem Processes;
    TWinServiceManager Services;
    TWinWindowSystem Windows;
    TWinShellRunner ShellRunner{Shell};
    testing::RecordingStarter Starter;
    TWinProcessWaits Waits;
    TWinUiDispatcher Ui;
    TWinFolderWatch ListFolder;
    testing::MemoryRunKey RunKey;
    testing::ScriptedFileDialogs Dialogs;
    std::shared_ptr<ScriptedPoster> Poster = std::make_shared<ScriptedPoster>();
    std::shared_ptr<MemoryStore> Store = std::make_shared<MemoryStore>();
    std::unique_ptr<TAppForm> Form;
};

TEST_F(AppFormOnlineTest, NewerVersionEnablesTheMenuItemAndOpensThePopup) {
    Poster->Answer =
        "<version>3.5</version>\r\n<url>https://www.example.com/get</url>\r\n\r\n<result>1</result>";
    Start();
    EXPECT_TRUE((MenuState() & MF_GRAYED) != 0);
    EXPECT_TRUE((MenuState() & MF_CHECKED) != 0);
    EXPECT_EQ(Form->NewVer(), nullptr);
    WaitForCheck();
    EXPECT_FALSE((MenuState() & MF_GRAYED) != 0);
    EXPECT_TRUE((MenuState() & MF_CHECKED) != 0);
    EXPECT_EQ(Poster->Posts, 1);
    ASSERT_NE(Form->NewVer(), nullptr);
    Pump(300);
    EXPECT_TRUE(IsWindowVisible(Form->NewVer()->Handle()));

    // The menu item flips the stored setting from now on.
    SendMessageW(Form->Handle(), WM_COMMAND, cmd::UpdateNotifications, 0);
    EXPECT_EQ(Store->Values["ShowUpdate"], "0");
    EXPECT_FALSE((MenuState() & MF_CHECKED) != 0);
    SendMessageW(Form->Handle(), WM_COMMAND, cmd::UpdateNotifications, 0);
    EXPECT_EQ(Store->Values["ShowUpdate"], "1");
    EXPECT_TRUE((MenuState() & MF_CHECKED) != 0);
}

TEST_F(AppFormOnlineTest, ShowUpdateZeroLeavesTheItemEnabledAndUnchecked) {
    Store->Values["ShowUpdate"] = "0";
    Poster->Answer = "<version>3.5</version>\r\n<url></url>\r\n\r\n<result>1</result>";
    Start();
    WaitForCheck();
    EXPECT_FALSE((MenuState() & MF_GRAYED) != 0);
    EXPECT_FALSE((MenuState() & MF_CHECKED) != 0);
    EXPECT_EQ(Poster->Posts, 0);
    EXPECT_EQ(Form->NewVer(), nullptr);
}

TEST_F(AppFormOnlineTest, MenuItemDoesNothingWhileTheCheckRuns) {
    Poster->Answer = "";
    Start();
    SendMessageW(Form->Handle(), WM_COMMAND, cmd::UpdateNotifications, 0);
    EXPECT_EQ(Store->Values.count("ShowUpdate"), 0u);
    EXPECT_TRUE((MenuState() & MF_CHECKED) != 0);
}

}  // namespace
}  // namespace perdurix::win
