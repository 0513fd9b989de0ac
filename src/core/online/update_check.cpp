#include "core/online/update_check.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "core/online/form_encoding.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

// The scrambler's constants. Changing them makes every stored address unreadable (it then
// reads as empty, which only costs the home page instead of the last download address).
constexpr uint32_t kScrambleStartKey = 0x5C1E;
constexpr uint32_t kScrambleMultiplier = 0x3A7D;
constexpr uint32_t kScrambleAddend = 0x9B25;

uint32_t NextKey(uint32_t key, unsigned char scrambled) {
    return ((scrambled + key) * kScrambleMultiplier + kScrambleAddend) & 0xFFFF;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The readable name of an exception's class, for the diagnosis text.
std::string ClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr) {
        std::string name(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return mangled;
}

// Where character number `index` (from 0) of a UTF-8 text starts; npos when the text has no such
// character. A character starts at every byte that is not a continuation byte (10xxxxxx).
size_t CharacterOffset(std::string_view text, size_t index) {
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && index-- == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string RemoveDots(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c != '.') {
            result += c;
        }
    }
    return result;
}

}  // namespace

std::string ExtractTag(std::string_view line, std::string_view tag) {
    if (line.empty() || tag.empty()) {
        return {};
    }
    const std::string name = FoldAscii(tag);
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    if (line.size() < open.size() + close.size() || !StartsWith(line, open) || !EndsWith(line, close)) {
        return {};
    }
    return std::string(line.substr(open.size(), line.size() - open.size() - close.size()));
}

std::string ScrambleText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() * 2);
    uint32_t key = kScrambleStartKey;
    for (const char ch : text) {
        const auto scrambled = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ (key >> 8));
        key = NextKey(key, scrambled);
        result += kHex[scrambled >> 4];
        result += kHex[scrambled & 0x0F];
    }
    return result;
}

