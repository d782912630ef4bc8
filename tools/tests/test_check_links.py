"""check_links.py on a small tree of pages with known good and broken links."""
import os
import subprocess
import sys

TOOL = os.path.join(os.path.dirname(__file__), "..", "check_links.py")

README = """# Title

See [the guide](docs/guide.md), [its setup](docs/guide.md#set-up-step-1),
[a heading's second use](docs/guide.md#notes-1), [code names](docs/guide.md#the-run_loop-and---resume),
[a link whose text
wraps](docs/guide.md#what-its-for), [here](#title) and ![a picture](docs/p.png).
[The web](https://example.org/x#y) is not ours to check.

Broken: [gone](docs/missing.md), [no anchor](docs/guide.md#nowhere),
[no anchor here](#nothing), [not markdown](docs/p.png#top).

    [in a code block](docs/missing.md)

and `[in a code span](docs/missing.md)`.

```
[in a fence](docs/missing.md#x)
```
"""

GUIDE = """# Guide

## Set up: step 1

## Notes

## Notes

## The `run_loop` and `--resume`

## What it's for

Back to [the front page](../README.md#title); [broken](../README.md#guide).
"""


def make_tree(root):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
        f.write(README)
    with open(os.path.join(root, "docs", "guide.md"), "w", encoding="utf-8") as f:
        f.write(GUIDE)
    open(os.path.join(root, "docs", "p.png"), "wb").close()


def run(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


def test_reports_each_broken_link_with_its_line_and_nothing_else(tmp_path):
    make_tree(str(tmp_path))
    result = run(str(tmp_path))
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "README.md:9: docs/missing.md: no such file",
        "README.md:9: docs/guide.md#nowhere: no heading makes this anchor",
        "README.md:10: #nothing: no heading makes this anchor",
        "README.md:10: docs/p.png#top: an anchor into a file that is not Markdown",
        f"{os.path.join('docs', 'guide.md')}:13: ../README.md#guide: no heading makes this anchor",
    ]


def test_a_tree_whose_links_all_resolve_passes(tmp_path):
    make_tree(str(tmp_path))
    readme = tmp_path / "README.md"
    readme.write_text(README.split("Broken:")[0], encoding="utf-8")
    guide = tmp_path / "docs" / "guide.md"
    guide.write_text(GUIDE.replace("; [broken](../README.md#guide)", ""), encoding="utf-8")
    result = run(str(tmp_path))
    assert result.returncode == 0, result.stdout
    assert result.stdout.strip() == "9 links in 2 files resolve"


def test_a_root_without_pages_or_a_wrong_argument_is_refused(tmp_path):
    assert run(str(tmp_path)).returncode == 2
    assert run("--help").returncode == 2
