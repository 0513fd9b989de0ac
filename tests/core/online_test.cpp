// The online services' rules: the form encoding, the update check against a scripted server
// and registry, the scrambler, the feedback checks and the send, and the popup's address.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/online/feedback.h"
#include "core/online/form_encoding.h"
#include "core/online/update_check.h"
#include "core/online/update_menu_item.h"
#include "core/online/web_host.h"
#include "core/text/text.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::FakePrompts;

// ---------------------------------------------------------------------------------------------
// Form encoding

TEST(FormEncoding, BytesAreEncodedByThePublishedRules) {
    struct Case {
        const char* Text;
        const char* Encoded;
    } cases[] = {
        {"AZaz09-._*", "AZaz09-._*"},
        {"a b", "a+b"},
        {"1+1", "1%2B1"},
        {"x=y", "x%3Dy"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"caf\xC3\xA9", "caf%C3%A9"},   // é as its UTF-8 bytes, upper-case hex
        {"\xE2\x82\xAC", "%E2%82%AC"},  // €
        {"~!'()/?&%", "%7E%21%27%28%29%2F%3F%26%25"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormEncodeComponent(c.Text), c.Encoded) << c.Text;
    }
}

TEST(FormEncoding, LinesSplitAtTheirFirstEqualsSignAndBadLinesAreLeftOut) {
    EXPECT_EQ(
        EncodeForm({"cmd=check", "no equals sign", "=starts with equals", "a=b=c", "empty=", "x y=1 2"}),
        "cmd=check&a=b%3Dc&empty=&x+y=1+2");
    EXPECT_EQ(EncodeForm({}), "");
    EXPECT_EQ(EncodeForm({"=only", "bad"}), "");
}

TEST(FormEncoding, HttpsIsRecognisedWithoutRegardToCase) {
    EXPECT_TRUE(IsHttpsAddress("https://host/p"));
    EXPECT_TRUE(IsHttpsAddress("HTTPS://host/p"));
    EXPECT_FALSE(IsHttpsAddress("http://host/p"));
    EXPECT_FALSE(IsHttpsAddress("https:/host"));
}

TEST(WebHost, BareNameMeansHttpsAndOnlyAnExplicitSchemeSaysOtherwise) {
    struct Case {
        const char* Setting;
        const char* Name;
        const char* Origin;
    } cases[] = {
        {"www.example.com", "www.example.com", "https://www.example.com"},
        {"127.0.0.1:8443", "127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://www.example.com/", "www.example.com", "https://www.example.com"},
        {"HTTP://127.0.0.1:8080", "127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080//", "127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"httpx://h", "httpx://h", "https://httpx://h"},  // not a scheme this program knows
    };
    for (const Case& c : cases) {
        const TWebHost host = ParseWebHost(c.Setting);
        EXPECT_EQ(host.Name, c.Name) << c.Setting;
        EXPECT_EQ(host.Origin, c.Origin) << c.Setting;
    }
}

// ---------------------------------------------------------------------------------------------
// Tags, lines, numbers and the scrambler

TEST(UpdateProtocol, ExtractTagIsExactAboutTheLine) {
    struct Case {
        const char* Line;
        const char* Tag;
        const char* Value;
    } cases[] = {
        {"<version>3.5</version>", "version", "3.5"},
        {"<url>https://x/y</url>", "URL", "https://x/y"},  // the tag name is lower-cased
        {"<url></url>", "url", ""},
        {" <version>3.5</version>", "version", ""},  // not trimmed
        {"<version>3.5</version> ", "version", ""},
        {"<VERSION>3.5</VERSION>", "version", ""},  // the line is not lower-cased
        {"<version>3.5", "version", ""},
        {"<url>a</version>", "url", ""},
        {"", "url", ""},
        {"<>x</>", "", ""},
        {"<a>x<b>y</b></a>", "a", "x<b>y</b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractTag(c.Line, c.Tag), c.Value) << c.Line << " / " << c.Tag;
    }
}

TEST(UpdateProtocol, SplitLinesAtAnyLineBreak) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitLines("a\n\nb\r\n\r\n"), (Lines{"a", "", "b", ""}));
    EXPECT_EQ(SplitLines("\n\r"), (Lines{"", ""}));
    EXPECT_EQ(SplitLines(""), Lines{});
}

TEST(UpdateProtocol, WholeNumbersAreDecimalAndFitIn32Bits) {
    EXPECT_EQ(ParseWholeNumber("0"), 0);
    EXPECT_EQ(ParseWholeNumber("35"), 35);
    EXPECT_EQ(ParseWholeNumber("-7"), -7);
    EXPECT_EQ(ParseWholeNumber("+5"), 5);
    EXPECT_EQ(ParseWholeNumber("2147483647"), 2147483647);
    EXPECT_EQ(ParseWholeNumber("-2147483648"), INT32_MIN);
    for (const char* bad :
         {"", "-", "2147483648", "99999999999999999999", "3 ", " 3", "35beta", "0x10", "1e3"}) {
        EXPECT_EQ(ParseWholeNumber(bad), std::nullopt) << bad;
    }
}

TEST(Scrambler, RoundTripsEveryTextAndHidesIt) {
    EXPECT_EQ(ScrambleText(""), "");
    for (const std::string& text :
         {std::string("https://www.example.com/download/perdurix-3.5.zip"), std::string("a"),
          std::string("caf\xC3\xA9 \xE2\x82\xAC"), std::string("\x00\xFF\x01", 3), std::string(300, 'z')}) {
        const std::string scrambled = ScrambleText(text);
        ASSERT_EQ(scrambled.size(), text.size() * 2);
        EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos) << scrambled;
        EXPECT_EQ(UnscrambleText(scrambled), text);
        if (text.size() > 4) {
            EXPECT_EQ(scrambled.find("68747470"), std::string::npos) << "no plain \"http\" in hex";
        }
    }
    // A repeated byte does not repeat in the output: the key moves on with every byte.
    const std::string zs = ScrambleText("zzzz");
    EXPECT_NE(zs.substr(0, 2), zs.substr(2, 2));
}

