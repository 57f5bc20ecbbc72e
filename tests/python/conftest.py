import os
import sys
from pathlib import Path

# The test servers are the package `servers` beside this folder.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

# Test-only extension modules are built beside the library (with -DBCC_BUILD_TESTS=ON)
# and are loaded from the build tree; the library itself is imported from the
# installed package.
_extensions = os.environ.get("BCC_TEST_EXTENSIONS_DIR") or str(
    Path(__file__).resolve().parents[2] / "build" / "plain" / "test_extensions"
)
if os.path.isdir(_extensions):
    sys.path.insert(0, _extensions)

pytest_plugins = ["servers.fixtures"]


def pytest_configure(config):
    config.addinivalue_line("markers", "soak: a soak under faults; scripts/soak runs it long")
