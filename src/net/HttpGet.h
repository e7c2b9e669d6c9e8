// GET requests on libcurl: the body and status arrive in the request
// (m_data, m_dataLength, m_status) on a worker of the HTTP thread table,
// and the completion runs on the main thread in the frame's asynchronous
// step.
#pragma once

#include "world/AsyncRequest.h"

// Queues the request; it waits in the request list while eight workers run.
bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData);

// Fills the worker body of GET requests and the asynchronous step's hook.
void HttpGet_Install();
