#!/usr/bin/env python3
"""The map pass against a model written independently, at the level of the XML tree.

Generates guides in several layouts (one element per line, one line, tags split over lines with
white space around '=' and single quotes, CR LF ends), maps with clones, time shifts and ids the
guide lacks, runs the built tool with and without --only-mapped, parses what it wrote with lxml
and compares the tree with what the model makes of the input's tree.

Usage: map_model_test.py TUNEMENDER_EXECUTABLE
"""
import datetime
import os
import random
import subprocess
import sys
import tempfile

from lxml import etree


def guide_elements(rng, channels, programmes):
    """The guide as (tag, attributes, text, children) tuples."""
    items = []
    for c in range(channels):
        names = [("display-name", [("lang", "en")] if rng.random() < 0.5 else [], f"Channel {c}", [])]
        names.append(("display-name", [], f"{c}", []))
        items.append(("channel", [("id", f"ch{c}.tv")], None, names))
    start = datetime.datetime(2026, 12, 31, 20, 0)
    for p in range(programmes):
        c = rng.randrange(channels + 2)  # some name channels without an element
        begin = start + datetime.timedelta(minutes=30 * (p // channels))
        children = [("title", [("lang", "en")], f"Show {p} & more", [])]
        if rng.random() < 0.2:
            children.append(("previously-shown", [("channel", f"ch{rng.randrange(channels)}.tv")], None, []))
        attrs = [("start", begin.strftime("%Y%m%d%H%M%S") + " +0100"),
                 ("stop", (begin + datetime.timedelta(minutes=30)).strftime("%Y%m%d%H%M"))]
        if rng.random() < 0.05:
            attrs[0] = ("start", "2026")  # too short to move
        attrs.insert(rng.randrange(3), ("channel", f"ch{c}.tv"))
        items.append(("programme", attrs, None, children))
    return items


def escape(text, quote=None):
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if quote:
        text = text.replace(quote, "&quot;" if quote == '"' else "&apos;")
    return text


def write(items, layout):
    """The guide's text in `layout`."""
    def attrs(pairs):
        if layout == "split":
            return "".join(f"\n    {k} = '{escape(v, chr(39))}'" for k, v in pairs)
        return "".join(f' {k}="{escape(v, chr(34))}"' for k, v in pairs)

    def element(item, depth):
        tag, pairs, text, children = item
        nl, pad = ("", "") if layout == "line" else ("\n", "  " * depth)
        head = f"{pad}<{tag}{attrs(pairs)}"
        if text is None and not children:
            return head + (" />" if layout != "split" else "\n/>") + nl
        if children:
            inner = "".join(element(child, depth + 1) for child in children)
            return f"{head}>{nl}{inner}{pad}</{tag}>{nl}"
        return f"{head}>{escape(text)}</{tag}>{nl}"

    nl = "" if layout == "line" else "\n"
    body = "".join(element(item, 1) for item in items)
    text = f'<?xml version="1.0" encoding="UTF-8"?>{nl}<!-- a guide <programme channel="ch0.tv"/> -->{nl}<tv>{nl}{body}</tv>{nl}'
    if layout == "crlf":
        text = text.replace("\n", "\r\n")
    return text


def make_map(rng, channels):
    lines = []
    for c in range(channels):
        roll = rng.random()
        if roll < 0.4:
            continue
        copies = 1 if roll < 0.8 else rng.randrange(2, 4)
        for k in range(copies):
            name = rng.choice(["", f"New {c} & <{k}>"])
            shift = rng.choice(["", "", "+1", "-1:30", "+24"]) if k > 0 or rng.random() < 0.3 else ""
            line = [f"ch{c}.tv", f"new{c}.{k}"]
            if name or shift:
                line.append(name)
            if shift:
                line.append(shift)
            lines.append(line)
    lines.append(["missing.tv", "nowhere"])
    return lines


def shifted(value, shift):
    if not shift:
        return value
    sign = -1 if shift[0] == "-" else 1
    hours, _, minutes = shift[1:].partition(":")
    delta = datetime.timedelta(hours=int(hours), minutes=int(minutes or 0)) * sign
    digits = 0
    while digits < len(value) and value[digits].isdigit():
        digits += 1
    if digits < 12:
        return value
    when = datetime.datetime.strptime(value[:12], "%Y%m%d%H%M") + delta
    return when.strftime("%Y%m%d%H%M") + value[12:]


def model(tree, mapping, only_mapped, split_tags):
    """What the map run must make of `tree`: a new tree. With `split_tags`, start tags that
    have attributes go over lines, and a display name whose start tag does is left as it is."""
    lines_of = {}
    for line in mapping:
        lines_of.setdefault(line[0], []).append(line)
    root = tree.getroot()
    out = etree.Element(root.tag, root.attrib)
    for child in root:
        if not isinstance(child.tag, str):
            continue
        key = child.get("id") if child.tag == "channel" else child.get("channel")
        lines = lines_of.get(key)
        if child.tag not in ("channel", "programme") or key is None:
            out.append(rename_refs(child, lines_of))
            continue
        if not lines:
            if not only_mapped:
                out.append(rename_refs(child, lines_of))
            continue
        for line in lines:
            copy = rename_refs(child, lines_of)
            name = line[2] if len(line) > 2 else ""
            shift = line[3] if len(line) > 3 else ""
            if child.tag == "channel":
                copy.set("id", line[1])
                names = copy.findall("display-name")
                if names and name and not (split_tags and names[0].attrib):
                    names[0].text = name
            else:
                copy.set("channel", line[1])
                for attr in ("start", "stop"):
                    if copy.get(attr) is not None:
                        copy.set(attr, shifted(copy.get(attr), shift))
            out.append(copy)
    return out


def rename_refs(element, lines_of):
    copy = etree.fromstring(etree.tostring(element))
    copy.tail = None
    for inner in copy.iter():
        if inner is not copy and inner.get("channel") in lines_of:
            inner.set("channel", lines_of[inner.get("channel")][0][1])
    return copy


def canonical(element):
    """Tag, attributes, text and children, white space between elements ignored."""
    text = (element.text or "").strip()
    return (element.tag, tuple(sorted(element.attrib.items())), text,
            tuple(canonical(c) for c in element if isinstance(c.tag, str)))


def main():
    tool = sys.argv[1]
    seed = int(os.environ.get("SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    failures = 0
    runs = 0
    with tempfile.TemporaryDirectory() as folder:
        for round_ in range(6):
            items = guide_elements(rng, rng.randrange(3, 12), rng.randrange(0, 60))
            mapping = make_map(rng, 12)
            with open(os.path.join(folder, "map.tsv"), "w", encoding="utf-8") as f:
                f.write("".join("\t".join(line) + "\n" for line in mapping))
            for layout in ("element", "line", "split", "crlf"):
                text = write(items, layout)
                path = os.path.join(folder, "guide.xml")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
                tree = etree.parse(path)
                for only_mapped in (False, True):
                    runs += 1
                    args = [tool, "guide.xml", "--map", "map.tsv", "--output", "out.xml"]
                    if only_mapped:
                        args.append("--only-mapped")
                    done = subprocess.run(args, cwd=folder, capture_output=True)
                    where = f"seed {seed}, round {round_}, {layout}, only_mapped={only_mapped}"
                    if done.returncode != 0:
                        print(f"FAIL {where}: exit {done.returncode}: {done.stderr!r}")
                        failures += 1
                        continue
                    got = etree.parse(os.path.join(folder, "out.xml")).getroot()
                    want = model(tree, mapping, only_mapped, layout == "split")
                    if canonical(got) != canonical(want):
                        print(f"FAIL {where}")
                        print("  want:", etree.tostring(want)[:600])
                        print("  got: ", etree.tostring(got)[:600])
                        failures += 1
                    seen = sum(1 for line in mapping
                               if any(i[0] == "channel" and i[1][0][1] == line[0] for i in items))
                    report = f"Moved {seen} of {len(mapping)} channels.\r\n"
                    if report.encode() not in done.stdout:
                        print(f"FAIL {where}: report {done.stdout!r}, wanted {report!r}")
                        failures += 1
    print(f"{runs - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
