"""Imports the package entry and prints the modules it joins."""

import bramblecrest_client_py

for name in bramblecrest_client_py.__all__:
    module = getattr(bramblecrest_client_py, name)
    print(f"{name}: {len(module.__all__) if hasattr(module, '__all__') else 0} public names")
