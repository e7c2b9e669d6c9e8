// The engine's log lines and its fatal error. Refusals log at level 5 and
// raise FlexFatal with the same text; callers decide whether the exception
// becomes a script error.
#pragma once

#include <cstdarg>
#include <stdexcept>

struct FlexNode;
struct FlexConfig;

using FlexLogger = int (*)(const FlexConfig* config, const FlexNode* node, int level, const char* format,
                           va_list args);

struct FlexConfig {
    FlexLogger logger;
    float pointScale;
};

// The one configuration of this system: the default logger, point scale 1.
extern const FlexConfig FlexDefaultConfig;

// Levels 0 and 5 go to standard error, the others to standard output.
int FlexDefaultLogger(const FlexConfig* config, const FlexNode* node, int level, const char* format,
                      va_list args);
void FlexLog(const FlexNode* node, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FlexLogDefault(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Raises the logic error carrying the message.
[[noreturn]] void FlexFatal(const char* message);
// Logs the message at level 5 (through the node's config when there is a
// node) and raises it.
[[noreturn]] void FlexFatalLogged(const FlexNode* node, const char* message);
