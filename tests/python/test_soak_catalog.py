"""A soak of the catalog client under network faults: sixteen threads share one
UnityCatalogClient, its resource clients and one TemporaryCredentialClient against the
catalog fake, in a process of its own, which meets the faults of soak_harness scripted for
single requests. Every call ends with its own record or with the exact exception its fault
explains, every list is complete and in order, and the fake ends holding exactly what the
threads say they left; no thread is left behind and resident memory stays within a
bound. The test command runs it short; scripts/soak long.
"""

from __future__ import annotations

from collections import Counter
from http import HTTPStatus

import pytest
import uc_client_py as uc

from servers.process import ServerProcess
from soak_harness import (
    FAILED_KINDS,
    PAGE_SIZE,
    THREADS,
    Fake,
    Fault,
    FakeWorker,
    after_round,
    assert_nothing_left,
    body_failure,
    client_error_debug,
    retry_failed,
    soak,
    text_of,
    totals,
)

UC_BASE_PATH = "/api/2.1/unity-catalog/"
# The query of the table look-up that a table credential request makes first.
TABLE_LOOKUP_QUERY = "include_delta_metadata=false&include_browse=false&include_manifest_capabilities=false"


def uc_failure(fault: Fault, url: str, raw: bool) -> tuple[type, str]:
    """The exception class and text of a catalog call that `fault` fails; `raw` for the
    temporary-credential requests, which read error replies themselves."""
    status = fault.reply["status"]
    if status == 200:
        detail, code, errno, client_text = body_failure(fault, url)
        debug = "RequestError(\n    " + client_error_debug(url, code, errno, detail, "    ") + ",\n)"
        return uc.GenericError, f"libcurl error: {client_text}\n\nDebug source:\n{debug}"
    if "cut_after" in fault.reply:
        text, debug = retry_failed(fault, url, "        ")
        debug = f"ClientError {{\n    source: Generic {{\n        source: {debug},\n    }},\n}}"
        return uc.GenericError, f"Client Error: Generic error: {text}\n\nDebug source:\n{debug}"
    body = text_of(fault.body)
    if raw:
        return uc.GenericError, f"API error {status}: [] {body}"
    if status == 404:
        return uc.NotFoundError, f"Resource not found: Object not found: Client error with status 404 Not Found: {body}"
    debug = (
        f"ClientError {{\n    source: Generic {{\n        source: Client {{\n            status: {status},\n"
        f'            body: Some(\n                "{body}",\n            ),\n        }},\n    }},\n}}'
    )
    reason = HTTPStatus(status).phrase
    return uc.GenericError, f"Client Error: Generic error: Client error with status {status} {reason}: {body}\n\nDebug source:\n{debug}"


