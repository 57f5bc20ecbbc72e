"""Creates a catalog and a schema on the local fake Unity Catalog server, lists them, reads the
schema back and deletes it, through UnityCatalogClient and its resource clients."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

from servers.uc_server import UcServer  # noqa: E402

from uc_client_py import NotFoundError, UnityCatalogClient  # noqa: E402

with UcServer() as server:
    client = UnityCatalogClient(server.url, token="local-token")
    print("created:", client.create_catalog("main", comment="the main catalog").name)
    print("created:", client.catalog("main").create_schema("sales", properties={"owner": "finance"}).full_name)
    print("catalogs:", [catalog.name for catalog in client.list_catalogs()])
    print("schemas: ", [schema.full_name for schema in client.list_schemas("main")])
    sales = client.schema("main", "sales")
    print("read:    ", sales.get())
    sales.delete()
    try:
        sales.get()
    except NotFoundError as error:
        print("deleted: ", error)
