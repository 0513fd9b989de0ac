// The interfaces through which the online services reach the system: the form post, the
// per-user registry key of the update check, what the request says about the machine, the
// feedback window's controls and the popup's shell. Core declares them; the Windows layer
// implements them, the tests use stand-ins. All text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace perdurix {

// The most of an answer's body that a post reads. The endpoints answer a few lines; anything
// longer is not theirs, and is not kept in memory.
inline constexpr size_t kMaxAnswerBytes = size_t{64} * 1024;

// One form post: the fields (name=value lines) as a URL-encoded form to `url` ("https://" or
// "http://" in front). Returns the answer's body as text. `deadlineMs` bounds the whole request
// (finding the host, connecting, the TLS handshake, sending and every read of the answer), so
// that no server keeps it alive by answering slowly. Throws std::runtime_error with the
// client's message when connecting, the TLS handshake (the server's certificate included) or
// the wait fails, when the deadline passes, when the body is longer than kMaxAnswerBytes, and
// over "http://" when the answer carries an HTTP error status. Safe to call from any thread.
class IFormPoster {
  public:
    virtual ~IFormPoster() = default;
    virtual std::string PostForm(const std::string& url,
                                 const std::vector<std::string>& fields,
                                 int deadlineMs) = 0;
};

// The update check's per-user key and its subkey "Settings". Values are registry strings.
class IUpdateStore {
  public:
    virtual ~IUpdateStore() = default;
    // Opens the key, creating it when missing; throws std::runtime_error when it cannot.
    virtual void Open() = 0;
    // The stored text; empty when the value is missing. Throws when the key is not open or
    // the value cannot be read.
    virtual std::string ReadString(const std::string& name) = 0;
    // Throws std::runtime_error when the value cannot be written.
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
};

// What the update request tells about the machine, and the day of the request.
class IUpdateSystem {
  public:
    virtual ~IUpdateSystem() = default;
    // "MachineGuid" as stored; empty when the key cannot be opened or the value is missing.
    // Throws only on an unexpected failure.
    virtual std::string ReadMachineGuid() = 0;
    // ISO 639 language "-" ISO 3166 country of the start-up thread locale, or "xx".
    virtual std::string GetLocaleCode() = 0;
    // "<name> (Version <major>.<minor>, Build <n>, 64-bit Edition)" and the like.
    virtual std::string OsDescription() = 0;
    // Today in the user's short date format.
    virtual std::string Today() = 0;
};

// The server's notice: a box with the caption "IMPORTANT", a warning icon and an OK button.
// Returns when the user has closed it.
class INoticeBox {
  public:
    virtual ~INoticeBox() = default;
    virtual void ShowNotice(const std::string& text) = 0;
};

}  // namespace perdurix
