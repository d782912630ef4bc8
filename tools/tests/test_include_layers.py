"""include_layers.py on the checkout and on a small tree with every kind of wrong include."""
import os
import subprocess
import sys

import include_layers

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def write(tree, path, text):
    full = tree / "src" / path
    full.parent.mkdir(parents=True, exist_ok=True)
    full.write_text(text)


def test_the_checkout_keeps_its_layers():
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "include_layers.py"), ROOT],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout


def test_each_wrong_include_is_named(tmp_path):
    files = {
        "common/def.hpp": "",
        "common/options.hpp": '#include "common/def.hpp"\n#include "run.hpp"\n',
        "parallel/fft.hpp": '#include "common/def.hpp"\n#include "numerics/press.hpp"\n',
        "numerics/press.hpp": '#include "parallel/fft.hpp"\n#include "def.hpp"\n',
        "numerics/scheme.hpp": '#include "numerics/a/step.hpp"\n#include "numerics/b/step.hpp"\n',
        "numerics/a/step.hpp": '#include "numerics/press.hpp"\n#include "numerics/b/step.hpp"\n',
        "numerics/b/step.hpp": '#include "numerics/scheme.hpp"\n',
        "run.hpp": '#include "numerics/scheme.hpp"\n#include <vector>\n',
        "extra/thing.hpp": "",
    }
    for path, text in files.items():
        write(tmp_path, path, text)
    found = include_layers.problems(str(tmp_path / "src"))
    assert sorted(found) == sorted([
        "common/options.hpp: includes run.hpp, a layer above or beside its own",
        "parallel/fft.hpp: includes numerics/press.hpp, a layer above or beside its own",
        "numerics/press.hpp: includes def.hpp, which is not a path under src/",
        "numerics/a/step.hpp: includes numerics/b/step.hpp, a layer above or beside its own",
        "numerics/b/step.hpp: includes numerics/scheme.hpp, a layer above or beside its own",
        "extra/thing.hpp: in a folder of no layer",
    ])
