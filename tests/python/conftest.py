import sys
from pathlib import Path

# The test servers are the package `servers` beside this folder.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

pytest_plugins = ["servers.fixtures"]
