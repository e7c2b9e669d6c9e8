/*
 * Formats the engine's messages and raises its fatal errors as std::logic_error. The variadic
 * entry points pack their arguments into a va_list and pass it to one helper, which picks the
 * logger of the node's config, or the default logger when there is no node, config or logger.
 */
#include "flex/engine/FlexLog.h"

#include "flex/engine/FlexNode.h"

#include <cstdio>

const FlexConfig FlexDefaultConfig = {FlexDefaultLogger, 1.0f};

int FlexDefaultLogger(const FlexConfig*, const FlexNode*, int level, const char* format, va_list args)
{
    FILE* stream = (level == 0 || level == 5) ? stderr : stdout;
    return std::vfprintf(stream, format, args);
}

static void LogWith(const FlexNode* node, int level, const char* format, va_list args)
{
    const FlexConfig* config = node ? node->config : nullptr;
    if (config && config->logger) {
        config->logger(config, node, level, format, args);
    } else {
        FlexDefaultLogger(nullptr, node, level, format, args);
    }
}

void FlexLog(const FlexNode* node, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogWith(node, level, format, args);
    va_end(args);
}

void FlexLogDefault(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogWith(nullptr, level, format, args);
    va_end(args);
}

void FlexFatal(const char* message)
{
    throw std::logic_error(message);
}

void FlexFatalLogged(const FlexNode* node, const char* message)
{
    // The message goes in as an argument, not as the format, so a percent sign in it prints as it
    // stands.
    FlexLog(node, 5, "%s\n", message);
    FlexFatal(message);
}
