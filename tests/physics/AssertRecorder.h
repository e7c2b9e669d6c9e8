// Records every check the physics engine reports while it is alive, then
// puts the previous assertion hook back.
#pragma once

#include "physics/engine/Settings.h"

#include <string>
#include <vector>

class AssertRecorder {
public:
    AssertRecorder() : m_saved(physics::b2AssertHook)
    {
        s_current = this;
        physics::b2AssertHook = Record;
    }
    ~AssertRecorder()
    {
        physics::b2AssertHook = m_saved;
        s_current = nullptr;
    }
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    // The texts of the checks that failed, in order.
    const std::vector<std::string>& Failed() const { return m_failed; }
    // How often a check with this text was reported, passed or failed.
    int Reported(const std::string& text) const
    {
        int n = 0;
        for (const std::string& t : m_reported) n += t == text;
        return n;
    }

private:
    static void Record(bool condition, const char* text)
    {
        s_current->m_reported.push_back(text);
        if (!condition) s_current->m_failed.push_back(text);
    }

    static inline AssertRecorder* s_current = nullptr;
    physics::b2AssertFunction m_saved;
    std::vector<std::string> m_reported;
    std::vector<std::string> m_failed;
};
