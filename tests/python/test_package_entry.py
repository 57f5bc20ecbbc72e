import subprocess
import sys

import bramblecrest_client_py


SUBMODULES = ["file_service_client_py", "bramblecrest_control_plane_client_py", "uc_client_py"]


def test_entry_lists_the_three_submodules_in_order():
    assert bramblecrest_client_py.__all__ == SUBMODULES
    assert bramblecrest_client_py.__doc__ == ""
    assert (
        bramblecrest_client_py.uc_client_py.__doc__
        == "Standalone extension module and embeddable low-level UC surface."
    )


def test_submodules_are_not_registered_as_imported_modules():
    code = (
        "import sys, bramblecrest_client_py\n"
        f"print([n for n in {SUBMODULES!r} if n in sys.modules])"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]"


def test_submodule_imports_by_itself_as_a_separate_module_object():
    import uc_client_py

    assert uc_client_py is not bramblecrest_client_py.uc_client_py
    assert uc_client_py.__name__ == "uc_client_py"
    assert uc_client_py.__file__ == bramblecrest_client_py.__file__
