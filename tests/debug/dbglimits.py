#!/usr/bin/env python3
"""The debugger link's reply limits against a running game, on
tests/support/dbgclient.py's link and reply readers.

  dbglimits.py limits --port P [--ping Q]

The game's instance 100001 holds a 1 MB string, global ga an array of
100,000 numbers and global gs a struct holding the same string. One request
names each 40 times; per command it prints how many items were answered,
that the whole ones come first and the rest are answered as naming nothing,
and that the reply stays within the limit.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import dbgclient  # noqa: E402
from dbgclient import say  # noqa: E402

REPLY_LIMIT = 32 << 20
TIMES = 40


def answers(link, command, handle):
    """(whole?, ...) per item of one request naming `handle` TIMES times, and the reply's size."""
    if command == 7:
        payload = struct.pack("<i", handle) * TIMES
    elif command == 12:
        payload = struct.pack("<Qi", handle, 0) * TIMES
    else:
        payload = struct.pack("<Q", handle) * TIMES
    r = link.ask(command, struct.pack("<I", TIMES) + payload)
    whole = []
    for _ in range(r.u32()):
        if command == 7:
            r.s32()
            found = r.u32()
            whole.append(found == 1 and link.instance(r) is not None)
        elif command == 12:
            r.u64()
            length = r.u32()
            r.u32(), r.u32()
            for _ in range(length):
                r.value()
            whole.append(length == 100000)
        else:
            r.u64()
            valid = r.u32()
            if valid:
                for _ in range(r.u32()):
                    r.string(), r.value()
            whole.append(valid == 1)
    return whole, len(r.data), r.at == len(r.data)


def scenario_limits(link, args):
    link.breakpoints([])
    link.send(3)
    link.wait_paused(1)
    state, _ = link.game_state(8)
    handles = {"instances": (7, 100001)}
    handles["arrays"] = (12, [v[1] for i, n, v in state["globals"] if v[0] == "handle"][0])
    handles["structs"] = (8, [v[1] for i, n, v in state["globals"] if v[0] == "object"][0])
    for name, (command, handle) in handles.items():
        whole, size, read = answers(link, command, handle)
        kept = whole.count(True)
        in_order = whole == [True] * kept + [False] * (len(whole) - kept)
        say(name, len(whole), "some whole", kept > 0, "some left out", kept < len(whole), "in order", in_order,
            "within", size <= REPLY_LIMIT + TIMES * 32, "read", read)
    say("still answering", link.status(echo=41)["echo"])
    link.send(4)
    link.close()


dbgclient.scenario_limits = scenario_limits

if __name__ == "__main__":
    try:
        dbgclient.main()
    except Exception as error:  # reported to the test as a line
        say("error", type(error).__name__, error)
        sys.exit(1)
