/*
 * Caches the interface list and reads it again only after a change has raised an atomic flag.
 */
#include "net/Interfaces.h"

#include "core/DebugConsole.h"
#include "os/Socket.h"
#include "os/SocketErrors.h"

#include <atomic>

namespace {

std::atomic<bool> g_changed{true};
std::vector<unsigned> g_interfaces;

}  // namespace

void Network_OnInterfaceChange() { g_changed.exchange(true); }

void Network_WatchInterfaces()
{
    static bool watching = false;
    if (watching) return;
    // Set before the attempt, so a failed registration is not retried.
    watching = true;
    if (!os::Socket_WatchInterfaces(Network_OnInterfaceChange))
        g_DebugConsole.Output("Unable to register for network interface change events (%u)\n",
                              unsigned(os::Socket_LastError()));
}

bool Network_RefreshInterfaces()
{
    // Cleared before the read: a change arriving meanwhile raises it again for the next call.
    if (!g_changed.exchange(false)) return false;
    g_interfaces = os::Socket_LinkLocalInterfaces();
    return true;
}

const std::vector<unsigned>& Network_Interfaces() { return g_interfaces; }