class CatalogWorker(FakeWorker):
    """One thread's catalog calls. Its catalog holds its schemas; for each unit it creates a
    schema with a table and a volume, reads and updates them, lists its catalog's schemas and
    the schema's tables, has credentials vended for the table, the volume and a path, deletes
    the table and the volume, and, for three units in four, the schema."""

    def __init__(self, index: int, client, credentials, fake: Fake, faults: bool):
        super().__init__(index, fake, faults)
        self.client = client
        self.credentials = credentials
        self.catalog = f"{'soak' if faults else 'warm'}{index}"
        self.schemas: list[str] = []  # in the order the catalog lists them

    def failure(self, fault: Fault, url: str, raw: bool) -> tuple[type, str]:
        return uc_failure(fault, url, raw)

    def unit(self, number: int) -> None:
        catalog = self.catalog
        name = f"s{number}"
        full = f"{catalog}.{name}"
        location = f"s3://bucket/{catalog}/{name}"
        schema_client = self.client.schema(catalog, name)
        mark = f'"comment":"{location}"'

        schema = self.call(
            "POST", "schemas", lambda: self.client.catalog(catalog).create_schema(name, comment=location), body_contains=mark
        )
        assert (schema.name, schema.catalog_name, schema.full_name, schema.comment) == (name, catalog, full, location)
        self.schemas.append(name)
        table = self.call(
            "POST",
            "tables",
            lambda: schema_client.create_table(
                "t", uc.TableType.EXTERNAL, uc.DataSourceFormat.DELTA, storage_location=location + "/t"
            ),
            body_contains=location + "/t",
        )
        assert (table.full_name, table.storage_location) == (f"{full}.t", location + "/t") and table.table_id
        volume = self.call(
            "POST",
            "volumes",
            lambda: schema_client.create_volume("v", uc.VolumeType.EXTERNAL, location + "/v"),
            body_contains=location + "/v",
        )
        assert (volume.full_name, volume.storage_location) == (f"{full}.v", location + "/v") and volume.volume_id

        got = self.call("GET", f"schemas/{full}", schema_client.get)
        assert got in (None, schema)
        updated = self.call("PATCH", f"schemas/{full}", lambda: schema_client.update(comment="again"))
        assert (updated.full_name, updated.comment) == (full, "again")
        self.schemas.remove(name)  # an update stores the schema anew, at the end of the list
        self.schemas.append(name)
        got = self.call("GET", f"tables/{full}.t", self.client.table(catalog, name, "t").get)
        assert got in (None, table)

        self.list_schemas()
        listed = self.call(
            "GET",
            "tables",
            lambda: self.client.list_tables(catalog, name),
            query=f"catalog_name={catalog}&schema_name={name}",
        )
        assert listed in (None, [table])

        self.vend(table, volume, location)

        assert self.call("DELETE", f"tables/{full}.t", self.client.table(catalog, name, "t").delete) is None
        assert self.call("DELETE", f"volumes/{full}.v", self.client.volume(catalog, name, "v").delete) is None
        if number % 4:
            deleted = self.call("DELETE", f"schemas/{full}", lambda: schema_client.delete(True), query="force=true")
            assert deleted is None
            self.schemas.remove(name)

    def list_schemas(self) -> None:
        """Lists the catalog's schemas, the fault (if any) on one of the pages."""
        pages = max(1, -(-len(self.schemas) // PAGE_SIZE))
        page = self.rng.randrange(pages)
        query = f"catalog_name={self.catalog}" + (f"&page_token={page * PAGE_SIZE}" if page else "")
        through_root = self.rng.random() < 0.5
        listed = self.call(
            "GET",
            "schemas",
            (lambda: self.client.list_schemas(self.catalog))
            if through_root
            else self.client.catalog(self.catalog).list_schemas,
            query=query,
        )
        if listed is not None:
            assert [schema.name for schema in listed] == self.schemas

    def vend(self, table, volume, location: str) -> None:
        """Credentials for the table and the volume (a look-up, then the request) and for a
        path; each names what it is for in its url and its key id."""
        credentials = self.credentials

        def for_table():
            return credentials.temporary_table_credential(table.full_name, "read")

        if self.rng.random() < 0.5:  # the fault, if any, on the look-up
            vended = self.call("GET", f"tables/{table.full_name}", for_table, query=TABLE_LOOKUP_QUERY)
        else:
            vended = self.vend_request("temporary-table-credentials", for_table, table.table_id)
        self.check_credential(vended, table.storage_location, table.table_id)
        vended = self.vend_request(
            "temporary-volume-credentials",
            lambda: credentials.temporary_volume_credential(volume.full_name, "read_write"),
            volume.volume_id,
        )
        self.check_credential(vended, volume.storage_location, volume.volume_id)
        path = location + "/p"
        vended = self.vend_request(
            "temporary-path-credentials", lambda: credentials.temporary_path_credential(path, "read"), path
        )
        self.check_credential(vended, path, path)

    def vend_request(self, path: str, run, key: str):
        """A credential request, which reads its error replies itself: any fault may meet it."""
        return self.call("POST", path, run, body_contains=key, may_fail=True, raw=True)

    @staticmethod
    def check_credential(vended, url: str, key: str) -> None:
        """A credential for `url` whose key id is `key`, given with `key` (None: failed as expected)."""
        if vended is not None:
            credential, given = vended
            assert (credential.url, credential.aws_temp_credentials.access_key_id, given) == (url, key, key)


@pytest.mark.soak
def test_catalog_client_under_faults_loses_nothing_and_leaks_nothing():
    with ServerProcess("uc_server", "--page-size", str(PAGE_SIZE)) as process:
        fake = Fake(process.port, UC_BASE_PATH)
        client = uc.UnityCatalogClient(fake.url)
        credentials = uc.TemporaryCredentialClient(fake.url)
        for i in range(THREADS):
            for prefix in ("warm", "soak"):
                client.create_catalog(f"{prefix}{i}")
        made: list = []

        def make_worker(index: int, faults: bool) -> CatalogWorker:
            made.append(CatalogWorker(index, client, credentials, fake, faults))
            return made[-1]

        workers, baseline = soak(make_worker, after_round(fake))
        total = totals(workers)
        assert total.failed == Counter({kind: n for kind, n in total.scripted.items() if kind in FAILED_KINDS})

        assert_fake_holds(fake, made, client)

        del workers, made, client, credentials
        assert_nothing_left(baseline, f"catalog: {total.calls} calls, faults {dict(total.scripted)}, failed {dict(total.failed)}")


def assert_fake_holds(fake: Fake, made: list, client) -> None:
    """The fake holds the catalogs and the schemas the threads kept, and nothing else; each
    catalog lists its schemas in the order the thread left them."""
    state = fake.state()
    state["schemas"].sort()
    assert state == {
        **{collection: [] for collection in state},
        "catalogs": [f"{prefix}{i}" for i in range(THREADS) for prefix in ("warm", "soak")],
        "schemas": sorted(f"{worker.catalog}.{name}" for worker in made for name in worker.schemas),
    }
    for worker in made:
        assert [schema.name for schema in client.list_schemas(worker.catalog)] == worker.schemas