TEST(Scrambler, UnscrambleReadsLowerCaseIgnoresAnOddLastCharacterAndRejectsNonHex) {
    const std::string scrambled = ScrambleText("https://x");
    std::string lower = scrambled;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(UnscrambleText(lower), "https://x");
    EXPECT_EQ(UnscrambleText(scrambled + "F"), "https://x");
    EXPECT_EQ(UnscrambleText(scrambled.substr(0, 4) + "G1" + scrambled.substr(6)), "");
    EXPECT_EQ(UnscrambleText("zz"), "");
    EXPECT_EQ(UnscrambleText(""), "");
}

// ---------------------------------------------------------------------------------------------
// The update check against a scripted server, registry and system

class ScriptedPoster : public IFormPoster {
  public:
    struct Post {
        std::string Url;
        std::vector<std::string> Fields;
        int Timeout;
    };
    std::vector<Post> Posts;
    // Per scheme: the answer, or an error message when FailHttps / FailHttp is set.
    std::string Answer;
    bool FailHttps = false;
    bool FailHttp = false;
    bool ThrowSomethingElse = false;

    std::string PostForm(const std::string& url,
                         const std::vector<std::string>& fields,
                         int timeoutMs) override {
        Posts.push_back({url, fields, timeoutMs});
        if (ThrowSomethingElse) {
            throw std::logic_error("broken");
        }
        if (IsHttpsAddress(url) ? FailHttps : FailHttp) {
            throw std::runtime_error("no connection");
        }
        return Answer;
    }
};

class FakeUpdateStore : public IUpdateStore {
  public:
    std::map<std::string, std::string> Values;
    bool OpenFails = false;
    bool WritesFail = false;
    bool Opened = false;
    std::vector<std::string> Writes;

    void Open() override {
        if (OpenFails) {
            throw std::runtime_error("access denied");
        }
        Opened = true;
    }
    std::string ReadString(const std::string& name) override {
        if (!Opened) {
            throw std::runtime_error("not open");
        }
        auto found = Values.find(name);
        return found == Values.end() ? "" : found->second;
    }
    void WriteString(const std::string& name, const std::string& value) override {
        if (!Opened || WritesFail) {
            throw std::runtime_error("cannot write");
        }
        Writes.push_back(name + "=" + value);
        Values[name] = value;
    }
};

class FakeUpdateSystem : public IUpdateSystem {
  public:
    std::string Guid = "9a3f0c2e-1b7d-4e55-8c21-0f6a7b8c9d10";
    bool GuidFails = false;
    bool LocaleFails = false;
    bool OsFails = false;
    std::string Locale = "en-US";
    std::string Date = "24/12/2026";

    std::string ReadMachineGuid() override {
        if (GuidFails) {
            throw std::runtime_error("registry broken");
        }
        return Guid;
    }
    std::string GetLocaleCode() override {
        if (LocaleFails) {
            throw std::runtime_error("no locale");
        }
        return Locale;
    }
    std::string OsDescription() override {
        if (OsFails) {
            throw std::logic_error("broken");
        }
        return "Windows 10 Pro (Version 10.0, Build 19045, 64-bit Edition)";
    }
    std::string Today() override { return Date; }
};

class RecordingNotice : public INoticeBox {
  public:
    std::vector<std::string> Shown;
    void ShowNotice(const std::string& text) override { Shown.push_back(text); }
};

constexpr const char* kNewer =
    "<version>3.5</version>\r\n<url>https://www.example.com/get/perdurix.zip</url>\r\n<x>ignored</x>\r\n"
    "<result>1</result>\r\n\r\n<important></important>\r\n";

struct CheckRig {
    std::shared_ptr<ScriptedPoster> Poster = std::make_shared<ScriptedPoster>();
    std::shared_ptr<FakeUpdateStore> Store = std::make_shared<FakeUpdateStore>();
    std::shared_ptr<FakeUpdateSystem> System = std::make_shared<FakeUpdateSystem>();
    std::shared_ptr<RecordingNotice> Notice = std::make_shared<RecordingNotice>();
    std::unique_ptr<TUpdateCheck> Check;
    std::string Origin = "https://www.example.com";

    CheckRig() { Poster->Answer = kNewer; }

    // The check, and the result it published.
    const TUpdateResult& Run() {
        Check = std::make_unique<TUpdateCheck>(TUpdateServices{Poster, Store, System, Notice},
                                               MakeIdentity("TANWICK", "Perdurix", 0x00030004), Origin);
        EXPECT_FALSE(Check->IsDone());
        EXPECT_EQ(Check->Result(), nullptr) << "nothing to read before the check has run";
        Check->Execute();
        EXPECT_TRUE(Check->IsDone()) << "the check always ends by publishing its result";
        static const TUpdateResult kNone;
        return Check->Result() != nullptr ? *Check->Result() : kNone;
    }
    // A stored day and count, as an earlier start left them.
    void Earlier(const std::string& date, int count) {
        Store->Values[kLastUpdateCheckValue] = date;
        Store->Values[kLastUpdateCheckCountValue] = std::to_string(count);
    }
};

