// What every thread of the program does the same way: its name for debuggers and crash dumps,
// COM for the shell and the file dialogs, and work handed to the system's thread pool.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "core/engine/engine_ports.h"

namespace perdurix::win {

// Names the calling thread (SetThreadDescription). Looked up at run time: where the system has
// no such call, or one that does nothing, the thread stays unnamed and nothing else changes.
void NameThisThread(const wchar_t* name) noexcept;
// The calling thread's name; none where the system cannot tell it.
std::optional<std::wstring> ThisThreadName();

// COM in a single-threaded apartment for the life of one thread, set up at its top: the shell
// may hand a start or an "open" to extensions that need it, and the file dialogs are COM
// objects. The OLE 1 DDE of old shells is left out. A thread whose COM was set up otherwise
// before keeps what it had.
class TComApartment {
  public:
    TComApartment();
    ~TComApartment();
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

    bool Initialized() const { return FInitialized; }

  private:
    bool FInitialized;
};

// Runs the engine's threads as every thread of the program that uses the shell starts: named,
// with COM.
class TWinThreadHost : public IThreadHost {
  public:
    void Run(const std::string& name, const std::function<void()>& body) override;
};

// Runs `job` on a thread of the system's pool, named `name` while it runs, with COM. The job
// may take long (a web request): the pool is told so and adds a thread rather than holding
// other work back. Nobody waits for it; whatever it throws is dropped there, and the job must
// own what it uses. False when the pool did not take it.
[[nodiscard]] bool SubmitToThreadPool(std::function<void()> job, const wchar_t* name);

}  // namespace perdurix::win
