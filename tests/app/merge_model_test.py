#!/usr/bin/env python3
"""The merge against a model of its rules written independently, at the level of the XML tree.

Generates two or three guides with shared and distinct channels, programmes that leave gaps,
overlap, repeat and are written in other zones, programmes without a stop, times that are no
XMLTV times, late channel elements, empty guides; writes them plain, gzip, xz or zip, one of them
perhaps on standard input; runs the built tool, parses what it wrote with lxml and compares the
tree and the report with what the model makes of the inputs' trees. Damaged sources must fail
the run and leave the previous output whole.

Usage: merge_model_test.py TUNEMENDER_EXECUTABLE
"""
import datetime
import gzip
import lzma
import os
import random
import subprocess
import sys
import tempfile
import zipfile

from lxml import etree

ZONES = ["", " +0000", " +0100", " -0500", "+0200"]


def when_text(rng, instant):
    """`instant` (a naive UTC datetime) written in a random zone, with or without seconds."""
    zone = rng.choice(ZONES)
    minutes = 0
    if zone.strip():
        sign = -1 if zone.strip()[0] == "-" else 1
        minutes = sign * (int(zone.strip()[1:3]) * 60 + int(zone.strip()[3:5]))
    local = instant + datetime.timedelta(minutes=minutes)
    fmt = "%Y%m%d%H%M%S" if rng.random() < 0.8 else "%Y%m%d%H%M"
    return local.strftime(fmt) + zone


def make_guide(rng, index, channel_ids):
    """A guide as (kind, attributes, children) tuples, in order."""
    items = []
    mine = [c for c in channel_ids if rng.random() < 0.7]
    for c in mine:
        items.append(("channel", [("id", c)], [("display-name", f"{c} from guide {index}")]))
    base = datetime.datetime(2026, 12, 31, 18, 0)
    offset = datetime.timedelta(minutes=rng.choice([0, 0, 15, 30, 60, 720]))
    programmes = []
    for c in mine + ([f"only{index}.tv"] if rng.random() < 0.3 else []):
        at = base + offset
        for _ in range(rng.randrange(0, 8)):
            length = datetime.timedelta(minutes=rng.choice([15, 30, 45, 60]))
            if rng.random() < 0.25:
                at += datetime.timedelta(minutes=30)  # a gap
            attrs = [("start", when_text(rng, at))]
            roll = rng.random()
            if roll < 0.1:
                attrs = [("start", rng.choice(["2026", "soon", "20261332000000"]))]
            if rng.random() < 0.85:
                attrs.append(("stop", when_text(rng, at + length)))
            elif rng.random() < 0.3:
                attrs.append(("stop", "later"))
            attrs.append(("channel", c))
            rng.shuffle(attrs)
            programmes.append(("programme", attrs, [("title", f"{c} {at:%H%M} g{index}")]))
            if rng.random() < 0.1:  # the feed repeats it
                programmes.append(programmes[-1])
            at += length
    rng.shuffle(programmes) if rng.random() < 0.2 else None
    items.extend(programmes)
    if rng.random() < 0.3:
        late = rng.choice(channel_ids + [f"late{index}.tv"])
        items.insert(rng.randrange(len(mine), len(items) + 1),
                     ("channel", [("id", late)], [("display-name", f"late {late}")]))
    return items


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")


def write(items, index, layout):
    if not items and layout != "element":
        return "" if layout == "line" else '<?xml version="1.0"?>\n<tv/>\n'
    nl, pad = ("", "") if layout == "line" else ("\n", "  ")
    body = []
    for kind, attrs, children in items:
        head = "<" + kind + "".join(f' {k}="{escape(v)}"' for k, v in attrs)
        inner = "".join(f"{pad}{pad}<{t}>{escape(x)}</{t}>{nl}" for t, x in children)
        body.append(f"{pad}{head}>{nl}{inner}{pad}</{kind}>{nl}")
    text = (f'<?xml version="1.0" encoding="UTF-8"?>{nl}<!-- guide {index} -->{nl}'
            f'<tv source-info-name="guide {index}">{nl}' + "".join(body) + f"</tv>{nl}")
    return text.replace("\n", "\r\n") if layout == "crlf" else text


def instant(text):
    """Seconds since 1970 UTC, or None when `text` is no XMLTV time."""
    if text is None:
        return None
    digits = 0
    while digits < len(text) and text[digits].isdigit():
        digits += 1
    if digits not in (12, 14):
        return None
    rest = text[digits:].lstrip(" ")
    try:
        clock = datetime.datetime.strptime(text[:digits], "%Y%m%d%H%M%S" if digits == 14 else "%Y%m%d%H%M")
    except ValueError:
        return None
    zone = 0
    if rest:
        if len(rest) != 5 or rest[0] not in "+-" or not rest[1:].isdigit():
            return None
        zone = (1 if rest[0] == "+" else -1) * (int(rest[1:3]) * 60 + int(rest[3:5]))
    epoch = datetime.datetime(1970, 1, 1)
    return int((clock - epoch).total_seconds()) - zone * 60


