"""Uploads, lists, downloads and deletes a file on the local file-service peer through
FileServiceClient."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

from servers.file_service import FileServicePeer  # noqa: E402

from file_service_client_py import FileServiceClient, FileServiceError  # noqa: E402

with FileServicePeer() as peer:
    client = FileServiceClient(peer.url, token="local-token")
    uploaded = client.upload_file("reports/2026.txt", b"quarterly numbers\n", content_type="text/plain")
    print("uploaded:", uploaded)
    print("listed:  ", [entry.path for entry in client.list_directory_stream("reports")])
    print("download:", client.download_file("reports/2026.txt"))
    client.delete_file("reports/2026.txt")
    try:
        client.get_file_metadata("reports/2026.txt")
    except FileServiceError as error:
        print("deleted: ", error)
