"""Fixtures: a camera server of the test's own, in local or in network mode.

Every test gets its own storage folder, server configuration and runtime folder, so that tests
never meet each other's servers. In local mode the library starts the server from the package's
own folder (a private installation that the build lays out); in network mode the test starts it
standalone on a loopback port and points the settings file of a library folder at it. A process's
library keeps the mode it first ran in, so each mode runs in an interpreter of its own
(``--mode``).
"""

from __future__ import annotations

import os
import random
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

import zivodizu

# How long a server has to start listening, and to end once its clients are gone.
SERVER_WAIT_S = 10.0
# The size of the large object that downloads are checked with.
BIG_SIZE = 64 << 20


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--mode", choices=("local", "network"), default="local",
                     help="how the library reaches the camera server")


@pytest.fixture(scope="session")
def mode(request: pytest.FixtureRequest) -> str:
    return str(request.config.getoption("--mode"))


@pytest.fixture(scope="session")
def package_folder() -> Path:
    """The package's own folder, which the build makes a private installation."""
    return Path(zivodizu.__file__).parent


@pytest.fixture(scope="session")
def network_library(tmp_path_factory: pytest.TempPathFactory, package_folder: Path) -> Path:
    """A library folder for network mode: the library and lmCamDat, without servers."""
    folder = tmp_path_factory.mktemp("library")
    for name in (zivodizu.LIBRARY_FILE, "lmCamDat.so", "lmCamDat.dat"):
        (folder / name).symlink_to(package_folder / name)
    return folder


@pytest.fixture(scope="session")
def big_file(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """BIG_SIZE bytes that differ from place to place, so that a misplaced chunk shows."""
    path = tmp_path_factory.mktemp("big") / "BIG.BIN"
    path.write_bytes(random.Random(1234).randbytes(BIG_SIZE))
    return path


class CameraServer:
    """The test's camera: its configuration, its storage and the server that serves it."""

    def __init__(self, mode: str, folder: Path, package_folder: Path,
                 network_library: Path, monkeypatch: pytest.MonkeyPatch) -> None:
        self.mode = mode
        self.folder = folder
        self.storage = folder / "storage"
        self.storage.mkdir()
        self.config = folder / "camera.cfg"
        self.request_log = folder / "requests.log"
        self._package_folder = package_folder
        self._network_library = network_library
        # Named objects live in files there: a short path, well within a socket address.
        self.runtime = Path(tempfile.mkdtemp(prefix="zv-"))
        self._clients: List[zivodizu.Client] = []
        self._server: Optional[subprocess.Popen[bytes]] = None
        self._keep_alive: Optional[socket.socket] = None
        monkeypatch.setenv("ZIVODIZU_SERVER_CONFIG", str(self.config))
        monkeypatch.setenv("ZIVODIZU_RUNTIME_DIR", str(self.runtime))
        self.configure()

    def configure(self, camera: str = "", server: str = "", cameras: str = "") -> None:
        """Writes the configuration: the [server] keys, the test camera (with the extra keys of
        camera) and the further [camera] sections of cameras."""
        self.config.write_text(
            f"[server]\nidle-exit-ms = {200 if self.mode == 'network' else 100}\n{server}\n"
            "[camera]\nmodel = VX-900\nport = usb\\VX900-0001\n"
            f"storage = {self.storage}\nrequest-log = {self.request_log}\n"
            "property = 0x5001 u16 3\nproperty-range = 0x5001 0 10 1\n"
            "property-settable = 0x5001 yes\n"
            "property = 0x500E u16 2\nproperty-enum = 0x500E 1 2 3 4\n"
            "property-settable = 0x500E yes\n"
            "property = 0x501E str Nobody\nproperty-settable = 0x501E yes\n"
            f"{camera}\n{cameras}")

    def write(self, name: str, data: bytes) -> Path:
        path = self.storage / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def requests(self, code: int) -> List[List[str]]:
        """The request log's lines for an operation code: code and five parameters, then
        data=N and its data or CRC."""
        if not self.request_log.exists():
            return []
        lines = [line.split() for line in self.request_log.read_text().splitlines()]
        return [line for line in lines if line and line[0] == f"0x{code:04X}"]

    def start(self) -> None:
        """Network mode: starts the server (once), and points the settings file at it. Local
        mode: nothing, the library starts the server."""
        if self.mode == "network" and self._server is None:
            self._start_standalone()

    def client(self, tracked: bool = True) -> zivodizu.Client:
        """A client of the test's server (started first), closed at the test's end unless not
        tracked."""
        self.start()
        client = zivodizu.Client(self._network_library if self.mode == "network" else None)
        if tracked:
            self._clients.append(client)
        return client

    def _start_standalone(self) -> None:
        server = subprocess.Popen([str(self._package_folder / "REZORUZO"), "--listen",
                                   "127.0.0.1:0"], stdout=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL)
        self._server = server
        assert server.stdout is not None
        line = server.stdout.readline().decode()
        prefix = "camera server: listening on 127.0.0.1:"
        assert line.startswith(prefix), f"the server said {line!r}"
        port = int(line[len(prefix):])
        # A connection of the test's own keeps the server from ending before the library
        # connects, however slow the machine; once it is closed, the server ends by itself
        # only if the library has let its own lines go.
        self._keep_alive = socket.create_connection(("127.0.0.1", port))
        (self._network_library / "DUVAVAZI.INI").write_text(
            f"[Communication]\nAddress=127.0.0.1\nPortNumber={port}\n")

    def finish(self) -> None:
        """Closes the test's clients; then the server must end by itself, leaving nothing."""
        try:
            for client in self._clients:
                client.close()
            if self._keep_alive is not None:
                self._keep_alive.close()
            if self._server is not None:
                self._wait_for_the_standalone_server()
            deadline = time.monotonic() + SERVER_WAIT_S
            while any(self.runtime.iterdir()) and time.monotonic() < deadline:
                time.sleep(0.02)
            left = list(self.runtime.iterdir())
            assert not left, f"the server left {left}"
        finally:
            shutil.rmtree(self.runtime)

    def _wait_for_the_standalone_server(self) -> None:
        assert self._server is not None and self._server.stdout is not None
        try:
            status = self._server.wait(SERVER_WAIT_S)
        except subprocess.TimeoutExpired:
            self._server.kill()
            self._server.wait()
            raise AssertionError("the server did not end once its clients had gone")
        finally:
            self._server.stdout.close()
        assert status == 0, f"the server's exit status {status}"


@pytest.fixture
def camera(mode: str, tmp_path: Path, package_folder: Path, network_library: Path,
           monkeypatch: pytest.MonkeyPatch) -> Iterator[CameraServer]:
    server = CameraServer(mode, tmp_path, package_folder, network_library, monkeypatch)
    yield server
    server.finish()


@pytest.fixture
def session(camera: CameraServer) -> Iterator[zivodizu.Session]:
    """A session on the test camera."""
    with camera.client().open("VX-900") as opened:
        yield opened
