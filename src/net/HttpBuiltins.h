// The http_* built-ins and the completions that turn a finished request
// into its async_load map.
#pragma once

// Registers the built-ins with the networking ones.
void HttpBuiltins_Install();
