// The comparison of two rollback states after a failed sync-test check:
// both are read back into stand-alone instances, and every field, variable,
// array element and struct member that differs goes to the debug console
// with a path that names where it sits. It changes nothing in the game.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

class AnimationCurve;
class AnimationCurveChannel;
class CInstance;
class CScriptObject;
class CurvePoint;
struct RValue;
struct ScriptArray;

class StateDiff {
public:
    // orig: the state of the first simulation; rollback: the re-simulated one.
    void Run(const uint8_t* orig, int32_t origSize, const uint8_t* rollback, int32_t rollbackSize);

    void CompareVariables(int32_t position, const char* name, const std::string& path, CScriptObject* orig,
                          CScriptObject* rollback);
    void CompareValues(int32_t position, const char* name, const std::string& path, const RValue* orig,
                       const RValue* rollback);
    void CompareObjects(int32_t position, const char* name, const std::string& path, CScriptObject* orig,
                        CScriptObject* rollback);
    void CompareArrays(int32_t position, const char* name, const std::string& path, ScriptArray* orig,
                       ScriptArray* rollback);
    void CompareCurves(int32_t position, const char* name, const std::string& path, AnimationCurve* orig,
                       AnimationCurve* rollback);
    void CompareChannels(int32_t position, const char* name, const std::string& path, AnimationCurveChannel* orig,
                         AnimationCurveChannel* rollback);
    void ComparePoints(int32_t position, const char* name, const std::string& path, CurvePoint* orig,
                       CurvePoint* rollback);

private:
    void CompareInstances(int32_t position, CInstance* orig, CInstance* rollback);
    void ComparePaths(int32_t position, const char* name, CInstance* orig, CInstance* rollback);
    // "Instance %d (%s) diff in %s: " and the two values as given.
    void Line(int32_t position, const char* name, const std::string& label, const std::string& values);
    void Real(int32_t position, const char* name, const std::string& label, double orig, double rollback);
    void Int(int32_t position, const char* name, const std::string& label, int64_t orig, int64_t rollback);
    void Text(int32_t position, const char* name, const std::string& label, const char* orig, const char* rollback);

    std::unordered_set<const void*> m_seen;
};