TEST(UpdateCheck, RequestCarriesTheFieldsInOrderOverHttpsWithinThirtySeconds) {
    CheckRig rig;
    const TUpdateResult& check = rig.Run();
    ASSERT_EQ(rig.Poster->Posts.size(), 1u);
    const auto& post = rig.Poster->Posts[0];
    EXPECT_EQ(post.Url, "https://www.example.com/php/check2.php");
    EXPECT_EQ(post.Timeout, 30000) << "one deadline for the whole request";
    EXPECT_EQ(post.Fields,
              (std::vector<std::string>{"cmd=check", "appname=TANWICK - Perdurix", "version=3.4",
                                        "os=Windows 10 Pro (Version 10.0, Build 19045, 64-bit Edition)",
                                        "local=en-US", "guid=9a3f0c2e-1b7d-4e55-8c21-0f6a7b8c9d10"}));
    EXPECT_TRUE(check.NewVersionFound);
    EXPECT_EQ(check.AnnouncedVersion, "3.5");
    EXPECT_EQ(check.CurrentURL, "https://www.example.com/get/perdurix.zip");
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_EQ(rig.Store->Values[kLastUpdateCheckValue], "24/12/2026");
    EXPECT_EQ(rig.Store->Values[kLastUpdateCheckCountValue], "1");
    EXPECT_EQ(UnscrambleText(rig.Store->Values[kCurrentUrlValue]),
              "https://www.example.com/get/perdurix.zip");
    EXPECT_NE(rig.Store->Values[kCurrentUrlValue], "https://www.example.com/get/perdurix.zip");
    EXPECT_TRUE(rig.Notice->Shown.empty());
}

TEST(UpdateCheck, ShowUpdateZeroMakesNoRequestAndStoresNothing) {
    CheckRig rig;
    rig.Store->Values[kShowUpdateValue] = "0";
    rig.Earlier("23/12/2026", 2);
    const TUpdateResult& check = rig.Run();
    EXPECT_TRUE(rig.Poster->Posts.empty());
    EXPECT_TRUE(rig.Store->Writes.empty());
    EXPECT_EQ(check.ShowUpdate, 0);
    EXPECT_FALSE(check.NewVersionFound);
}

TEST(UpdateCheck, DailyLimitOfFiveRequestsAndPopupOnlyOnTheFirstThree) {
    struct Case {
        const char* StoredDate;  // nullptr: nothing stored yet
        int StoredCount;
        bool Requested;
        const char* CountAfter;
        bool Popup;
    } cases[] = {
        {nullptr, 0, true, "1", true},
        {"24/12/2026", 1, true, "2", true},
        {"24/12/2026", 2, true, "3", true},
        {"24/12/2026", 3, true, "4", false},
        {"24/12/2026", 4, true, "5", false},
        {"24/12/2026", 5, false, "5", false},
        {"24/12/2026", 9, false, "9", false},
        {"23/12/2026", 5, true, "1", true},  // a later day starts again at 1
        {"12/24/2026", 5, true, "1", true},  // the short date format changed: another "day"
        {"24/12/2026", -3, true, "-2", true},
    };
    for (const Case& c : cases) {
        CheckRig rig;
        if (c.StoredDate != nullptr) {
            rig.Earlier(c.StoredDate, c.StoredCount);
        }
        const TUpdateResult& check = rig.Run();
        const std::string label =
            std::string(c.StoredDate ? c.StoredDate : "(none)") + " #" + std::to_string(c.StoredCount);
        EXPECT_EQ(rig.Poster->Posts.size(), c.Requested ? 1u : 0u) << label;
        EXPECT_EQ(rig.Store->Values[kLastUpdateCheckCountValue], c.CountAfter) << label;
        EXPECT_EQ(check.NewVersionFound, c.Popup) << label;
        if (c.Requested) {
            // The fourth and fifth still store the address.
            EXPECT_FALSE(rig.Store->Values[kCurrentUrlValue].empty()) << label;
        } else {
            EXPECT_TRUE(rig.Store->Writes.empty()) << label;
        }
    }
}

TEST(UpdateCheck, AStoredCountThatIsNotANumberReadsAsZero) {
    CheckRig rig;
    rig.Store->Values[kLastUpdateCheckValue] = "24/12/2026";
    rig.Store->Values[kLastUpdateCheckCountValue] = "five";
    rig.Run();
    EXPECT_EQ(rig.Store->Values[kLastUpdateCheckCountValue], "1");
}

TEST(UpdateCheck, PopupRuleComparesVersionsAsTextAndNeedsANumber) {
    struct Case {
        const char* Version;
        const char* ShowUpdate;  // nullptr: not stored (1)
        bool Popup;
    } cases[] = {
        {"3.5", nullptr, true},       {"3.4", nullptr, false},
        {"3.40", nullptr, true},      {"3.3", nullptr, true},
        {"3.5 beta", nullptr, false}, {"", nullptr, false},
        {"v3.5", nullptr, false},     {"1.2.3.4.5.6.7.8.9.0.1", nullptr, false},  // too long for 32 bits
        {"3.5", "2", false},          {"3.5", "1", true},
        {"3.5", "yes", true},  // not a number: default 1
    };
    for (const Case& c : cases) {
        CheckRig rig;
        if (c.ShowUpdate != nullptr) {
            rig.Store->Values[kShowUpdateValue] = c.ShowUpdate;
        }
        rig.Poster->Answer = std::string("<version>") + c.Version +
                             "</version>\r\n<url>https://h/d</url>\r\n\r\n" + "<result>0</result>\r\n";
        const TUpdateResult& check = rig.Run();
        EXPECT_EQ(check.NewVersionFound, c.Popup)
            << c.Version << " ShowUpdate " << (c.ShowUpdate ? c.ShowUpdate : "-");
        EXPECT_FALSE(check.CheckFailed) << "an odd version only suppresses the popup";
        EXPECT_EQ(check.CurrentURL, "https://h/d");
    }
}

