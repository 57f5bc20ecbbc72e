"""Lets each submodule of bramblecrest_client_py be imported by itself.

All four modules live in one shared library, installed once as the extension file of
bramblecrest_client_py. This finder loads that same file under each submodule's name, so
the process loads the library once and a class reached through either import path is the
same object.
"""

import importlib.machinery
import importlib.util
import sys

_SUBMODULES = frozenset(
    {"uc_client_py", "file_service_client_py", "bramblecrest_control_plane_client_py"}
)


class _SharedLibraryFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if path is not None or name not in _SUBMODULES:
            return None
        entry = importlib.util.find_spec("bramblecrest_client_py")
        if entry is None or entry.origin is None:
            return None
        loader = importlib.machinery.ExtensionFileLoader(name, entry.origin)
        return importlib.util.spec_from_file_location(name, entry.origin, loader=loader)


if not any(finder is _SharedLibraryFinder for finder in sys.meta_path):
    sys.meta_path.append(_SharedLibraryFinder)
