// The TCP ports this machine listens on, from the system's TCP tables (IP Helper).
#pragma once

#include <optional>

#include "core/health/health_ports.h"

namespace perdurix::win {

// Every local port in the listening state, over IPv4 and IPv6, whichever process holds it (on
// Wine those of Linux programs too). None when neither table can be read; one that can be read
// is enough.
std::optional<TPortSet> ReadListeningPorts();

class TWinListeningPorts : public IListeningPorts {
  public:
    std::optional<TPortSet> ListeningPorts() override { return ReadListeningPorts(); }
};

}  // namespace perdurix::win