TEST(UpdateCheck, AnswersThatAreNotUsedKeepTheStoredAddress) {
    struct Case {
        const char* Name;
        std::string Answer;
    } cases[] = {
        {"three lines", "<version>3.5</version>\r\n<url>https://new/</url>\r\n\r\n"},
        {"status 2", "<version>3.5</version>\r\n<url>https://new/</url>\r\n\r\n<result>2</result>\r\n"},
        {"status with blank",
         "<version>3.5</version>\r\n<url>https://new/</url>\r\n\r\n<result>1</result> \r\n"},
        {"ERROR", "ERROR<version>3.5</version>\r\n<url>https://new/</url>\r\n\r\n<result>1</result>\r\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        CheckRig rig;
        rig.Store->Values[kCurrentUrlValue] = ScrambleText("https://old/");
        rig.Poster->Answer = c.Answer;
        const TUpdateResult& check = rig.Run();
        EXPECT_TRUE(check.CheckFailed) << c.Name;
        EXPECT_NE(check.CheckErrors.find("INVALIDSERVERRESPONSE"), std::string::npos) << c.Name;
        EXPECT_EQ(check.CurrentURL, "https://old/") << c.Name;
        EXPECT_EQ(UnscrambleText(rig.Store->Values[kCurrentUrlValue]), "https://old/") << c.Name;
        EXPECT_FALSE(check.NewVersionFound) << c.Name;
        EXPECT_EQ(check.AnnouncedVersion, "") << c.Name;
    }
}

TEST(UpdateCheck, TagsWithABlankOrInUpperCaseReadAsEmpty) {
    CheckRig rig;
    rig.Poster->Answer = " <version>3.5</version>\r\n<URL>https://new/</URL>\r\n\r\n<result>1</result>";
    const TUpdateResult& check = rig.Run();
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_EQ(check.AnnouncedVersion, "");
    EXPECT_FALSE(check.NewVersionFound);
    EXPECT_EQ(check.CurrentURL, "");
    EXPECT_EQ(rig.Store->Values[kCurrentUrlValue], "")
        << "an answer without a url tag stores the address empty";
}

TEST(UpdateCheck, NoticeIsShownWhenItHoldsTextAndBeforeTheCheckEnds) {
    struct Case {
        const char* Line6;
        bool Shown;
    } cases[] = {{"<important>Please read the release notes.</important>", true},
                 {"<important>   </important>", false},
                 {"<important></important>", false},
                 {"Please read", false}};
    for (const Case& c : cases) {
        CheckRig rig;
        rig.Poster->Answer =
            std::string("<version>3.4</version>\r\n<url></url>\r\n\r\n<result>1</result>\r\n\r\n") + c.Line6 +
            "\r\n<more>x</more>";
        TUpdateCheck* check = nullptr;
        struct DoneOnShow : INoticeBox {
            TUpdateCheck** Check;
            std::vector<bool> DoneWhenShown;
            std::vector<std::string> Texts;
            void ShowNotice(const std::string& text) override {
                DoneWhenShown.push_back((*Check)->IsDone());
                Texts.push_back(text);
            }
        };
        auto notice = std::make_shared<DoneOnShow>();
        notice->Check = &check;
        TUpdateCheck run(TUpdateServices{rig.Poster, rig.Store, rig.System, notice},
                         MakeIdentity("TANWICK", "Perdurix", 0x00030004), "https://h");
        check = &run;
        run.Execute();
        ASSERT_EQ(notice->Texts.size(), c.Shown ? 1u : 0u) << c.Line6;
        if (c.Shown) {
            EXPECT_EQ(notice->Texts[0], "Please read the release notes.");
            EXPECT_FALSE(notice->DoneWhenShown[0]) << "CheckDone waits until the box is closed";
        }
    }
}

TEST(UpdateCheck, ALongNoticeIsCutToTwoThousandCharacters) {
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(NoticeForBox(std::string(100000, 'a')), std::string(1999, 'a') + ellipsis);
    EXPECT_EQ(NoticeForBox(std::string(2000, 'a')), std::string(2000, 'a'))
        << "a notice that fits stays whole";
    EXPECT_EQ(NoticeForBox(""), "");
    // Counted in characters and never cut inside one: "\xC3\xA9" is one character of two bytes.
    auto repeated = [](const std::string& text, int times) {
        std::string result;
        for (int i = 0; i < times; ++i) {
            result += text;
        }
        return result;
    };
    EXPECT_EQ(NoticeForBox(repeated("\xC3\xA9", 2001)), repeated("\xC3\xA9", 1999) + ellipsis);
    EXPECT_EQ(NoticeForBox(repeated("\xC3\xA9", 2000)), repeated("\xC3\xA9", 2000));

    CheckRig rig;
    rig.Poster->Answer =
        "<version>3.4</version>\r\n<url></url>\r\n\r\n<result>1</result>\r\n\r\n<important>" +
        std::string(100000, 'x') + "</important>";
    rig.Run();
    ASSERT_EQ(rig.Notice->Shown.size(), 1u);
    EXPECT_EQ(rig.Notice->Shown[0], std::string(1999, 'x') + ellipsis) << "the box gets the cut text";
}

TEST(UpdateCheck, OnlyFourLinesIsAValidAnswer) {
    CheckRig rig;
    rig.Poster->Answer = "<version>3.5</version>\n<url>http://h/d</url>\n\n<result>0</result>";
    const TUpdateResult& check = rig.Run();
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_TRUE(check.NewVersionFound);
    EXPECT_TRUE(rig.Notice->Shown.empty());
}

TEST(UpdateCheck, AFailedHttpsRequestIsNeverSentAgainInClearText) {
    struct Case {
        const char* Name;
        bool FailHttps, GuidFails, LocaleFails, RegistryFails;
        bool Used;
        const char* Errors;  // nullptr: no errors
    } cases[] = {
        {"https answers", false, false, false, false, true, nullptr},
        {"https fails", true, false, false, false, false, "HTTPS Response:\rno connection"},
        {"guid failed, https answers", false, true, false, false, false, "Error: GUID generate problem!"},
        {"guid failed, https fails", true, true, false, false, false,
         "Error: GUID generate problem!\r\rHTTPS Response:\rno connection"},
        {"locale failed", false, false, true, false, false, "Error: LocaleName2 problem!"},
        {"registry failed", false, false, false, true, false, "Error: Registry open problem!"},
    };
    for (const Case& c : cases) {
        CheckRig rig;
        rig.Poster->FailHttps = c.FailHttps;
        rig.System->GuidFails = c.GuidFails;
        rig.System->LocaleFails = c.LocaleFails;
        rig.Store->OpenFails = c.RegistryFails;
        const TUpdateResult& check = rig.Run();
        ASSERT_EQ(rig.Poster->Posts.size(), 1u) << c.Name;
        EXPECT_EQ(rig.Poster->Posts[0].Url, "https://www.example.com/php/check2.php") << c.Name;
        EXPECT_EQ(check.NewVersionFound, c.Used) << c.Name;
        EXPECT_EQ(check.AnnouncedVersion, c.Used ? "3.5" : "") << c.Name;
        EXPECT_TRUE(rig.Notice->Shown.empty()) << c.Name;
        EXPECT_EQ(check.CheckFailed, c.Errors != nullptr) << c.Name;
        EXPECT_EQ(check.CheckErrors, c.Errors ? c.Errors : "") << c.Name;
    }
}

TEST(UpdateCheck, OnlyABuildThatNamesAPlainHostPostsInClearText) {
    CheckRig rig;
    rig.Origin = "http://127.0.0.1:8080";
    const TUpdateResult& check = rig.Run();
    ASSERT_EQ(rig.Poster->Posts.size(), 1u);
    EXPECT_EQ(rig.Poster->Posts[0].Url, "http://127.0.0.1:8080/php/check2.php");
    EXPECT_TRUE(check.NewVersionFound);

    CheckRig failing;
    failing.Origin = "http://127.0.0.1:8080";
    failing.Poster->FailHttp = true;
    EXPECT_EQ(failing.Run().CheckErrors, "HTTP Response:\rno connection");
}

TEST(UpdateCheck, MissingGuidIsSentEmptyWithoutAnError) {
    CheckRig rig;
    rig.System->Guid = "";
    const TUpdateResult& check = rig.Run();
    ASSERT_EQ(rig.Poster->Posts.size(), 1u);
    EXPECT_EQ(rig.Poster->Posts[0].Fields.back(), "guid=");
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_TRUE(check.NewVersionFound);
}

TEST(UpdateCheck, LocaleFailureLeavesTheLineOut) {
    CheckRig rig;
    rig.System->LocaleFails = true;
    rig.Run();
    ASSERT_EQ(rig.Poster->Posts.size(), 1u);
    for (const std::string& field : rig.Poster->Posts[0].Fields) {
        EXPECT_NE(field.rfind("local=", 0), 0u);
    }
    EXPECT_EQ(rig.Poster->Posts[0].Fields.size(), 5u);
}

TEST(UpdateCheck, UnreadableRegistryUsesDefaultsAndStillRequests) {
    CheckRig rig;
    rig.Store->OpenFails = true;
    const TUpdateResult& check = rig.Run();
    EXPECT_EQ(check.ShowUpdate, 1);
    EXPECT_EQ(rig.Poster->Posts.size(), 1u) << "the request is made; only its answer is not used";
    EXPECT_TRUE(rig.Store->Writes.empty());
}

TEST(UpdateCheck, FailedWritesAreIgnored) {
    CheckRig rig;
    rig.Store->Opened = true;  // opens, but refuses every write
    rig.Store->WritesFail = true;
    const TUpdateResult& check = rig.Run();
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_TRUE(check.NewVersionFound);
}

TEST(UpdateCheck, AnyErrorOfAPostCountsAsAFailedPost) {
    CheckRig rig;
    rig.Poster->ThrowSomethingElse = true;
    const TUpdateResult& check = rig.Run();
    EXPECT_EQ(rig.Poster->Posts.size(), 1u);
    EXPECT_EQ(check.CheckErrors, "HTTPS Response:\rbroken");
}

TEST(UpdateCheck, AnUnexpectedErrorIsRecordedWithItsClassAndTheCheckStillEnds) {
    CheckRig rig;
    rig.System->OsFails = true;
    const TUpdateResult& check = rig.Run();
    EXPECT_TRUE(rig.Poster->Posts.empty()) << "the rest of the request is skipped";
    EXPECT_EQ(rig.Store->Values[kLastUpdateCheckCountValue], "1") << "the request was counted before";
    EXPECT_TRUE(check.CheckFailed);
    EXPECT_EQ(check.CheckErrors, "std::logic_error Error:\rbroken");
    EXPECT_FALSE(check.NewVersionFound);
}

TEST(UpdateCheck, StoredAddressIsReadBackAtTheStart) {
    CheckRig rig;
    rig.Store->Values[kCurrentUrlValue] = ScrambleText("https://stored/");
    rig.Poster->FailHttps = true;
    const TUpdateResult& check = rig.Run();
    EXPECT_EQ(check.CurrentURL, "https://stored/");
}

TEST(UpdateCheck, AddCheckErrorIgnoresBlankMessagesAndJoinsTheOthers) {
    CheckRig rig;
    TUpdateResult check = rig.Run();
    check.ClearCheckErrors();
    check.AddCheckError(" \r\n");
    EXPECT_FALSE(check.CheckFailed);
    check.AddCheckError(" one ");
    check.AddCheckError("two");
    EXPECT_TRUE(check.CheckFailed);
    EXPECT_EQ(check.CheckErrors, " one \r\rtwo");
    check.ClearCheckErrors();
    EXPECT_FALSE(check.CheckFailed);
    EXPECT_EQ(check.CheckErrors, "");
}

TEST(UpdateCheck, MenuClickFlipsTheSettingThroughTheOpenKey) {
    CheckRig rig;
    const TUpdateResult& check = rig.Run();
    EXPECT_EQ(rig.Check->OnUpdateNotifications(true), false);
    EXPECT_EQ(rig.Store->Values[kShowUpdateValue], "0");
    EXPECT_EQ(rig.Check->OnUpdateNotifications(false), true);
    EXPECT_EQ(rig.Store->Values[kShowUpdateValue], "1");
    EXPECT_EQ(check.ShowUpdate, 1) << "the current run is not affected";
}

// The item stays checked and disabled until the check has ended; then a choice writes the
// setting and turns the mark over, and a check that found the notifications off leaves it
// unchecked.
TEST(UpdateNotificationsItem, FollowsTheCheckAndWritesTheSettingWhenChosen) {
    CheckRig rig;
    TUpdateNotificationsItem item;
    EXPECT_FALSE(item.Enabled());
    EXPECT_TRUE(item.Checked());
    const TUpdateResult& result = rig.Run();
    TUpdateCheck& check = *rig.Check;
    EXPECT_FALSE(item.Choose(check)) << "disabled until it hears that the check ended";
    EXPECT_EQ(rig.Store->Values.count(kShowUpdateValue), 0u);
    item.CheckEnded(result);
    EXPECT_TRUE(item.Enabled());
    EXPECT_TRUE(item.Checked());
    EXPECT_TRUE(item.Choose(check));
    EXPECT_FALSE(item.Checked());
    EXPECT_EQ(rig.Store->Values[kShowUpdateValue], "0");
    EXPECT_TRUE(item.Choose(check));
    EXPECT_TRUE(item.Checked());
    EXPECT_EQ(rig.Store->Values[kShowUpdateValue], "1");

    CheckRig off;
    off.Store->Values[kShowUpdateValue] = "0";
    TUpdateNotificationsItem offItem;
    offItem.CheckEnded(off.Run());
    EXPECT_TRUE(offItem.Enabled());
    EXPECT_FALSE(offItem.Checked());
}

// The worker uses the store until it has published; a click before that must not write to it.
TEST(UpdateCheck, MenuClickWhileTheCheckRunsWritesNothing) {
    CheckRig rig;
    TUpdateCheck* check = nullptr;
    std::vector<std::optional<bool>> marks;
    struct ClickOnNotice : INoticeBox {
        std::function<void()> Click;
        void ShowNotice(const std::string&) override { Click(); }
    };
    auto notice = std::make_shared<ClickOnNotice>();
    notice->Click = [&] { marks.push_back(check->OnUpdateNotifications(true)); };
    rig.Poster->Answer =
        "<version>3.5</version>\r\n<url></url>\r\n\r\n<result>1</result>\r\n\r\n"
        "<important>Read me</important>";
    TUpdateCheck run(TUpdateServices{rig.Poster, rig.Store, rig.System, notice},
                     MakeIdentity("TANWICK", "Perdurix", 0x00030004), "https://h");
    check = &run;
    EXPECT_EQ(run.OnUpdateNotifications(true), std::nullopt) << "before the check";
    EXPECT_EQ(rig.Store->Values.count(kShowUpdateValue), 0u);
    run.Execute();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], std::nullopt) << "in the middle of the check";
    EXPECT_EQ(rig.Store->Values.count(kShowUpdateValue), 0u);
    EXPECT_EQ(run.OnUpdateNotifications(true), false) << "after it";
    EXPECT_EQ(rig.Store->Values[kShowUpdateValue], "0");
}

