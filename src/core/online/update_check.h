// The update check: the request it posts once per run, the daily limit of requests, the
// tagged answer and the rule that decides whether the "UPDATE AVAILABLE" popup is due.
//
// The check runs on a worker thread. It gathers what it finds in a TUpdateResult of its own
// and publishes it once, as its last step; the main thread can read nothing before that, and
// the result never changes after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/online_ports.h"
#include "core/online/published_result.h"
#include "core/shared/identity.h"

namespace perdurix {

inline constexpr const char* kUpdateEndpointPath = "/php/check2.php";
// The whole request, from finding the host to the answer's last byte.
inline constexpr int kUpdateDeadlineMs = 30000;
// The most of the server's notice that its box shows: a text that does not fit on a screen
// is no notice anyone reads.
inline constexpr size_t kMaxNoticeCharacters = 2000;
// Requests per calendar day, and how many of them may offer the popup.
inline constexpr int kDailyRequestLimit = 5;
inline constexpr int kDailyPopupLimit = 3;

// Registry values in the update-state key's subkey "Settings".
inline constexpr const char* kShowUpdateValue = "ShowUpdate";
inline constexpr const char* kLastUpdateCheckValue = "LastUpdateCheck";
inline constexpr const char* kLastUpdateCheckCountValue = "LastUpdateCheckCount";
inline constexpr const char* kCurrentUrlValue = "CurrentURL";

// The text between "<tag>" and "</tag>" (the tag name in lower case) when the line starts with
// the one and ends with the other, exactly; otherwise empty. The line is not trimmed.
std::string ExtractTag(std::string_view line, std::string_view tag);

// Keep the download address from standing in the registry as readable text. Not encryption:
// anyone with this program's constants can read it back.
std::string ScrambleText(std::string_view text);
// The inverse of ScrambleText; empty when any pair of characters is not hexadecimal.
std::string UnscrambleText(std::string_view text);

// The notice as its box shows it: at most kMaxNoticeCharacters characters (UTF-8 sequences, never
// cut in the middle); a longer text keeps its first kMaxNoticeCharacters - 1 and ends with "…".
std::string NoticeForBox(std::string_view notice);

// A whole number in decimal (optional sign) that fits in 32 signed bits.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// What the check needs from the system. Shared, because the worker may outlive the window
// that started it when the program exits during a request.
struct TUpdateServices {
    std::shared_ptr<IFormPoster> Poster;
    std::shared_ptr<IUpdateStore> Store;
    std::shared_ptr<IUpdateSystem> System;
    std::shared_ptr<INoticeBox> Notice;
};

// What one check found.
struct TUpdateResult {
    bool NewVersionFound = false;
    std::string AnnouncedVersion;
    std::string CurrentURL;
    int ShowUpdate = 1;
    std::string CheckErrors;  // for diagnosis only; nothing shows it
    bool CheckFailed = false;

    void AddCheckError(const std::string& message);
    void ClearCheckErrors();
};

class TUpdateCheck {
  public:
    // `origin`: the scheme and host the request goes to (TWebHost::Origin).
    TUpdateCheck(TUpdateServices services, TAppIdentity identity, std::string origin);

    // The worker's body, once per check: the whole check, and then its result published,
    // whatever happened on the way. A second call throws std::logic_error and does nothing else.
    void Execute();

    // Any thread: true once the worker has published the result.
    bool IsDone() const { return FResult.IsPublished(); }
    // The result once the check has ended; null while it runs.
    const TUpdateResult* Result() const { return FResult.Get(); }

    // Main thread: the menu item "Update Notifications" was clicked while it showed `checked`.
    // Writes the new setting and returns the new check mark; the current run is not affected.
    // While the check runs (the worker still uses the store) it writes nothing and returns
    // nothing.
    [[nodiscard]] std::optional<bool> OnUpdateNotifications(bool checked);

  private:
    struct TStoredState {
        std::string LastUpdateCheck;
        int LastUpdateCheckCount = 0;
    };

    TUpdateResult CheckNow();
    std::string ReadValue(const std::string& name, const std::string& fallback);
    int ReadInteger(const std::string& name, int fallback);
    void WriteValueIgnoringErrors(const std::string& name, const std::string& value);
    void CountAndRequest(TUpdateResult& result, const std::string& machineGuid, const TStoredState& stored);
    std::vector<std::string> RequestFields(TUpdateResult& result, const std::string& machineGuid);
    void RequestAndEvaluate(TUpdateResult& result,
                            const std::string& machineGuid,
                            const TStoredState& stored,
                            const std::string& today,
                            int count);
    void EvaluateAnswer(TUpdateResult& result,
                        const std::vector<std::string>& lines,
                        const TStoredState& stored,
                        const std::string& today,
                        int count);

    TUpdateServices FServices;
    TAppIdentity FIdentity;
    std::string FOrigin;
    std::atomic<bool> FStarted{false};
    TPublishedResult<TUpdateResult> FResult;
};

}  // namespace perdurix