def model(trees, piped=None):
    """The merged root's children and, for each guide, (channels, programmes, overlapping,
    repeated, empty), and the count of times that could not be compared. A guide's channel
    elements after its programmes began go with its channel section, but for the guide read from
    standard input (`piped`), which has them where they stand."""
    n = len(trees)
    children = [[c for c in (t.getroot() if t is not None else []) if isinstance(c.tag, str)]
                for t in trees]
    counts = [[0, 0, 0, 0, not any(c.tag in ("channel", "programme") for c in kids)]
              for kids in children]
    header = next((g for g in range(n) if not counts[g][4]), None)
    if header is None:
        return None, counts, 0
    owner, written = {}, set()
    channels, programmes = [], []
    # Channel sections: up to each guide's first programme.
    section_end = []
    for g in range(n):
        kids = children[g]
        end = next((i for i, c in enumerate(kids) if c.tag == "programme"), len(kids))
        section_end.append(end)
        for c in kids[:end]:
            if c.tag != "channel":
                continue
            cid = c.get("id", "")
            owner[cid] = min(owner.get(cid, n), g)
            if g == header or cid not in written:
                written.add(cid)
                channels.append(c)
                counts[g][0] += 1
        # Its channel elements after its programmes began go with its section, by priority.
        for c in kids[end:] if g != piped else []:
            if c.tag != "channel":
                continue
            cid = c.get("id", "")
            owner[cid] = min(owner.get(cid, n), g)
            if cid not in written:
                written.add(cid)
                channels.append(c)
                counts[g][0] += 1
    starts, spans = {}, {}
    not_comparable = 0
    for g in range(header, n):
        for c in children[g][section_end[g]:]:
            if c.tag == "channel" and g == piped:
                cid = c.get("id", "")
                owner[cid] = min(owner.get(cid, n), g)
                if cid not in written:
                    written.add(cid)
                    programmes.append(c)
                    counts[g][0] += 1
                continue
            if c.tag != "programme":
                continue
            cid = c.get("channel", "")
            owner[cid] = min(owner.get(cid, n), g)
            begin = instant(c.get("start"))
            if begin is None:
                not_comparable += 1
                programmes.append(c)
                counts[g][1] += 1
                continue
            end = begin + 1
            if c.get("stop") is not None:
                stop = instant(c.get("stop"))
                if stop is None:
                    not_comparable += 1
                elif stop > begin:
                    end = stop
            if begin in starts.setdefault(cid, set()):
                counts[g][3] += 1
            elif g != owner[cid] and any(a < end and begin < b for a, b in spans.get(cid, [])):
                counts[g][2] += 1
            else:
                starts[cid].add(begin)
                spans.setdefault(cid, []).append((begin, end))
                programmes.append(c)
                counts[g][1] += 1
    return channels + programmes, counts, not_comparable


def canonical(element):
    text = (element.text or "").strip()
    return (element.tag, tuple(sorted(element.attrib.items())), text,
            tuple(canonical(c) for c in element if isinstance(c.tag, str)))


def plural(n, one, many):
    return f"{n} {one if n == 1 else many}"


def report(names, counts, not_comparable):
    lines = []
    for name, (c, p, o, d, empty) in zip(names, counts):
        line = f"From {name}: {plural(c, 'channel', 'channels')}, {plural(p, 'programme', 'programmes')}"
        if empty:
            line += " (an empty guide)"
        elif o or d:
            line += f"; {o} overlapping and {d} repeated left out"
        lines.append(line + ".")
    if not_comparable:
        lines.append(f"Not comparable: {plural(not_comparable, 'programme time', 'programme times')}.")
    return lines


def store(folder, name, text, codec):
    """Writes `text` as `codec`; the path to give the tool."""
    data = text.encode("utf-8")
    path = os.path.join(folder, name)
    if codec == "gz":
        data = gzip.compress(data)
    elif codec == "xz":
        data = lzma.compress(data)
    if codec == "zip":
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("guide.xml", data)
    else:
        with open(path, "wb") as f:
            f.write(data)
    return name