TEST(UpdateCheck, RunsOncePerCheck) {
    CheckRig rig;
    const TUpdateResult& first = rig.Run();
    EXPECT_THROW(rig.Check->Execute(), std::logic_error);
    EXPECT_EQ(rig.Poster->Posts.size(), 1u) << "a second run is refused before it asks anything";
    EXPECT_EQ(&first, rig.Check->Result()) << "the first result stays";
}

// ---------------------------------------------------------------------------------------------
// Feedback

TEST(Feedback, RatingClicksSelectMoveAndClear) {
    EXPECT_EQ(ClickRating(TRating::None, TRating::Like), TRating::Like);
    EXPECT_EQ(ClickRating(TRating::Like, TRating::Like), TRating::None);
    EXPECT_EQ(ClickRating(TRating::Like, TRating::Dislike), TRating::Dislike);
    EXPECT_EQ(ClickRating(TRating::Dislike, TRating::Like), TRating::Like);
    EXPECT_EQ(ClickRating(TRating::Dislike, TRating::Dislike), TRating::None);
}

TEST(Feedback, AddressPatternIsMatchedInFullWithAsciiClasses) {
    for (const char* good : {"user@example.com", "first.last+tag@mail.example.org", "a_b-c@x-y.z1", "a@b..c",
                             "a@b.c", "a@-.1", "A.@B.C-D.E9", "a@b.-c"}) {
        EXPECT_TRUE(IsValidEmailAddress(good)) << good;
    }
    for (const char* bad : {"",
                            "user",
                            "user@",
                            "@example.com",
                            "user@example",
                            "user@example.",
                            "user @example.com",
                            "user@exa mple.com",
                            "us\xC3\xA9r@example.com",
                            "user@ex\xC3\xA4mple.com",
                            "a@b.c-",
                            "a@@b.c",
                            "a@b@c.d",
                            "a@.b.c",
                            "a@b.",
                            "a@b.c.",
                            "a@b_c.d",
                            "a@b.c_d",
                            "user@example.com\n",
                            "a!@b.c"}) {
        EXPECT_FALSE(IsValidEmailAddress(bad)) << bad;
    }
}

