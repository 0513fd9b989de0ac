// The update check: the request it posts once per run, the daily limit of requests, the
// tagged answer and the rule that decides whether the "UPDATE AVAILABLE" popup is due.
//
// The check runs on a worker thread. It writes its results into TUpdateCheck and raises
// CheckDone last, with release ordering; the main thread reads the results only after it has
// seen CheckDone with acquire ordering, so it sees every result the worker wrote before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/online_ports.h"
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

class TUpdateCheck {
  public:
    // `origin`: the scheme and host the request goes to (TWebHost::Origin).
    TUpdateCheck(TUpdateServices services, TAppIdentity identity, std::string origin);

    // The worker's body: lowers CheckDone and runs the check.
    void Execute();
    // The whole check; raises CheckDone as its very last step, whatever happened.
    void CheckNow();

    // Main thread: true once the worker has finished; every result below is then in place.
    bool IsDone() const { return CheckDone.load(std::memory_order_acquire); }

    // Main thread, only after IsDone(): the menu item "Update Notifications" was clicked while
    // it showed `checked`. Writes the new setting; returns the new check mark. The current run
    // is not affected.
    bool OnUpdateNotifications(bool checked);

    // Main thread only.
    bool CheckerStarted = false;

    // Written by the worker before CheckDone, read by the main thread after it.
    bool NewVersionFound = false;
    std::string AnnouncedVersion;
    std::string CurrentURL;
    int ShowUpdate = 1;
    std::string CheckErrors;  // for diagnosis only; nothing shows it
    bool CheckFailed = false;

    void AddCheckError(const std::string& message);
    void ClearCheckErrors();

  private:
    struct TStoredState {
        std::string LastUpdateCheck;
        int LastUpdateCheckCount = 0;
    };

    std::string ReadValue(const std::string& name, const std::string& fallback);
    int ReadInteger(const std::string& name, int fallback);
    void WriteValueIgnoringErrors(const std::string& name, const std::string& value);
    void CountAndRequest(const std::string& machineGuid, const TStoredState& stored);
    std::vector<std::string> RequestFields(const std::string& machineGuid);
    void RequestAndEvaluate(const std::string& machineGuid,
                            const TStoredState& stored,
                            const std::string& today,
                            int count);
    void EvaluateAnswer(const std::vector<std::string>& lines,
                        const TStoredState& stored,
                        const std::string& today,
                        int count);

    TUpdateServices FServices;
    TAppIdentity FIdentity;
    std::string FOrigin;
    std::atomic<bool> CheckDone{false};
};

}  // namespace perdurix
