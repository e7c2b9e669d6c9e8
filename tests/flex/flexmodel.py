#!/usr/bin/env python3
"""Our own small model of flex layout, for the differential test.

usage: flexmodel.py trees.json > boxes.json

Written from the flexible box layout algorithm and this engine's own
rules, not from the C++: a line's free space is shared by grow factors or
by shrink factors weighted by the flex basis, with items stopped at their
padding and border in a first pass; lines wrap when the next basis does
not fit; justify-content and align-items / align-self place items in a
line and align-content places the lines. The engine's defaults (column,
shrink 0, align-content flex-start) are the generator's concern.

The engine's own choices the model follows:
- in a wrapping container whose items fit on one line, stretched items
  first count with the whole inner cross size (the line takes it all), and
  unless align-content is stretch they then shrink back to their content;
- in a wrapping container flex-start items ignore their cross-start margin
  and centred items centre their border box in the line;
- wrap-reverse mirrors the finished lines across the container;
- the only flexible child of a container (growing and shrinking) starts
  from a basis of 0.

For every tree it prints the boxes of all nodes in preorder as [left, top,
width, height] relative to the parent's border box, or null when the tree
has space-around / space-evenly justification with negative free space
(the engine keeps the negative space; the model leaves it out).
"""
import json
import sys

L, T, R, B = 0, 1, 2, 3


class Excluded(Exception):
    pass


def get(style, key, default):
    return style.get(key, default)


def pb(style, edge):
    return get(style, "padding", [0] * 4)[edge] + get(style, "border", [0] * 4)[edge]


class Axis:
    """A physical axis with its direction of travel."""

    def __init__(self, horizontal, forward):
        self.horizontal = horizontal
        self.forward = forward
        self.start = (L if forward else R) if horizontal else (T if forward else B)
        self.end = (R if forward else L) if horizontal else (B if forward else T)

    def size(self, w, h):
        return w if self.horizontal else h


def axes(style, rtl):
    d = get(style, "flexDirection", "column")
    if d.startswith("row"):
        forward = (d == "row") != rtl
        return Axis(True, forward), Axis(False, True)
    return Axis(False, d == "column"), Axis(True, not rtl)


def child_pb(child, axis):
    s = child["style"]
    return pb(s, axis.start) + pb(s, axis.end)


def margins(child, axis):
    m = get(child["style"], "margin", [0] * 4)
    return m[axis.start], m[axis.end]


def own_size(child, axis):
    """Definite size of a container child along an axis, else None."""
    s = child["style"]
    key = "width" if axis.horizontal else "height"
    return s.get(key)


def content_size(child, axis):
    size = own_size(child, axis)
    if size is not None:
        return size
    return child["measure"][0 if axis.horizontal else 1]


def align_of(node, child):
    a = get(child["style"], "alignSelf", "auto")
    return get(node["style"], "alignItems", "stretch") if a == "auto" else a


def grow(child):
    return get(child["style"], "flexGrow", 0)


def shrink(child):
    return get(child["style"], "flexShrink", 0)


def bases(node, children, main):
    flexible = [c for c in children if grow(c) != 0 or shrink(c) != 0]
    single = None
    if len(flexible) == 1 and abs(grow(flexible[0])) >= 1e-4 and abs(shrink(flexible[0])) >= 1e-4:
        single = flexible[0]
    result = []
    for c in children:
        if c is single:
            result.append(0.0)
            continue
        s = c["style"]
        base = s["flexBasis"] if "flexBasis" in s else content_size(c, main)
        result.append(max(float(base), child_pb(c, main)))
    return result


def collect_lines(children, basis, main, inner_main, gap, wrap):
    lines, current, consumed = [], [], 0.0
    for i, c in enumerate(children):
        outer = basis[i] + sum(margins(c, main))
        lead = gap if current else 0.0
        if wrap and current and consumed + outer + lead > inner_main:
            lines.append((current, consumed))
            current, consumed, lead = [], 0.0, 0.0
        current.append(i)
        consumed += outer + lead
    lines.append((current, consumed))
    return lines