TEST(Feedback, FieldsInOrderWithTheRatingHeadingTheBody) {
    const TAppIdentity identity = MakeIdentity("TANWICK", "Perdurix", 0x00030004);
    EXPECT_EQ(FeedbackFields(identity, TRating::Like, "Great\r\ntool", "me@example.com"),
              (std::vector<std::string>{"cmd=feedback", "appname=TANWICK - Perdurix", "version=3.4",
                                        "feedback=I like it!\rGreat\r\ntool", "email=me@example.com"}));
    EXPECT_EQ(FeedbackFields(identity, TRating::Dislike, "Meh", "").at(3), "feedback=I dislike it!\rMeh");
    const auto plain = FeedbackFields(identity, TRating::None, "Just text", "");
    EXPECT_EQ(plain.size(), 4u) << "no e-mail line without an address";
    EXPECT_EQ(plain.at(3), "feedback=Just text");
}

TEST(Feedback, OnlyOKCountsAsReceived) {
    for (const char* yes : {"OK", "OK\r\n", "  OK  ", "\r\nOK\n", "OK\n\n"}) {
        EXPECT_TRUE(IsFeedbackAccepted(yes)) << yes;
    }
    for (const char* no : {"", "ok", "OK.", "OK\r\nmore", "Ok", "NOT OK", "<html>OK</html>"}) {
        EXPECT_FALSE(IsFeedbackAccepted(no)) << no;
    }
}

