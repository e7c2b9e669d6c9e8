// The one HTTP session of the run: libcurl set up and a share handle that
// holds the cookie store and the name cache of every transfer. Opened by
// the first request, kept until the program ends.
#pragma once

#include <curl/curl.h>

// True once the session is open; a failure is logged with "InternetOpen"
// and the next request tries again. Main thread.
bool HttpSession_Open();
// The share handle; null before the session is open.
CURLSH* HttpSession_Share();

constexpr const char* kHttpAgent = "Vantorix HTTP";
