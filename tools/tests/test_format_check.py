"""tools/format-check on a small repository of its own: what it lists, shows and fixes."""
import os
import shutil
import subprocess

import pytest

TOP = os.path.join(os.path.dirname(__file__), "..", "..")

if not (shutil.which("clang-format-14") or shutil.which("clang-format")):
    pytest.skip("clang-format is not installed (Debian: clang-format)", allow_module_level=True)
if not shutil.which("git"):
    pytest.skip("git is not installed", allow_module_level=True)

LAID_OUT = "int twice(int x) { return 2 * x; }\n"
CRAMPED = "int  half( int x ){return x/2;}\n"


@pytest.fixture
def repo(tmp_path):
    """The script and the layout in a fresh repository with one file laid out,
    one not, and one not laid out that git does not know of."""
    os.mkdir(tmp_path / "tools")
    os.mkdir(tmp_path / "src")
    shutil.copy(os.path.join(TOP, "tools", "format-check"), tmp_path / "tools")
    shutil.copy(os.path.join(TOP, ".clang-format"), tmp_path)
    (tmp_path / "src" / "good.cpp").write_text(LAID_OUT)
    (tmp_path / "src" / "bad.hpp").write_text(CRAMPED)
    subprocess.run(["git", "init", "-q"], cwd=tmp_path, check=True)
    subprocess.run(["git", "add", "."], cwd=tmp_path, check=True)
    (tmp_path / "src" / "untracked.cpp").write_text(CRAMPED)
    return tmp_path


def check(repo, *args):
    env = {k: v for k, v in os.environ.items() if k != "CLANG_FORMAT"}
    return subprocess.run(["bash", str(repo / "tools" / "format-check"), *args],
                          capture_output=True, text=True, env=env)


def test_lists_the_tracked_files_that_differ_and_fixes_them(repo):
    r = check(repo)
    assert r.returncode == 1, r.stdout + r.stderr
    assert "  src/bad.hpp\n" in r.stdout
    assert "good.cpp" not in r.stdout and "untracked.cpp" not in r.stdout
    assert "tools/format-check --fix" in r.stdout

    r = check(repo, "--diff")
    assert r.returncode == 1
    assert "-int  half( int x ){return x/2;}" in r.stdout
    assert "+int half(int x) { return x / 2; }" in r.stdout
    assert (repo / "src" / "bad.hpp").read_text() == CRAMPED  # --diff only shows

    r = check(repo, "--fix")
    assert r.returncode == 0, r.stdout + r.stderr
    assert (repo / "src" / "bad.hpp").read_text() == "int half(int x) { return x / 2; }\n"
    assert (repo / "src" / "good.cpp").read_text() == LAID_OUT
    assert (repo / "src" / "untracked.cpp").read_text() == CRAMPED
    r = check(repo)
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.parametrize("spoil, message", [
    (lambda repo: (repo / ".clang-format").write_text("ColumnLimit: many\n"),
     "cannot use .clang-format"),
    (lambda repo: os.remove(repo / ".clang-format"), ".clang-format is missing"),
])
def test_refuses_without_a_usable_layout(repo, spoil, message):
    # Otherwise clang-format falls back to a layout of its own, or fails on every file.
    spoil(repo)
    r = check(repo)
    assert r.returncode == 1
    assert message in r.stderr
    assert "src/good.cpp" not in r.stdout


def test_refuses_unknown_arguments(repo):
    r = check(repo, "--fxi")
    assert r.returncode == 2
    assert (repo / "src" / "bad.hpp").read_text() == CRAMPED