class FakeFeedbackView : public IFeedbackView {
  public:
    std::string Message;
    std::string Address;
    TRating Chosen = TRating::None;
    std::vector<std::string> Events;

    std::string MessageText() override { return Message; }
    std::string AddressText() override { return Address; }
    TRating Rating() override { return Chosen; }
    void FocusMessage() override { Events.push_back("focus message"); }
    void FocusAddress() override { Events.push_back("focus address"); }
    void ShowSending(bool sending) override { Events.push_back(sending ? "sending" : "sent"); }
    void CloseWindow() override { Events.push_back("close"); }
};

TAppIdentity TestIdentity() {
    return MakeIdentity("TANWICK", "Perdurix", 0x00030004);
}

// The feedback window's sender; the workers it starts wait in a list until the test runs them.
struct FeedbackRig {
    FakeFeedbackView View;
    FakePrompts Prompts;
    std::shared_ptr<ScriptedPoster> Poster = std::make_shared<ScriptedPoster>();
    std::vector<std::function<void()>> Workers;
    TFeedbackSender Sender{View,
                           Prompts,
                           Poster,
                           TestIdentity(),
                           "https://www.example.com",
                           [this](std::function<void()> job) { Workers.push_back(std::move(job)); }};

    void RunWorkers() {
        std::vector<std::function<void()>> jobs;
        jobs.swap(Workers);
        for (auto& job : jobs) {
            job();
        }
    }
    // "Send" pressed, the worker done, the window's timer ticks.
    void Send() {
        Sender.Send();
        RunWorkers();
        Sender.Poll();
    }
};

TEST(Feedback, EmptyMessageBeepsAndSendsNothing) {
    for (const char* message : {"", "   ", "\r\n\r\n  \t"}) {
        FeedbackRig rig;
        rig.View.Message = message;
        rig.View.Chosen = TRating::Like;  // a rating alone is not enough
        rig.View.Address = "not an address";
        rig.Send();
        EXPECT_TRUE(rig.Poster->Posts.empty());
        EXPECT_EQ(rig.Prompts.Beeps, 1);
        EXPECT_TRUE(rig.Prompts.Messages.empty());
        EXPECT_EQ(rig.View.Events, std::vector<std::string>{"focus message"});
    }
}

TEST(Feedback, InvalidAddressSaysSoAndSendsNothing) {
    FeedbackRig rig;
    rig.View.Message = "Hello";
    rig.View.Address = "me@example";
    rig.Send();
    EXPECT_TRUE(rig.Poster->Posts.empty());
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_EQ(rig.Prompts.Messages[0].Text, "Invalid e-mail address!");
    EXPECT_EQ(rig.Prompts.Messages[0].Caption, "Failure");
    EXPECT_EQ(rig.Prompts.Messages[0].Kind, MessageKind::Error);
    EXPECT_EQ(rig.View.Events, std::vector<std::string>{"focus address"});
}

TEST(Feedback, SuccessOverHttpsTrimsAndCloses) {
    FeedbackRig rig;
    rig.View.Message = "\r\n  Works well.\r\nThanks  \r\n";
    rig.View.Address = "  me@example.com ";
    rig.View.Chosen = TRating::Dislike;
    rig.Poster->Answer = "OK\r\n";
    rig.Send();
    ASSERT_EQ(rig.Poster->Posts.size(), 1u);
    EXPECT_EQ(rig.Poster->Posts[0].Url, "https://www.example.com/php/feedback.php");
    EXPECT_EQ(rig.Poster->Posts[0].Timeout, 10000) << "one deadline for the whole request";
    EXPECT_EQ(rig.Poster->Posts[0].Fields.at(3), "feedback=I dislike it!\rWorks well.\r\nThanks");
    EXPECT_EQ(rig.Poster->Posts[0].Fields.at(4), "email=me@example.com");
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_EQ(rig.Prompts.Messages[0].Text, "Your feedback is received.\r\rThank you!");
    EXPECT_EQ(rig.Prompts.Messages[0].Caption, "Success");
    EXPECT_EQ(rig.Prompts.Messages[0].Kind, MessageKind::Information);
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"sending", "sent", "close"}));
}

TEST(Feedback, FailuresKeepTheWindowOpenAndNothingGoesOutInClearText) {
    struct Case {
        const char* Name;
        bool FailHttps;
        const char* Answer;
    } cases[] = {
        {"https fails", true, "OK"},
        {"answer is not OK", false, "ok"},
        {"OK and a second line", false, "OK\r\nqueued"},
    };
    for (const Case& c : cases) {
        FeedbackRig rig;
        rig.View.Message = "Hello";
        rig.View.Address = "me@example.com";
        rig.Poster->FailHttps = c.FailHttps;
        rig.Poster->Answer = c.Answer;
        rig.Send();
        ASSERT_EQ(rig.Poster->Posts.size(), 1u) << c.Name << ": the message and the address are posted once";
        EXPECT_TRUE(IsHttpsAddress(rig.Poster->Posts[0].Url)) << c.Name;
        ASSERT_EQ(rig.Prompts.Messages.size(), 1u) << c.Name;
        EXPECT_EQ(rig.Prompts.Messages[0].Caption, "Failure") << c.Name;
        EXPECT_EQ(rig.Prompts.Messages[0].Text,
                  "Something went wrong. Your feedback could not be delivered.\r\rPlease try again later.")
            << c.Name;
        EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"sending", "sent"}))
            << c.Name << ": not closed, and Send is back";
    }
}

