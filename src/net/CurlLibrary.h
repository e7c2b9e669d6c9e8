// The HTTP library, opened by the first request instead of at start-up.
#pragma once

#include <curl/curl.h>

// The functions the HTTP session, transfers and URL parsing call.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_share_init) shareInit;
    decltype(&curl_share_setopt) shareSetopt;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_url_strerror) urlStrerror;
    decltype(&curl_free) release;
};

// The loaded functions, or null when the library is missing; the first
// call loads it (from any thread) and says on the console why it failed.
const CurlLibrary* Curl_Library();
