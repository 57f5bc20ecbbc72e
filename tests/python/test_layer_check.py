"""The layer check of scripts/check-layers: the source tree passes, and each kind of breach is
named with its file and line."""

import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"


def check(folder):
    return subprocess.run([sys.executable, str(CHECK), str(folder)], capture_output=True, text=True)


def test_the_source_tree_keeps_its_layers():
    result = check(ROOT / "src")
    assert (result.returncode, result.stdout) == (0, "")


# A small tree whose files include only what they may; each case adds one include to one file.
ALLOWED = {
    "core/text/text.h": '#include <string>\n',
    "http/send.h": '#include "core/text/text.h"\n',
    "pyapi/python.h": '#include <Python.h>\n',
    "rest/operation.h": '#include "http/send.h"\n',
    "uc/proto/error.h": '#include "core/text/text.h"\n',
    "uc/client/client.h": '#include "rest/operation.h"\n#include "uc/proto/error.h"\n',
    "uc/python/bridge.h": '#include "pyapi/python.h"\n#include "uc/client/client.h"\n#include "bridge.gen.h"\n',
    "control_plane/client/client.h": '#include "rest/operation.h"\n',
    "package/modules.h": '#include "uc/python/bridge.h"\n#include "control_plane/client/client.h"\n',
}


@pytest.mark.parametrize(
    ("path", "include", "breach"),
    [
        ("core/text/text.h", '"http/send.h"', "core includes the higher layer http: http/send.h"),
        ("http/send.h", '"rest/operation.h"', "http includes the higher layer rest: rest/operation.h"),
        ("uc/proto/error.h", '"uc/client/client.h"', "uc/proto includes the higher layer uc/client"),
        ("rest/operation.h", '"uc/proto/error.h"', "rest includes the higher layer uc/proto"),
        ("http/send.h", '"pyapi/python.h"', "http includes the Python headers: pyapi/python.h"),
        ("pyapi/python.h", '"http/send.h"', "pyapi includes its sibling http: http/send.h"),
        ("uc/client/client.h", "<Python.h>", "uc/client includes the Python headers: Python.h"),
        ("rest/operation.h", '"pyapi/python.h"', "rest includes the Python headers: pyapi/python.h"),
        ("uc/python/bridge.h", '"control_plane/client/client.h"', "the uc service includes the control_plane service"),
    ],
)
def test_a_breach_is_named_with_its_file_and_line(tmp_path, path, include, breach):
    for name, text in ALLOWED.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert check(tmp_path).returncode == 0
    target = tmp_path / path
    target.write_text(target.read_text() + f"#include {include}\n")
    line = target.read_text().count("\n")
    result = check(tmp_path)
    assert result.returncode == 1
    assert result.stdout.startswith(f"{target.as_posix()}:{line}: {breach}")
    assert result.stdout.count("\n") == 1


def test_a_file_outside_the_layers_is_named(tmp_path):
    (tmp_path / "extras").mkdir()
    (tmp_path / "extras" / "helper.h").write_text("#pragma once\n")
    result = check(tmp_path)
    assert (result.returncode, result.stdout) == (1, f"{tmp_path.as_posix()}/extras/helper.h:1: not in any layer's folder\n")
