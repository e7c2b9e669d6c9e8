#include "net/HttpSession.h"

#include "core/DebugConsole.h"

#include <mutex>

namespace {

CURLSH* g_share = nullptr;
bool g_globalDone = false;
// One lock for each kind of shared data: workers share cookies and names.
std::mutex g_locks[CURL_LOCK_DATA_LAST];

void Lock(CURL*, curl_lock_data data, curl_lock_access, void*) { g_locks[data].lock(); }
void Unlock(CURL*, curl_lock_data data, void*) { g_locks[data].unlock(); }

bool Fail(const char* what)
{
    g_DebugConsole.Output("InternetOpen: %s\n", what);
    return false;
}

}  // namespace

bool HttpSession_Open()
{
    if (g_share) return true;
    if (!g_globalDone) {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) return Fail(curl_easy_strerror(rc));
        g_globalDone = true;
    }
    CURLSH* share = curl_share_init();
    if (!share) return Fail("the share handle cannot be made");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    g_share = share;
    return true;
}

CURLSH* HttpSession_Share() { return g_share; }
