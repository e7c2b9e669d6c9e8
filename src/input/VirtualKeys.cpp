#include "input/VirtualKeys.h"

VirtualKeyTable& VirtualKeys_Table()
{
    static VirtualKeyTable table;
    return table;
}
