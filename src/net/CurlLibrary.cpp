/*
 * Loads libcurl at run time and hands out a table of its functions, so the program can start on a
 * system without it. Callers must check Curl_Library for null before using an entry.
 */
#include "net/CurlLibrary.h"

#include "core/DebugConsole.h"
#include "os/LibraryLoader.h"

namespace {

void Bind(os::LibraryTable& t, CurlLibrary* c)
{
    // The compiler cannot check a symbol's text against its field, so a wrong pairing would call a
    // function through the wrong type.
    t.Bind(c->globalInit, "curl_global_init");
    t.Bind(c->shareInit, "curl_share_init");
    t.Bind(c->shareSetopt, "curl_share_setopt");
    t.Bind(c->easyInit, "curl_easy_init");
    t.Bind(c->easySetopt, "curl_easy_setopt");
    t.Bind(c->easyGetinfo, "curl_easy_getinfo");
    t.Bind(c->easyPerform, "curl_easy_perform");
    t.Bind(c->easyCleanup, "curl_easy_cleanup");
    t.Bind(c->easyStrerror, "curl_easy_strerror");
    t.Bind(c->slistAppend, "curl_slist_append");
    t.Bind(c->slistFreeAll, "curl_slist_free_all");
    t.Bind(c->url, "curl_url");
    t.Bind(c->urlCleanup, "curl_url_cleanup");
    t.Bind(c->urlSet, "curl_url_set");
    t.Bind(c->urlGet, "curl_url_get");
    t.Bind(c->urlStrerror, "curl_url_strerror");
    t.Bind(c->release, "curl_free");
}

void Failed(const std::string& why) { g_OutputConsole.Output("HTTP is not available: %s\n", why.c_str()); }

}  // namespace

const CurlLibrary* Curl_Library()
{
    static os::LazyLibrary<CurlLibrary> library({"libcurl.so.4"}, Bind);
    return library.Get(Failed);
}
