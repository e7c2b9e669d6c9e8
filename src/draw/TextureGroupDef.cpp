// texturegroup_add: a texture group declared by a script, its pages loaded
// later from image files and its sprites described by a definition (a
// struct, or JSON text turned into one).
#include "draw/SpriteSequenceHooks.h"

SpriteSequenceHooks& Sprite_SequenceHooks()
{
    static SpriteSequenceHooks hooks;
    return hooks;
}