def flex_sizes(children, basis, items, free, main):
    """Two passes: items stopped at their padding and border leave the
    shares, then every item gets its share of what is left."""
    total_grow = sum(grow(children[i]) for i in items if grow(children[i]) or shrink(children[i]))
    total_shrink = -sum(shrink(children[i]) * basis[i] for i in items if grow(children[i]) or shrink(children[i]))
    if 0 < total_grow < 1:
        total_grow = 1.0
    if 0 < total_shrink < 1:
        total_shrink = 1.0
    delta = 0.0
    for i in items:
        c, b = children[i], basis[i]
        if free < 0:
            scaled = -shrink(c) * b
            if scaled != 0:
                base = b + free / total_shrink * scaled
                bounded = max(base, child_pb(c, main))
                if bounded != base:
                    delta += bounded - b
                    total_shrink -= scaled
        elif free > 0 and grow(c) != 0:
            base = b + free / total_grow * grow(c)
            bounded = max(base, child_pb(c, main))
            if bounded != base:
                delta += bounded - b
                total_grow -= grow(c)
    reduced = free - delta
    sizes, distributed = {}, 0.0
    for i in items:
        c, b = children[i], basis[i]
        size = b
        if reduced < 0:
            scaled = -shrink(c) * b
            if scaled != 0:
                size = b + scaled if total_shrink == 0 else b + reduced / total_shrink * scaled
                size = max(size, child_pb(c, main))
        elif reduced > 0 and grow(c) != 0:
            size = max(b + reduced / total_grow * grow(c), child_pb(c, main))
        sizes[i] = size
        distributed += size - b
    return sizes, free - distributed


def justify(kind, free, n, gap):
    lead, between = 0.0, gap
    if kind in ("space-around", "space-evenly") and free < 0:
        raise Excluded()
    if kind == "center":
        lead = free * 0.5
    elif kind == "flex-end":
        lead = free
    elif kind == "space-between" and n >= 2:
        between += max(free, 0) / (n - 1)
    elif kind == "space-around":
        lead = free * 0.5 / n
        between += 2 * lead
    elif kind == "space-evenly":
        lead = free / (n + 1)
        between += lead
    return lead, between


def align_content_lead(kind, remaining, n):
    short = not remaining > 0
    if short and kind in ("space-around", "space-evenly"):
        kind = "center"
    if kind == "flex-end":
        return remaining, 0.0
    if kind == "center":
        return remaining * 0.5, 0.0
    if kind == "stretch":
        return 0.0, 0.0 if short else remaining / n
    if kind == "space-between":
        return 0.0, 0.0 if short or n < 2 else remaining / (n - 1)
    if kind == "space-around":
        return remaining / (2 * n), remaining / n
    if kind == "space-evenly":
        return remaining / (n + 1), remaining / (n + 1)
    return 0.0, 0.0


