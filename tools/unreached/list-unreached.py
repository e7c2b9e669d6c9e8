#!/usr/bin/env python3
"""Lists what the engine defines but the program itself never reaches.

Three kinds of hit, one line each:

  file:line function NAME   — called only by tests/, bench/, fuzz/ or tools/
                              (or by nobody), directly or through other
                              functions that are themselves unreached
  file:line field NAME      — a struct/class field or namespace variable
                              that src/ never reads (tests or tools may)
  file:line written NAME    — src/ sets it, nothing in src/ reads it

Usage (from the checkout's root; takes a few seconds):

  tools/unreached/list-unreached.py              every hit
  tools/unreached/list-unreached.py src/core     hits defined under src/core
  tools/unreached/list-unreached.py --no-silent  leave out names nobody uses

It needs universal-ctags (`scripts/install-deps --tests` installs it) for the
definitions and their spans; the uses come from its own scan of every C/C++
file, which skips comments and string literals. A name counts as used
wherever the same identifier appears, whatever it belongs to, so two fields
or functions sharing a name hide each other: a hit is sure, a name that is
not listed may still be unreached. A write is an identifier followed by an
assignment, `++`/`--`, or a constructor initialiser (`: name(` / `, name{`);
every other appearance is a read. Uses of a name inside a function that is
itself unreached do not count, so the listing follows chains of test-only
helpers down to their end.
"""

import argparse
import bisect
import os
import re
import signal
import subprocess
import sys
from collections import defaultdict