std::string UnscrambleText(std::string_view text) {
    const std::string upper = [&] {
        std::string u(text);
        for (char& c : u) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return u;
    }();
    std::string result;
    uint32_t key = kScrambleStartKey;
    for (size_t i = 0; i + 1 < upper.size(); i += 2) {
        const int high = HexDigit(upper[i]);
        const int low = HexDigit(upper[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        const auto scrambled = static_cast<unsigned char>(high * 16 + low);
        result += static_cast<char>(scrambled ^ (key >> 8));
        key = NextKey(key, scrambled);
    }
    return result;
}

std::string NoticeForBox(std::string_view notice) {
    const size_t tooMany = CharacterOffset(notice, kMaxNoticeCharacters);
    if (tooMany == std::string_view::npos) {
        return std::string(notice);
    }
    return std::string(notice.substr(0, CharacterOffset(notice, kMaxNoticeCharacters - 1))) + "\xE2\x80\xA6";
}

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

TUpdateCheck::TUpdateCheck(TUpdateServices services, TAppIdentity identity, std::string origin)
    : FServices(std::move(services)), FIdentity(std::move(identity)), FOrigin(std::move(origin)) {}

void TUpdateCheck::Execute() {
    if (FStarted.exchange(true)) {
        throw std::logic_error("An update check runs only once");
    }
    FResult.Publish(CheckNow());
}

void TUpdateResult::AddCheckError(const std::string& message) {
    if (TrimControl(message).empty()) {
        return;
    }
    CheckFailed = true;
    CheckErrors = CheckErrors.empty() ? message : CheckErrors + "\r\r" + message;
}

void TUpdateResult::ClearCheckErrors() {
    CheckFailed = false;
    CheckErrors.clear();
}

std::string TUpdateCheck::ReadValue(const std::string& name, const std::string& fallback) {
    try {
        return FServices.Store->ReadString(name);
    } catch (const std::exception&) {
        return fallback;
    }
}

int TUpdateCheck::ReadInteger(const std::string& name, int fallback) {
    return ParseWholeNumber(ReadValue(name, "")).value_or(fallback);
}

void TUpdateCheck::WriteValueIgnoringErrors(const std::string& name, const std::string& value) {
    try {
        FServices.Store->WriteString(name, value);
    } catch (const std::exception&) {
        // The stored date, count and address only steer later runs; this run goes on.
    }
}

// Every failure is recorded in the result; none ends the check early.
TUpdateResult TUpdateCheck::CheckNow() {
    TUpdateResult result;
    std::string machineGuid;
    try {
        machineGuid = FServices.System->ReadMachineGuid();
    } catch (const std::exception&) {
        result.AddCheckError("Error: GUID generate problem!");
    }
    try {
        FServices.Store->Open();
    } catch (const std::exception&) {
        result.AddCheckError("Error: Registry open problem!");
    }

    TStoredState stored;
    stored.LastUpdateCheck = ReadValue(kLastUpdateCheckValue, "");
    stored.LastUpdateCheckCount = ReadInteger(kLastUpdateCheckCountValue, 0);
    const std::string scrambledUrl = ReadValue(kCurrentUrlValue, "");
    if (!scrambledUrl.empty()) {
        result.CurrentURL = UnscrambleText(scrambledUrl);
    }
    result.ShowUpdate = ReadInteger(kShowUpdateValue, 1);

    try {
        if (result.ShowUpdate != 0) {
            CountAndRequest(result, machineGuid, stored);
        }
    } catch (const std::exception& error) {
        result.AddCheckError(ClassName(error) + " Error:\r" + error.what());
    } catch (...) {
        result.AddCheckError("Unknown Error:\runexpected failure");
    }
    return result;
}

// The daily limit: at most kDailyRequestLimit requests on one calendar day (the user's short
// date text of today); each one is counted before it is made.
void TUpdateCheck::CountAndRequest(TUpdateResult& result,
                                   const std::string& machineGuid,
                                   const TStoredState& stored) {
    const std::string today = FServices.System->Today();
    const bool sameDay = stored.LastUpdateCheck == today;
    if (sameDay && stored.LastUpdateCheckCount >= kDailyRequestLimit) {
        return;
    }
    const int count = sameDay ? stored.LastUpdateCheckCount + 1 : 1;
    WriteValueIgnoringErrors(kLastUpdateCheckValue, today);
    WriteValueIgnoringErrors(kLastUpdateCheckCountValue, std::to_string(count));
    RequestAndEvaluate(result, machineGuid, stored, today, count);
}

std::vector<std::string> TUpdateCheck::RequestFields(TUpdateResult& result, const std::string& machineGuid) {
    std::vector<std::string> fields{"cmd=check", "appname=" + FIdentity.AppCaption,
                                    "version=" + FIdentity.AppVersion,
                                    "os=" + FServices.System->OsDescription()};
    try {
        fields.push_back("local=" + FServices.System->GetLocaleCode());
    } catch (const std::exception&) {
        result.AddCheckError("Error: LocaleName2 problem!");
    }
    fields.push_back("guid=" + machineGuid);
    return fields;
}

void TUpdateCheck::RequestAndEvaluate(TUpdateResult& result,
                                      const std::string& machineGuid,
                                      const TStoredState& stored,
                                      const std::string& today,
                                      int count) {
    const std::vector<std::string> fields = RequestFields(result, machineGuid);
    std::string answer;
    try {
        answer = FServices.Poster->PostForm(FOrigin + kUpdateEndpointPath, fields, kUpdateDeadlineMs);
    } catch (const std::exception& error) {
        // A failed request is the check's end: it is never sent again in clear text (see
        // web_host.h), so nobody on the way can answer it in the maker's name.
        result.AddCheckError((IsHttpsAddress(FOrigin) ? "HTTPS Response:\r" : "HTTP Response:\r") +
                             std::string(error.what()));
    }
    if (StartsWith(answer, "ERROR")) {
        result.AddCheckError("INVALIDSERVERRESPONSE");
    }
    if (!result.CheckFailed) {
        EvaluateAnswer(result, SplitLines(answer), stored, today, count);
    }
}

void TUpdateCheck::EvaluateAnswer(TUpdateResult& result,
                                  const std::vector<std::string>& lines,
                                  const TStoredState& stored,
                                  const std::string& today,
                                  int count) {
    auto line = [&](size_t number) { return number <= lines.size() ? lines[number - 1] : std::string(); };

    const std::string status = ExtractTag(line(4), "result");
    if (status != "0" && status != "1") {
        result.AddCheckError("INVALIDSERVERRESPONSE");
        return;
    }
    result.AnnouncedVersion = ExtractTag(line(1), "version");
    result.CurrentURL = ExtractTag(line(2), "url");
    WriteValueIgnoringErrors(kCurrentUrlValue, ScrambleText(result.CurrentURL));

    const std::string notice = ExtractTag(line(6), "important");
    if (!TrimControl(notice).empty()) {
        FServices.Notice->ShowNotice(NoticeForBox(notice));
    }

    const bool firstRequestOfDay = stored.LastUpdateCheck != today;
    result.NewVersionFound = result.AnnouncedVersion != FIdentity.AppVersion &&
                             ParseWholeNumber(RemoveDots(result.AnnouncedVersion)).has_value() &&
                             result.ShowUpdate == 1 && (firstRequestOfDay || count <= kDailyPopupLimit);
}

// The worker is done with the store once it has published: it writes nothing after that.
std::optional<bool> TUpdateCheck::OnUpdateNotifications(bool checked) {
    if (!IsDone()) {
        return std::nullopt;
    }
    FServices.Store->WriteString(kShowUpdateValue, checked ? "0" : "1");
    return !checked;
}

}  // namespace perdurix
