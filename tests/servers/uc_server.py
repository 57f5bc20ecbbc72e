"""A fake Unity Catalog REST server that keeps its resources in memory.

Collections live at "<collection>" below the base path: POST creates, GET lists in
pages (max_results, page_token, next_page_token; catalog_name and schema_name filter).
A single resource lives at "<collection>/<name>": GET reads, PATCH and PUT update
(new_name renames), DELETE removes; GET "tables/<name>/exists" tells whether a table
is stored. A created table or volume gets an id (table_id, volume_id: UUIDs counted up
from 1) unless it names one. POST "temporary-table-credentials",
"temporary-volume-credentials" and "temporary-path-credentials" vend a credential for
a stored table or volume, by id, or for a path: its url is the storage location of the
table or volume (or the path) and its access key id the id (or the path). Anything else,
and every failure a test wants, is scripted with `script`. The control path
GET /__control/state answers the names of the stored resources, by collection, in the
order a list gives them. Run as `python -m servers.uc_server` to serve from a process.
"""

from __future__ import annotations

import uuid
from urllib.parse import unquote

from servers.recording import RecordedRequest, RecordingServer, Reply, json_page, serve_from_command_line

# Collection path -> the key under which a list reply holds its records.
ITEMS_KEYS = {
    "agent-skills": "agent_skills",
    "agents": "agents",
    "catalogs": "catalogs",
    "connections": "connections",
    "credentials": "credentials",
    "external-locations": "external_locations",
    "functions": "functions",
    "models": "registered_models",
    "providers": "providers",
    "recipients": "recipients",
    "schemas": "schemas",
    "secrets": "secrets",
    "shares": "shares",
    "tables": "tables",
    "tag-policies": "tag_policies",
    "volumes": "volumes",
}

# Query keys of a list request that select records by the field of the same name.
FILTER_KEYS = ("catalog_name", "schema_name")

# The collections whose records get an id when they are created, and its field.
ID_FIELDS = {"tables": "table_id", "volumes": "volume_id"}

# Credential path -> the collection and the request field that name what it is for.
CREDENTIAL_PATHS = {
    "temporary-table-credentials": ("tables", "table_id"),
    "temporary-volume-credentials": ("volumes", "volume_id"),
}


def record_key(record: dict) -> str:
    """The name a record is addressed by: its full name, else its dotted name parts."""
    if record.get("full_name"):
        return record["full_name"]
    parts = [record.get(part) for part in ("catalog_name", "schema_name", "name")]
    if parts[2]:
        return ".".join(part for part in parts if part)
    return record.get("tag_key", "")


def unwrap(body: dict) -> dict:
    """A create body that holds one record under one key (function_info ...) gives that record."""
    if len(body) == 1:
        (value,) = body.values()
        if isinstance(value, dict):
            return dict(value)
    return dict(body)


def not_found(collection: str, key: str) -> Reply:
    return Reply.error(404, "RESOURCE_NOT_FOUND", f"{collection} '{key}' does not exist.")


class UcServer(RecordingServer):
    """`resources[collection][name]` holds every record; `default_page_size` sizes pages
    when a list request gives no positive max_results."""

    def __init__(self, base_path: str = "/api/2.1/unity-catalog/", port: int = 0, default_page_size: int = 100):
        super().__init__(base_path, port)
        self.resources: dict[str, dict[str, dict]] = {collection: {} for collection in ITEMS_KEYS}
        self.default_page_size = default_page_size
        self._last_id = 0

    def add(self, collection: str, record: dict) -> dict:
        """Stores a record as a create would, and returns it."""
        record = dict(record)
        key = record_key(record)
        if "catalog_name" in record and "full_name" not in record:
            record["full_name"] = key
        self.resources[collection][key] = record
        return record

    def control(self, name: str, spec: dict) -> Reply:
        if name == "state":
            with self._lock:
                return Reply.json({collection: list(records) for collection, records in self.resources.items()})
        return super().control(name, spec)

    def handle(self, request: RecordedRequest, path: str) -> Reply:
        if request.method == "POST" and path == "temporary-path-credentials":
            url = request.json().get("url", "")
            return self._credential(url, url)
        if request.method == "POST" and path in CREDENTIAL_PATHS:
            return self._entity_credential(request, *CREDENTIAL_PATHS[path])
        collection, slash, rest = path.partition("/")
        if collection == "tables" and rest.endswith("/exists") and request.method == "GET":
            return Reply.json({"table_exists": unquote(rest[: -len("/exists")]) in self.resources["tables"]})
        if collection not in self.resources or "/" in rest:
            return super().handle(request, path)
        if slash:
            return self._one(request, collection, unquote(rest))
        if request.method == "GET":
            return self._list(request, collection)
        if request.method == "POST":
            return self._create(request, collection)
        return super().handle(request, path)

    def _create(self, request: RecordedRequest, collection: str) -> Reply:
        record = unwrap(request.json())
        key = record_key(record)
        if not key:
            return Reply.error(400, "INVALID_PARAMETER_VALUE", "A name is required.")
        if key in self.resources[collection]:
            return Reply.error(409, "RESOURCE_ALREADY_EXISTS", f"{collection} '{key}' already exists.")
        if collection in ID_FIELDS and not record.get(ID_FIELDS[collection]):
            self._last_id += 1
            record[ID_FIELDS[collection]] = str(uuid.UUID(int=self._last_id))
        return Reply.json(self.add(collection, record))

    def _entity_credential(self, request: RecordedRequest, collection: str, id_field: str) -> Reply:
        wanted = request.json().get(id_field)
        for record in self.resources[collection].values():
            if record.get(id_field) == wanted:
                return self._credential(record.get("storage_location", ""), wanted)
        return not_found(collection, str(wanted))

    @staticmethod
    def _credential(url: str, key_id: str) -> Reply:
        return Reply.json(
            {"expiration_time": 1, "url": url, "aws_temp_credentials": {"access_key_id": key_id, "secret_access_key": "s"}}
        )

    def _one(self, request: RecordedRequest, collection: str, key: str) -> Reply:
        records = self.resources[collection]
        if key not in records:
            return not_found(collection, key)
        if request.method == "GET":
            return Reply.json(records[key])
        if request.method == "DELETE":
            del records[key]
            return Reply.json({})
        if request.method in ("PATCH", "PUT"):
            return Reply.json(self._update(collection, key, request.json()))
        return Reply.error(405, "INVALID_PARAMETER_VALUE", f"{request.method} is not served here.")

    def _update(self, collection: str, key: str, changes: dict) -> dict:
        record = self.resources[collection].pop(key)
        new_name = changes.pop("new_name", None)
        record.update({name: value for name, value in changes.items() if name not in ("name", "full_name")})
        if new_name is not None:
            record["name"] = new_name
            record.pop("full_name", None)
        return self.add(collection, record)

    def _list(self, request: RecordedRequest, collection: str) -> Reply:
        query = dict(request.query_pairs)
        records = [
            record
            for record in self.resources[collection].values()
            if all(record.get(name) == query[name] for name in FILTER_KEYS if name in query)
        ]
        try:
            return json_page(
                records, query, "max_results", self.default_page_size, ITEMS_KEYS[collection], "next_page_token"
            )
        except ValueError:
            return Reply.error(400, "INVALID_PARAMETER_VALUE", "Bad page_token or max_results.")


def main() -> None:
    serve_from_command_line(__doc__, UcServer, "/api/2.1/unity-catalog/")


if __name__ == "__main__":
    main()
