#include "core/DebugConsole.h"
#include "core/VariableNames.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "startup/Scripts.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/ScriptEntry.h"
#include "world/Room.h"

namespace {

constexpr int32_t kSymbolCommand = 2;
constexpr int32_t kUserVariableBase = 100000;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSymbolVersion = 21;

enum : uint32_t {
    TAG_VER = 0x5645525F,
    TAG_CODE = 0x434F4445,
    TAG_OBJ = 0x4F424A5F,
    TAG_SCRT = 0x53435254,
    TAG_FUNC = 0x46554E43,
    TAG_CCOD = 0x43434F44,
    TAG_UICC = 0x55494343,
    TAG_TMLN = 0x544D4C4E,
};

uint64_t CodeAddress(const CCodeObject* code)
{
    return code && code->m_bytecode ? reinterpret_cast<uint64_t>(code->m_bytecode->m_words) : 0;
}

void WriteCode(DebugReply& reply)
{
    reply.U32(TAG_CODE);
    DebugCountScope count(reply);
    for (const CCodeObject* code = Code_ListHead(); code; code = code->m_next) {
        reply.S32(code->m_codeIndex);
        reply.String(code->m_name);
        count.Add();
    }
}

void WriteScripts(DebugReply& reply)
{
    reply.U32(TAG_SCRT);
    const int32_t n = Script_Count();
    reply.U32(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const CScriptEntry* script = Script_Get(i);
        const CCodeObject* code = script ? script->m_code : nullptr;
        if (code && code->m_bytecode) {
            reply.U32(uint32_t(code->m_codeIndex) & 0x7FFFFFFFu);
            reply.U64(CodeAddress(code));
            reply.U64(CodeAddress(code) + uint64_t(code->m_bytecode->m_length));
            reply.String(script->m_name);
        } else {
            reply.U32(kNone);
            reply.String(script ? script->m_name : "<unused>");
        }
    }
}

void WriteFunctionAndVariableNames(DebugReply& reply)
{
    reply.U32(TAG_FUNC);
    const int32_t functions = Function_Count();
    reply.U32(uint32_t(functions));
    for (int32_t i = 0; i < functions; ++i) {
        const FunctionEntry* entry = Function_GetEntry(i);
        reply.String(entry ? entry->name : nullptr);
    }
    const int32_t names = VariableNames_Count();
    {
        DebugCountScope count(reply);
        for (int32_t i = 0; i < names; ++i) {
            const char* name = Variable_GetName(kUserVariableBase + i);
            if (!name) continue;
            reply.S32(kUserVariableBase + i);
            reply.String(name);
            count.Add();
        }
    }
    Debug_Link().nameThreshold = kUserVariableBase + names;
}

// Rooms by name; creation codes are not listed.
void WriteRoomCreationCodes(DebugReply& reply)
{
    reply.U32(TAG_CCOD);
    const int32_t rooms = Room_Count();
    reply.U32(uint32_t(rooms));
    for (int32_t i = 0; i < rooms; ++i) {
        reply.String(Room_GetName(i));
        reply.U32(kNone);
        reply.U32(0);
    }
}

}  // namespace

void Debug_WriteSymbolInfo(DebugReply& reply)
{
    reply.Begin(kSymbolCommand);
    reply.U32(TAG_VER);
    reply.U32(kSymbolVersion);
    reply.U32(0);
    WriteCode(reply);
    g_DebugConsole.Output("%d code buffers added (%d)\n", 0, int(reply.Size()));
    reply.U32(TAG_OBJ);
    reply.U32(0);  // object types are not listed
    WriteScripts(reply);
    WriteFunctionAndVariableNames(reply);
    WriteRoomCreationCodes(reply);
    reply.U32(TAG_UICC);
    reply.U32(0);
    reply.U32(TAG_TMLN);
    reply.U32(0);
    reply.Finish();
}
