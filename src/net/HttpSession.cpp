/*
 * Opens the shared libcurl session on first use and keeps its handle for later calls. Opening goes
 * through loading the library, global set-up and making the share handle; a failure at any of
 * these logs a reason and leaves g_share null, so the next call tries again.
 */
#include "net/HttpSession.h"

#include "core/DebugConsole.h"
#include "net/CurlLibrary.h"

#include <mutex>

namespace {

CURLSH* g_share = nullptr;
// Kept apart from g_share so that a retry after a failed share handle does not repeat the global
// set-up.
bool g_globalDone = false;
// One lock for each kind of shared data: workers share cookies and names.
std::mutex g_locks[CURL_LOCK_DATA_LAST];

// Libcurl names the kind of data it is about to touch, which picks the mutex; cookie and name
// lookups therefore do not block each other.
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
    const CurlLibrary* curl = Curl_Library();
    if (!curl) return Fail("the HTTP library cannot be loaded");
    if (!g_globalDone) {
        const CURLcode rc = curl->globalInit(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) return Fail(curl->easyStrerror(rc));
        g_globalDone = true;
    }
    CURLSH* share = curl->shareInit();
    if (!share) return Fail("the share handle cannot be made");
    curl->shareSetopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl->shareSetopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl->shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl->shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    g_share = share;
    return true;
}

CURLSH* HttpSession_Share() { return g_share; }
