// Method and function objects: what scripts call. A method runs script
// code (its script entry) or a native handler, with an optional bound self
// and the scope its "Locals" link to.
#pragma once

#include "core/ScriptObject.h"

class CScriptEntry;
class CScriptMethod;

// The has-instance hook of `instanceof`: 0 no, 1 yes, 2 the left-hand side
// cannot be tested.
using HasInstanceFn = int (*)(CScriptMethod* function, const RValue* lhs);

class CScriptMethod : public CScriptObject {
public:
    CScriptMethod();
    ~CScriptMethod() override;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    CScriptEntry* m_script = nullptr;        // script code and its name
    TRoutine m_builtin = nullptr;      // native handler, built-in form
    NativeHandler m_native = nullptr;        // native handler, pointer form
    RValue m_scope;                          // an object here: the scope of a call's "Locals"
    RValue m_boundSelf;                      // an object here: calls run with it as self
    CScriptObject* m_constructionPrototype = nullptr;  // the function's static struct
    HasInstanceFn m_hasInstance = nullptr;
    const char* m_scriptName = nullptr;

private:
    void ReleaseOwnValues();
};