TEST(Feedback, AFailedSendCanBeRepeated) {
    FeedbackRig rig;
    rig.View.Message = "Hello";
    rig.Poster->FailHttps = true;
    rig.Send();
    rig.Poster->FailHttps = false;
    rig.Poster->Answer = "OK";
    rig.Send();
    EXPECT_EQ(rig.Poster->Posts.size(), 2u);
    EXPECT_EQ(rig.Prompts.Messages.back().Caption, "Success");
}

TEST(Feedback, TheOutcomeWaitsForTheWorkerAndIsToldOnTheWindowsThread) {
    FeedbackRig rig;
    rig.View.Message = "Hello";
    rig.Poster->Answer = "OK";
    rig.Sender.Send();
    EXPECT_TRUE(rig.Sender.IsSending());
    EXPECT_EQ(rig.View.Events, std::vector<std::string>{"sending"});
    ASSERT_EQ(rig.Workers.size(), 1u) << "the post runs on a worker";
    EXPECT_TRUE(rig.Poster->Posts.empty()) << "nothing was posted on the window's thread";
    rig.Sender.Poll();  // the timer ticks while the request runs
    rig.Sender.Send();  // and a second press waits for the first
    EXPECT_EQ(rig.Workers.size(), 1u);
    EXPECT_TRUE(rig.Prompts.Messages.empty());

    rig.RunWorkers();
    EXPECT_TRUE(rig.Prompts.Messages.empty()) << "the worker shows nothing itself";
    rig.Sender.Poll();
    EXPECT_FALSE(rig.Sender.IsSending());
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_EQ(rig.Prompts.Messages[0].Caption, "Success");
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>{"sending", "sent", "close"}));
    rig.Sender.Poll();
    EXPECT_EQ(rig.Prompts.Messages.size(), 1u) << "told once";
    EXPECT_EQ(rig.Poster->Posts.size(), 1u);
}

TEST(Feedback, ClosingWhileSendingDropsTheOutcome) {
    FeedbackRig rig;
    rig.View.Message = "Hello";
    rig.Poster->Answer = "OK";
    rig.Sender.Send();
    rig.Sender.Abandon();
    EXPECT_FALSE(rig.Sender.IsSending());
    rig.RunWorkers();  // the worker still ends its request
    rig.Sender.Poll();
    EXPECT_EQ(rig.Poster->Posts.size(), 1u);
    EXPECT_TRUE(rig.Prompts.Messages.empty()) << "no box for a window that is gone";
    EXPECT_EQ(rig.View.Events, std::vector<std::string>{"sending"});
}

TEST(Feedback, TheWorkerOwnsWhatItUsesWhenTheWindowIsGone) {
    std::vector<std::function<void()>> workers;
    auto poster = std::make_shared<ScriptedPoster>();
    poster->Answer = "OK";
    {
        FakeFeedbackView view;
        FakePrompts prompts;
        view.Message = "Written before the window closed";
        TFeedbackSender sender(view, prompts, poster, TestIdentity(), "https://www.example.com",
                               [&workers](std::function<void()> job) { workers.push_back(std::move(job)); });
        sender.Send();
    }
    const std::weak_ptr<ScriptedPoster> seen = poster;
    poster.reset();
    ASSERT_FALSE(seen.expired()) << "the request keeps the poster";
    ASSERT_EQ(workers.size(), 1u);
    workers[0]();  // the sanitizers see anything it touches that was freed with the window
    const auto kept = seen.lock();
    ASSERT_EQ(kept->Posts.size(), 1u);
    EXPECT_EQ(kept->Posts[0].Fields.at(3), "feedback=Written before the window closed");
}

TEST(Feedback, NoThreadToBeHadIsAFailedSend) {
    FakeFeedbackView view;
    FakePrompts prompts;
    view.Message = "Hello";
    auto poster = std::make_shared<ScriptedPoster>();
    TFeedbackSender sender(view, prompts, poster, TestIdentity(), "https://www.example.com",
                           [](const std::function<void()>&) { throw std::runtime_error("no more threads"); });
    sender.Send();
    EXPECT_FALSE(sender.IsSending());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Caption, "Failure");
    EXPECT_EQ(view.Events, (std::vector<std::string>{"sending", "sent"}));
}

// ---------------------------------------------------------------------------------------------
// The popup's link

TEST(Popup, OnlyWebAddressesReachTheShell) {
    struct Case {
        const char* Url;
        const char* Opened;
    } cases[] = {
        {"https://www.example.com/get/perdurix.zip", "https://www.example.com/get/perdurix.zip"},
        {"http://mirror.example.net/p.zip", "http://mirror.example.net/p.zip"},
        {"HTTPS://www.example.com/", "HTTPS://www.example.com/"},
        {"", "https://www.example.com/"},
        {"C:\\Windows\\System32\\calc.exe", "https://www.example.com/"},
        {"file:///C:/Windows/System32/calc.exe", "https://www.example.com/"},
        {"\\\\server\\share\\setup.exe", "https://www.example.com/"},
        {"javascript:alert(1)", "https://www.example.com/"},
        {"ftp://example.com/p.zip", "https://www.example.com/"},
        {" https://www.example.com/", "https://www.example.com/"},
        {"https://", "https://www.example.com/"},
        {"httpx://a", "https://www.example.com/"},
        {"notepad.exe", "https://www.example.com/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadAddress(c.Url, "www.example.com"), c.Opened) << c.Url;
    }
}

TEST(Popup, LinkTextNamesProductAndVersion) {
    EXPECT_EQ(PopupLinkText("Perdurix", "3.5"), "Click to download Perdurix 3.5");
}

}  // namespace
}  // namespace perdurix
