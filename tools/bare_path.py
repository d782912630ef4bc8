#!/usr/bin/python3
"""bare_path.py DIR PACKAGE...: fills DIR with links to the commands that a bare Debian machine
has once the given packages are installed, and prints DIR.

The tests run with DIR as their whole PATH, so a command that only this machine happens to
have (bc, git, ssh, a compiler of another version, a tool in /usr/local) is not found here
either, as it would not be on a machine that has nothing but Debian's required packages and
what scripts/setup installs. The packages given and everything they depend on count, and
every package of priority "required" or marked essential, which every Debian system holds;
what packages merely recommend does not, as scripts/setup does not install it.
"""
import os
import re
import subprocess
import sys

BIN_DIRS = ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin")


def installed():
    """{name: (priority, essential, depends)} of every installed package; provided names map to
    the packages providing them."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f",
         "${Package}\t${db:Status-Status}\t${Priority}\t${Essential}\t${Pre-Depends}, ${Depends}\t"
         "${Provides}\n"],
        capture_output=True, text=True, check=True).stdout
    packages, provided = {}, {}
    for line in out.splitlines():
        name, status, priority, essential, depends, provides = (line.split("\t") + [""] * 6)[:6]
        if status != "installed":
            continue
        packages[name] = (priority, essential == "yes", depends)
        for p in provides.split(","):
            p = _bare(p)
            if p:
                provided.setdefault(p, []).append(name)
    return packages, provided


def _bare(relation):
    """The package name of one relation, without its version or architecture."""
    return re.sub(r"\s*\(.*?\)|:\w+|\s*\[.*?\]|\s*<.*?>", "", relation).strip()


def closure(roots, packages, provided):
    """The packages the roots need, resolving each alternative to the first one installed."""
    wanted = [p for p, (priority, essential, _) in packages.items()
              if priority == "required" or essential]
    wanted += [r for r in roots if r in packages]
    seen = set()
    while wanted:
        name = wanted.pop()
        if name in seen:
            continue
        seen.add(name)
        for relation in packages[name][2].split(","):
            for alternative in relation.split("|"):
                alt = _bare(alternative)
                if alt in packages:
                    wanted.append(alt)
                    break
                if alt in provided:
                    wanted.extend(provided[alt])
                    break
    return seen


def commands(names):
    """{command: path} of the programs the packages install, and of the links (update-alternatives'
    among them) in the usual directories that lead to one."""
    out = subprocess.run(["dpkg-query", "-L", *sorted(names)], capture_output=True, text=True).stdout
    files = set()
    for path in out.splitlines():
        if os.path.dirname(path) in BIN_DIRS and os.path.isfile(path) and os.access(path, os.X_OK):
            files.add(os.path.realpath(path))
    found = {}
    for d in BIN_DIRS:
        if not os.path.isdir(d):
            continue
        for entry in sorted(os.listdir(d)):
            path = os.path.join(d, entry)
            if entry not in found and os.path.realpath(path) in files:
                found[entry] = path
    return found


def main(argv):
    if len(argv) < 2:
        print("usage: bare_path.py DIR PACKAGE...", file=sys.stderr)
        return 2
    target, roots = argv[0], argv[1:]
    packages, provided = installed()
    found = commands(closure(roots, packages, provided))
    os.makedirs(target, exist_ok=True)
    for entry in os.listdir(target):
        os.remove(os.path.join(target, entry))
    for name, path in found.items():
        os.symlink(path, os.path.join(target, name))
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