def main():
    tool = sys.argv[1]
    seed = int(os.environ.get("SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    failures = runs = 0
    with tempfile.TemporaryDirectory() as folder:
        for round_ in range(40):
            count = rng.choice([2, 2, 3])
            ids = [f"ch{c}.tv" for c in range(rng.randrange(1, 6))]
            guides = [make_guide(rng, g, ids) for g in range(count)]
            layouts = [rng.choice(["element", "line", "crlf"]) for _ in guides]
            for g in range(count):
                if rng.random() < 0.12:
                    guides[g] = []  # an empty source
            texts = [write(items, g, layout) for g, (items, layout) in enumerate(zip(guides, layouts))]
            codecs = [rng.choice(["plain", "plain", "gz", "xz", "zip"]) for _ in guides]
            piped = rng.randrange(count) if rng.random() < 0.3 else None
            names, stdin = [], None
            for g in range(count):
                if g == piped:
                    codecs[g] = "plain"
                    names.append("-")
                    stdin = texts[g].encode("utf-8")
                    continue
                if not texts[g]:
                    codecs[g] = "plain"
                names.append(store(folder, f"g{g}.{codecs[g]}", texts[g], codecs[g]))
            trees = [etree.fromstring(t.encode("utf-8")).getroottree() if t else None for t in texts]
            want, counts, not_comparable = model(trees, piped)
            args = [tool, names[0]]
            for name in names[1:]:
                args += ["--merge", name]
            args += ["--output", "out.xml"]
            runs += 1
            where = f"seed {seed}, round {round_}, codecs {codecs}, piped {piped}"
            with open(os.path.join(folder, "out.xml"), "wb") as f:
                f.write(b"previous output\n")
            done = subprocess.run(args, cwd=folder, input=stdin, capture_output=True)
            if want is None:
                # No guide had an element: nothing takes the place of the previous output.
                with open(os.path.join(folder, "out.xml"), "rb") as f:
                    kept = f.read() == b"previous output\n"
                refusal = b"\r\nError: the guides hold no channel and no programme\r\n"
                if done.returncode != 2 or not done.stdout.endswith(refusal) or not kept:
                    print(f"FAIL {where}: exit {done.returncode}, output kept {kept}: {done.stdout!r}")
                    failures += 1
                continue
            if done.returncode != 0:
                print(f"FAIL {where}: exit {done.returncode}: {done.stdout!r} {done.stderr!r}")
                failures += 1
                continue
            lines = done.stdout.decode().split("\r\n")
            got_report = [l for l in lines if l.startswith(("From ", "Not comparable"))]
            if got_report != report(names, counts, not_comparable):
                print(f"FAIL {where}: report {got_report} != {report(names, counts, not_comparable)}")
                failures += 1
            with open(os.path.join(folder, "out.xml"), "rb") as f:
                out = f.read()
            got = etree.fromstring(out)
            head = trees[next(g for g in range(count) if not counts[g][4])].getroot()
            if (got.tag, dict(got.attrib)) != (head.tag, dict(head.attrib)):
                print(f"FAIL {where}: root {got.tag} {dict(got.attrib)}")
                failures += 1
            if [canonical(c) for c in got] != [canonical(c) for c in want]:
                print(f"FAIL {where}")
                print("  want:", [etree.tostring(c)[:90] for c in want])
                print("  got: ", [etree.tostring(c)[:90] for c in got])
                failures += 1

        # A damaged source fails the run, and the output it would replace stays whole.
        good = write(make_guide(rng, 0, ["a.tv", "b.tv"]), 0, "element")
        store(folder, "good.xml", good, "plain")
        with open(os.path.join(folder, "out.xml"), "wb") as f:
            f.write(b"previous output\n")
        for damage in ("cut gzip", "bad xz", "missing"):
            runs += 1
            if damage == "cut gzip":
                with open(os.path.join(folder, "bad.gz"), "wb") as f:
                    f.write(gzip.compress(good.encode() * 50)[:-40])
                bad = "bad.gz"
            elif damage == "bad xz":
                data = bytearray(lzma.compress(good.encode() * 50))
                data[len(data) // 2] ^= 0xFF
                with open(os.path.join(folder, "bad.xz"), "wb") as f:
                    f.write(bytes(data))
                bad = "bad.xz"
            else:
                bad = "nowhere.xml"
            done = subprocess.run([tool, "good.xml", "--merge", bad, "--output", "out.xml"],
                                  cwd=folder, capture_output=True)
            with open(os.path.join(folder, "out.xml"), "rb") as f:
                kept = f.read() == b"previous output\n"
            left = [n for n in os.listdir(folder) if n.endswith(".~tm")]
            if done.returncode == 0 or not kept or left:
                print(f"FAIL seed {seed}, {damage}: exit {done.returncode}, output kept {kept}, "
                      f"left {left}: {done.stdout!r} {done.stderr!r}")
                failures += 1

    print(f"{runs - failures} of {runs} runs agree with the model (seed {seed})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
