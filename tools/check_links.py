#!/usr/bin/python3
"""Checks that every relative link of the documentation resolves.

    tools/check_links.py [ROOT]

Reads README.md and docs/*.md under ROOT (default: the checkout this script is
in) and checks each link [text](target) and image ![text](target) outside code:
the target file must exist, and a #anchor must name a heading of the target
(or of the same page), slugged as GitHub renders it. Links with a scheme
(https:, mailto:) are left alone. Prints one line per broken link,
FILE:LINE: TARGET: WHY, and ends with status 1 when there is any, else 0.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^()\s]+)\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1", re.S)
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s{0,3}(```|~~~)")


def prose_lines(text):
    """The lines of a Markdown text with code blocks blanked, so line numbers stay."""
    lines = text.split("\n")
    out = []
    fenced = False
    for line in lines:
        if FENCE.match(line):
            fenced = not fenced
            out.append("")
        elif fenced or line.startswith("    ") or line.startswith("\t"):
            out.append("")
        else:
            out.append(line)
    return out


def slug(heading):
    """GitHub's anchor for a heading: lower case, code marks and punctuation
    dropped (letters of any script, digits, '-', '_' and spaces kept), spaces
    to hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.replace("`", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in "-_ ")
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor the headings of a Markdown file make, repeated ones numbered."""
    seen = {}
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in prose_lines(f.read()):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def links(path):
    """(line number, target) of every link in a Markdown file, outside code."""
    with open(path, encoding="utf-8") as f:
        lines = prose_lines(f.read())
    # Link text may wrap onto the next line: search the whole text, blank code spans
    # without changing lengths, then count newlines for the line number.
    text = "\n".join(lines)
    text = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    for m in LINK.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1)


def problems(path, cache):
    """The broken links of one file, as (line, target, why)."""
    for line, target in links(path):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
            continue  # another scheme: not ours to check
        file_part, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(dest):
            yield line, target, "no such file"
            continue
        if not anchor:
            continue
        if not dest.endswith(".md"):
            yield line, target, "an anchor into a file that is not Markdown"
            continue
        if dest not in cache:
            cache[dest] = anchors(dest)
        if anchor not in cache[dest]:
            yield line, target, "no heading makes this anchor"


def documents(root):
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return [p for p in found if os.path.isfile(p)]


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print("usage: check_links.py [ROOT]", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    files = documents(root)
    if not files:
        print(f"{root}: no README.md or docs/*.md", file=sys.stderr)
        return 2
    cache = {}
    broken = 0
    checked = 0
    for path in files:
        for line, target, why in problems(path, cache):
            print(f"{os.path.relpath(path, root)}:{line}: {target}: {why}")
            broken += 1
        checked += sum(1 for _ in links(path))
    if not broken:
        print(f"{checked} links in {len(files)} files resolve")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
