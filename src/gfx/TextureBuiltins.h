// The texture and texture group built-ins, and what the sprite and font
// built-ins above share with them.
#pragma once

#include <cstdint>

struct RValue;
struct TPE;

// An array of the entry's UVs: [left u, top v, right u, bottom v, x offset,
// y offset, crop / untrimmed width, crop / untrimmed height], the first
// `count` of them; the defaults without an entry or page.
void Texture_SetUvs(RValue& result, const TPE* entry, int32_t count);
// Forgets the page's device objects (bindings and render-target levels first).
void Texture_FlushPage(int32_t id);
// texturegroup_load's work for a group in use: 0, or -1 when a request is
// pending or a synchronous load did not finish.
int32_t Texture_LoadGroup(int32_t index, bool prefetch);

void TextureBuiltins_Install();
