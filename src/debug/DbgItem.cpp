/*
 * Construction takes the counter's value and then advances it; peeking leaves it alone.
 */
#include "debug/DbgItem.h"

namespace {
int32_t g_nextItemId = 0;
}

DbgItem::DbgItem() : id(g_nextItemId++) {}

int32_t DbgItem_PeekNextId() { return g_nextItemId; }
