import importlib
import os
import subprocess
import sys
import textwrap
import types

import pytest

import bramblecrest_client_py


SUBMODULES = ["file_service_client_py", "bramblecrest_control_plane_client_py", "uc_client_py"]
UC_DOC = "Standalone extension module and embeddable low-level UC surface."


def run_python(code):
    completed = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=True
    )
    return completed.stdout.strip()


def test_entry_lists_the_three_submodules_in_order():
    assert bramblecrest_client_py.__all__ == SUBMODULES
    assert bramblecrest_client_py.__doc__ == ""
    public = [name for name in vars(bramblecrest_client_py) if not name.startswith("_")]
    assert sorted(public) == sorted(SUBMODULES)


@pytest.mark.parametrize(
    "name, doc",
    [("file_service_client_py", ""), ("bramblecrest_control_plane_client_py", ""), ("uc_client_py", UC_DOC)],
)
def test_submodules_carry_their_bare_names_and_documentation(name, doc):
    submodule = getattr(bramblecrest_client_py, name)
    assert type(submodule).__name__ == "module"
    assert submodule.__name__ == name
    assert submodule.__doc__ == doc


def test_submodules_are_not_registered_as_imported_modules():
    out = run_python(
        f"""
        import sys, bramblecrest_client_py
        print([n for n in sys.modules if n.split(".")[-1] in {SUBMODULES!r}])
        """
    )
    assert out == "[]"


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_importing_starts_no_thread():
    out = run_python(
        """
        import os
        before = len(os.listdir("/proc/self/task"))
        import bramblecrest_client_py, uc_client_py, file_service_client_py
        print(len(os.listdir("/proc/self/task")) - before)
        """
    )
    assert out == "0"


def test_submodule_imports_by_itself_as_a_separate_module_object():
    import uc_client_py

    assert uc_client_py is not bramblecrest_client_py.uc_client_py
    assert uc_client_py.__name__ == "uc_client_py"
    assert uc_client_py.__doc__ == UC_DOC
    assert uc_client_py.__file__ == bramblecrest_client_py.__file__


@pytest.mark.parametrize("name", SUBMODULES)
def test_both_import_paths_reach_the_same_process_wide_objects(name):
    alone = importlib.import_module(name)
    joined = getattr(bramblecrest_client_py, name)
    assert getattr(alone, "__all__", []) == getattr(joined, "__all__", [])
    for item in getattr(alone, "__all__", []):
        if isinstance(getattr(alone, item), types.BuiltinFunctionType):
            # A module function is bound to its own module object.
            assert getattr(alone, item).__self__ is alone and getattr(joined, item).__self__ is joined
        else:
            assert getattr(alone, item) is getattr(joined, item)


def test_each_submodule_imports_by_itself_first_and_then_through_the_entry():
    out = run_python(
        """
        import sys
        import file_service_client_py, bramblecrest_control_plane_client_py, uc_client_py
        import bramblecrest_client_py as b
        print(b.uc_client_py is not uc_client_py, b.__all__)
        """
    )
    assert out == f"True {SUBMODULES!r}"


def test_reimporting_the_entry_reuses_the_submodule_objects():
    out = run_python(
        """
        import importlib, sys
        import bramblecrest_client_py as first
        del sys.modules["bramblecrest_client_py"]
        second = importlib.import_module("bramblecrest_client_py")
        print(first is not second, all(getattr(first, n) is getattr(second, n) for n in first.__all__))
        """
    )
    assert out == "True True"


def has_subinterpreters():
    import importlib.util

    return any(importlib.util.find_spec(name) for name in ("_xxsubinterpreters", "_interpreters"))


RUN_IN_NEW_INTERPRETER = """
try:
    import _xxsubinterpreters as interpreters

    def run_in_new_interpreter(code):
        try:
            interpreters.run_string(interpreters.create(), code)
        except interpreters.RunFailedError as failure:
            return str(failure)
        return "imported"
except ImportError:
    import _interpreters as interpreters

    def run_in_new_interpreter(code):
        failure = interpreters.exec(interpreters.create(), code)
        return "imported" if failure is None else failure.formatted
"""


@pytest.mark.skipif(not has_subinterpreters(), reason="no sub-interpreter support")
@pytest.mark.parametrize(
    "statement",
    [
        "import bramblecrest_client_py",
        "import _bramblecrest_client_py_import, uc_client_py",
        "import _bramblecrest_client_py_import, file_service_client_py",
        "import _bramblecrest_client_py_import, bramblecrest_control_plane_client_py",
    ],
)
def test_a_second_interpreter_cannot_import_the_modules(statement):
    out = run_python(
        RUN_IN_NEW_INTERPRETER
        + f"""
import bramblecrest_client_py
print(run_in_new_interpreter({statement!r}).replace("\\n", " "))
print(bramblecrest_client_py.uc_client_py.__name__)
"""
    )
    failure, still_working = out.splitlines()
    assert "ImportError" in failure
    assert still_working == "uc_client_py"
