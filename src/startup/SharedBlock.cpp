/*
 * Settles once per process where the start-up block lives and keeps the answer in one file-level
 * state that the getters read. Initialisation looks for an inherited descriptor first and creates
 * a mapping only when there is none. Until it has run, the getters give null, -1 and false.
 */
#include "startup/SharedBlock.h"

#include "core/DebugConsole.h"
#include "os/Env.h"
#include "os/SharedMemory.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

struct BlockState {
    SharedRavlinBlock* block = nullptr;
    int fd = -1;
    bool inherited = false;
    SharedRavlinBlock local;
};
BlockState g_block;

// The variable's value as hexadecimal text (at most 31 characters read).
bool InheritedHandle(int* fd)
{
    std::string text;
    if (!os::Env_Get(kSharedBlockVariable, &text)) return false;
    // Cut before parsing; the text "1f" gives descriptor 31.
    text = text.substr(0, 31);
    *fd = static_cast<int>(strtol(text.c_str(), nullptr, 16));
    return true;
}

void MapInherited(int fd)
{
    int error = 0;
    void* map = os::SharedMemory_Map(fd, sizeof(SharedRavlinBlock), &error);
    if (!map) {
        g_DebugConsole.Output("Unable to map inherited SharedRavlinBlock (error %u)!\n", static_cast<unsigned>(error));
        // _Exit does not flush stdio buffers, so the error line is flushed first.
        fflush(nullptr);
        std::_Exit(1);
    }
    // Nothing is constructed here: the values the starting program wrote must survive.
    g_block.block = static_cast<SharedRavlinBlock*>(map);
    g_block.fd = fd;
    g_block.inherited = true;
    os::Env_Unset(kSharedBlockVariable);
}

void CreateNew()
{
    int error = 0;
    int fd = -1;
    void* map = os::SharedMemory_Create(sizeof(SharedRavlinBlock), &fd, &error);
    if (!map) {
        g_DebugConsole.Output("Unable to create file mapping for SharedRavlinBlock (error %u), game_change() will be "
                              "unavailable\n",
                              static_cast<unsigned>(error));
        // The descriptor stays -1 on this path, so there is nothing for a started program to
        // inherit.
        g_block.local = SharedRavlinBlock();
        g_block.block = &g_block.local;
        return;
    }
    // Placement new writes the default field values into the fresh mapping.
    g_block.block = new (map) SharedRavlinBlock();
    g_block.fd = fd;
}

}  // namespace

void SharedBlock_Init()
{
    // A restart in the same process keeps the block it has.
    if (g_block.block) return;
    int fd;
    if (InheritedHandle(&fd)) {
        MapInherited(fd);
    } else {
        CreateNew();
    }
}

SharedRavlinBlock* SharedBlock_Get() { return g_block.block; }
int SharedBlock_Handle() { return g_block.fd; }
bool SharedBlock_Inherited() { return g_block.inherited; }