ENGINE = "src"
OTHER_AREAS = ("tests", "bench", "fuzz", "tools")
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".inc", ".c", ".cc")
FUNCTION_KINDS = {"function", "prototype"}
FIELD_KINDS = {"member", "variable"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
STEPS = {"++", "--"}
USERS_SHOWN = 3

TOKEN = re.compile(r"""
    (?P<skip>//[^\n]*|/\*.*?\*/
      |(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
      |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
      |(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'
      |\d(?:[\w.]|'(?=\w))*)
   |(?P<id>[A-Za-z_]\w*)
   |(?P<op><<=|>>=|->|\+\+|--|::|&&|\|\||[-+*/%&|^<>=!]=|[^\s\w])
""", re.S | re.X)


class Tag:
    def __init__(self, name, kind, path, line, end, scope):
        self.name, self.kind, self.path = name, kind, path
        self.line, self.end, self.scope = line, end, scope


class Use:
    __slots__ = ("path", "line", "write", "holder")

    def __init__(self, path, line, write):
        self.path, self.line, self.write = path, line, write
        self.holder = None


def read_tags(root):
    fmt = "%N\t%K\t%F\t%n\t%{end}\t%s"
    out = subprocess.run(
        ["ctags", "-R", "--languages=C++", "--langmap=C++:+.h.inc",
         "--kinds-C++=+p", "--fields=+nKsSe", "--extras=-F", "-x",
         "--_xformat=" + fmt, ENGINE],
        cwd=root, check=True, capture_output=True, text=True).stdout
    tags = []
    for row in out.splitlines():
        name, kind, path, line, end, scope = (row.split("\t") + [""])[:6]
        end = int(end) if end.isdigit() else int(line)
        tags.append(Tag(name, kind, path, int(line), end, scope))
    return tags


def is_special(tag):
    last_scope = tag.scope.rsplit("::", 1)[-1]
    return (tag.name.startswith("operator") or tag.name.startswith("~")
            or tag.name == last_scope or tag.name == "main"
            or tag.name.startswith("__anon"))


def source_files(root):
    for area in (ENGINE,) + OTHER_AREAS:
        for folder, _, names in os.walk(os.path.join(root, area)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def token_at(tokens, i):
    return tokens[i] if 0 <= i < len(tokens) else ""


STATEMENT_STARTS = (";", "{", "}", ")")


def chain_start(tokens, i):
    """The first token of `a.b->name`, `ns::name` ending at i."""
    while token_at(tokens, i - 1) in (".", "->", "::"):
        i -= 2
    return i


def is_write(tokens, i):
    """Whether this appearance only sets the name: `name = ...`, a lone
    `name++;` or `++name;`, or a constructor initialiser."""
    before, after = token_at(tokens, i - 1), token_at(tokens, i + 1)
    start = chain_start(tokens, i)
    if after in ASSIGNMENTS:
        return True
    if after in STEPS:
        return token_at(tokens, start - 1) in STATEMENT_STARTS and token_at(tokens, i + 2) in (";", ")")
    if token_at(tokens, start - 1) in STEPS:
        return token_at(tokens, start - 2) in STATEMENT_STARTS and after in (";", ")")
    return after in ("(", "{") and before in (":", ",") and \
        (i < 2 or tokens[i - 2] != "?")


def scan_file(root, path, wanted, uses):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
    tokens, spots = [], []
    for m in TOKEN.finditer(text):
        if m.lastgroup == "skip":
            continue
        tokens.append(m.group())
        spots.append(m.start() if m.lastgroup == "id" else -1)
    for i, token in enumerate(tokens):
        if spots[i] >= 0 and token in wanted:
            line = bisect.bisect_right(line_starts, spots[i])
            uses[token].append(Use(path, line, is_write(tokens, i)))


class Bodies:
    """Which function's body holds a given line of an engine file."""

    def __init__(self, tags):
        self.by_file = defaultdict(list)
        for tag in tags:
            if tag.kind == "function" and tag.end > tag.line:
                self.by_file[tag.path].append(tag)
        for spans in self.by_file.values():
            spans.sort(key=lambda t: t.line)

    def holder(self, path, line):
        inner = None
        for tag in self.by_file.get(path, ()):
            if tag.line > line:
                break
            if tag.end >= line:
                inner = tag
        return inner


def area_of(path):
    return path.split(os.sep, 1)[0]


def engine_uses(name, uses, defined_at, unreached):
    """The uses in src/ that count: not a definition, not inside an
    unreached function, not the function's own recursion."""
    kept = []
    for use in uses[name]:
        if area_of(use.path) != ENGINE or (use.path, use.line) in defined_at:
            continue
        holder = use.holder
        if holder and holder.name != name and holder.name in unreached:
            continue
        if holder and holder.name == name and holder.kind == "function":
            continue
        kept.append(use)
    return kept


def describe(spots):
    shown = ", ".join(f"{u.path}:{u.line}" for u in spots[:USERS_SHOWN])
    more = len(spots) - USERS_SHOWN
    return shown + (f" (+{more} more)" if more > 0 else "")


def outside_users(name, uses, defined_at):
    return [u for u in uses[name]
            if area_of(u.path) != ENGINE and (u.path, u.line) not in defined_at]


def unreached_callers(name, uses, defined_at, unreached):
    """The unreached functions whose bodies name it in src/."""
    names = {u.holder.name for u in uses[name]
             if area_of(u.path) == ENGINE and (u.path, u.line) not in defined_at
             and u.holder and u.holder.name != name and u.holder.name in unreached}
    return sorted(names)


def first_site(tags):
    """Where to point: the definition in a .cpp if any, else the header."""
    ordered = sorted(tags, key=lambda t: (t.kind != "function",
                                          not t.path.endswith(".cpp"),
                                          t.path, t.line))
    return ordered[0]


def find_unreached_functions(functions, uses, defined_at):
    unreached = set()
    changed = True
    while changed:
        changed = False
        for name in functions:
            if name not in unreached and not engine_uses(
                    name, uses, defined_at[name], unreached):
                unreached.add(name)
                changed = True
    return unreached


class Listing:
    """The engine's definitions and every use of their names."""

    def __init__(self, root):
        tags = [t for t in read_tags(root) if not is_special(t)]
        self.by_name = defaultdict(list)
        for tag in tags:
            if tag.kind in FUNCTION_KINDS or tag.kind in FIELD_KINDS:
                self.by_name[tag.name].append(tag)
        self.defined_at = {name: {(t.path, t.line) for t in group}
                           for name, group in self.by_name.items()}
        self.functions = {n for n, g in self.by_name.items()
                          if any(t.kind in FUNCTION_KINDS for t in g)}
        self.fields = set(self.by_name) - self.functions
        self.uses = defaultdict(list)
        for path in source_files(root):
            scan_file(root, path, self.by_name, self.uses)
        bodies = Bodies(tags)
        for group in self.uses.values():
            for use in group:
                if area_of(use.path) == ENGINE:
                    use.holder = bodies.holder(use.path, use.line)
        self.unreached = find_unreached_functions(self.functions, self.uses, self.defined_at)

    def hit(self, name, kind, who, used):
        return (first_site(self.by_name[name]), kind, name, who, used)

    def function_hit(self, name):
        others = outside_users(name, self.uses, self.defined_at[name])
        who = describe(others) if others else "nobody"
        callers = unreached_callers(name, self.uses, self.defined_at[name], self.unreached)
        if callers:
            who += "; in src only from unreached " + ", ".join(callers[:USERS_SHOWN])
        return self.hit(name, "function", who, bool(others))

    def field_hit(self, name):
        """None when src/ reads the field somewhere that counts."""
        mine = engine_uses(name, self.uses, self.defined_at[name], self.unreached)
        if any(not u.write for u in mine):
            return None
        others = outside_users(name, self.uses, self.defined_at[name])
        writes = [u for u in mine if u.write]
        if writes and not any(not u.write for u in others):
            who = "set at " + describe(writes)
            if others:
                who += "; tests/tools set it at " + describe(others)
            return self.hit(name, "written", who, True)
        who = describe(others) if others else "nobody"
        if writes:
            who += "; src sets it at " + describe(writes)
        return self.hit(name, "field", who, bool(others or writes))

    def hits(self):
        found = [self.function_hit(n) for n in self.unreached]
        found += [h for h in map(self.field_hit, self.fields) if h]
        return sorted(found, key=lambda h: (h[0].path, h[0].line, h[2]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("under", nargs="*", help="only hits defined here")
    parser.add_argument("--no-silent", action="store_true",
                        help="leave out names nothing at all uses")
    parser.add_argument("--root", default=".")
    args = parser.parse_args()
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head

    shown = 0
    for site, kind, name, who, used in Listing(args.root).hits():
        if args.under and not any(site.path.startswith(u.rstrip("/")) for u in args.under):
            continue
        if args.no_silent and not used:
            continue
        print(f"{site.path}:{site.line} {kind} {name} — {who}")
        shown += 1
    print(f"{shown} hits", file=sys.stderr)


if __name__ == "__main__":
    main()
