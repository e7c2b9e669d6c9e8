// Runs code in a child process and returns the message it raised.
//
// Before the game's variables exist a raise ends the process, so the code
// runs in a fork; the message is what the raise printed after
// "ERROR!!! :: ", or the long message of the script exception that it threw
// once they exist.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/ScriptObject.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

inline std::string RaisedBy(const std::function<void()>& code)
{
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        try {
            code();
        } catch (const ZAVOZIrorezedu& raised) {
            const RValue* text = raised.m_value.obj ? raised.m_value.obj->FindVariableByName("longMessage") : nullptr;
            printf("ERROR!!! :: %s\n", text && RValue_GetKind(text) == RV_STRING && text->str ? text->str->text : "");
        } catch (const std::exception& e) {
            printf("ERROR!!! :: %s\n", e.what());
        } catch (...) {
            printf("ERROR!!! :: <exception>\n");
        }
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string marker = "ERROR!!! :: ";
    const size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    std::string message = out.substr(at + marker.size());
    if (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}