def layout(node, w, h, rtl):
    """Boxes of the children: index -> [main offset, cross offset, main size,
    cross size] in logical terms, then turned physical."""
    s = node["style"]
    children = node["children"]
    main, cross = axes(s, rtl)
    main_size, cross_size = main.size(w, h), cross.size(w, h)
    inner_main = main_size - pb(s, main.start) - pb(s, main.end)
    inner_cross = cross_size - pb(s, cross.start) - pb(s, cross.end)
    gap_main = get(s, "gap", [0, 0])[0 if main.horizontal else 1]
    gap_cross = get(s, "gap", [0, 0])[0 if cross.horizontal else 1]
    wrap = get(s, "flexWrap", "nowrap") != "nowrap"

    basis = bases(node, children, main)
    total = sum(basis[i] + sum(margins(c, main)) for i, c in enumerate(children))
    overflows = total + gap_main * (len(children) - 1) > inner_main
    lines = collect_lines(children, basis, main, inner_main, gap_main, wrap)

    msize, csize, moff, coff = {}, {}, {}, {}
    line_info = []
    for items, consumed in lines:
        sizes, free = flex_sizes(children, basis, items, inner_main - consumed, main)
        for i in items:
            c = children[i]
            msize[i] = max(sizes[i], child_pb(c, main))  # a box never gets smaller than its padding and border
            definite = own_size(c, cross)
            if definite is not None:
                csize[i] = float(definite)
            elif align_of(node, c) == "stretch" and not (wrap and overflows):
                csize[i] = max(0.0, inner_cross - sum(margins(c, cross)))
            else:
                csize[i] = float(content_size(c, cross))
        lead, between = justify(get(s, "justifyContent", "flex-start"), free, len(items), gap_main)
        pos = pb(s, main.start) + lead
        for k, i in enumerate(items):
            start, end = margins(children[i], main)
            moff[i] = pos + start
            pos += start + msize[i] + end + (between if k + 1 < len(items) else 0)
        line_cross = max(csize[i] + sum(margins(children[i], cross)) for i in items)
        if not wrap:
            line_cross = inner_cross
        line_info.append((items, line_cross))

    if not wrap:
        items, line_cross = line_info[0]
        for i in items:
            c = children[i]
            start, end = margins(c, cross)
            a = align_of(node, c)
            if a == "stretch" and own_size(c, cross) is None:
                csize[i] = max(0.0, line_cross - start - end)
            room = line_cross - (csize[i] + start + end)
            extra = {"center": room / 2, "flex-end": room}.get(a, 0.0)
            coff[i] = pb(s, cross.start) + start + extra
    else:
        grows = get(s, "alignContent", "flex-start") == "stretch"
        for items, line_cross in line_info:
            for i in items:
                c = children[i]
                if align_of(node, c) == "stretch" and own_size(c, cross) is None:
                    fill = max(0.0, line_cross - sum(margins(c, cross)))
                    csize[i] = fill if grows else float(content_size(c, cross))
        total_cross = sum(lc for _, lc in line_info) + gap_cross * (len(line_info) - 1)
        lead, per_line = align_content_lead(get(s, "alignContent", "flex-start"), inner_cross - total_cross,
                                            len(line_info))
        current = pb(s, cross.start) + lead
        for n, (items, _) in enumerate(line_info):
            line_h = max(csize[i] + sum(margins(children[i], cross)) for i in items)
            if n > 0:
                current += gap_cross
            for i in items:
                c = children[i]
                start, end = margins(c, cross)
                a = align_of(node, c)
                if a == "flex-start":
                    coff[i] = current
                elif a == "center":
                    coff[i] = current + (line_h - csize[i]) / 2
                elif a == "flex-end":
                    coff[i] = current + line_h - end - csize[i]
                else:
                    coff[i] = current + start
                    if own_size(c, cross) is None:
                        csize[i] = max(0.0, per_line + line_h - start - end)
            current += per_line + line_h
        if get(s, "flexWrap", "nowrap") == "wrap-reverse":
            for i in coff:
                coff[i] = cross_size - coff[i] - csize[i]

    boxes = []
    for i, c in enumerate(children):
        mpos = moff[i] if main.forward else main_size - moff[i] - msize[i]
        cpos = coff[i] if cross.forward else cross_size - coff[i] - csize[i]
        if main.horizontal:
            box = [mpos, cpos, msize[i], csize[i]]
        else:
            box = [cpos, mpos, csize[i], msize[i]]
        boxes.append(box)
    return boxes


def walk(node, w, h, rtl, out):
    if not node["children"]:
        return
    for child, box in zip(node["children"], layout(node, w, h, rtl)):
        out.append(box)
        walk(child, box[2], box[3], rtl, out)


def tree_boxes(tree):
    root = tree["root"]
    w, h = float(root["style"]["width"]), float(root["style"]["height"])
    out = [[0.0, 0.0, w, h]]
    try:
        walk(root, w, h, tree["direction"] == "rtl", out)
    except Excluded:
        return None
    return out


def main():
    with open(sys.argv[1]) as f:
        trees = json.load(f)
    json.dump([tree_boxes(t) for t in trees], sys.stdout)


if __name__ == "__main__":
    main()
