"""The client: cameras, models, sessions opened and closed, the shared library object."""

from __future__ import annotations

import gc
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import zivodizu
from conftest import CameraServer


def test_cameras_lists_each_camera_with_model_port_and_kind(camera: CameraServer) -> None:
    camera.configure(cameras="[camera]\nmodel = VX-200\nport = COM3\nport-kind = 4\n"
                     "port-parameter = 1\n")
    with camera.client() as client:
        assert client.cameras() == [
            zivodizu.Camera(index=0, model="VX-900", port="usb\\VX900-0001", kind=1, parameter=0),
            zivodizu.Camera(index=1, model="VX-200", port="COM3", kind=4, parameter=1),
        ]


def test_models_come_from_the_model_data_library(camera: CameraServer) -> None:
    with camera.client() as client:
        assert client.models() == ["VX-100", "VX-200", "VX-50 Mini"]


@pytest.mark.parametrize("choice", [None, 0, "VX-900", "usb\\VX900-0001"])
def test_open_finds_the_camera_by_index_model_or_port(camera: CameraServer, choice: object) -> None:
    with camera.client() as client:
        with client.open(choice) as session:
            assert session.camera.model == "VX-900"
            assert not session.closed
        assert session.closed


def test_open_refuses_an_unknown_camera(camera: CameraServer) -> None:
    with camera.client() as client:
        with pytest.raises(LookupError, match="VX-1"):
            client.open("VX-1")
        with pytest.raises(LookupError):
            client.open(5)


def test_a_closed_session_refuses_calls_and_closes_again(camera: CameraServer) -> None:
    with camera.client() as client:
        session = client.open()
        session.close()
        session.close()
        with pytest.raises(ValueError, match="closed"):
            session.device_info()
        with pytest.raises(ValueError, match="closed"):
            session.events()


def test_clients_share_the_library_object_and_count_their_uses(camera: CameraServer) -> None:
    first = camera.client()
    second = camera.client()
    kept = second.open()
    gone = first.open()
    # Closing one client closes its own sessions only; the library object stays for the other.
    first.close()
    assert gone.closed and first.closed
    with pytest.raises(ValueError, match="closed"):
        first.cameras()
    assert kept.device_info().model == "VX-900"
    assert [c.model for c in second.cameras()] == ["VX-900"]
    second.close()
    assert kept.closed


def test_dropped_sessions_and_clients_close(camera: CameraServer) -> None:
    client = camera.client(tracked=False)
    session = client.open()
    del client
    # The session keeps its client: it still works.
    assert session.device_info().model == "VX-900"
    assert camera.requests(0x1003) == []
    del session
    gc.collect()
    assert len(camera.requests(0x1003)) == 1
    # The client went with it: the server ends once the library lets its lines go (finish).


def test_the_library_is_loaded_from_the_package_folder_or_the_folder_given(
        camera: CameraServer, package_folder: Path, network_library: Path) -> None:
    with camera.client() as client:
        expected = network_library if camera.mode == "network" else package_folder
        assert client.library_path == str(expected / zivodizu.LIBRARY_FILE)
    assert zivodizu.find_library_dir() == str(package_folder)
    assert zivodizu.find_library_dir("relative") == os.path.abspath("relative")


def test_a_package_without_a_library_of_its_own_uses_the_installed_sdk(
        package_folder: Path, tmp_path: Path) -> None:
    bare = tmp_path / "site" / "zivodizu"
    bare.mkdir(parents=True)
    for file in package_folder.iterdir():
        if file.suffix == ".py" or file.name.startswith("_zivodizu."):
            shutil.copy(file, bare)
    sdk = tmp_path / "opt"
    sdk.mkdir()
    (sdk / zivodizu.LIBRARY_FILE).symlink_to(package_folder / zivodizu.LIBRARY_FILE)
    script = ("import sys, zivodizu\n"
              "zivodizu.INSTALLED_SDK = sys.argv[1]\n"
              "print(zivodizu.find_library_dir())\n"
              "zivodizu.INSTALLED_SDK = sys.argv[2]\n"
              "zivodizu.find_library_dir()\n")
    # Run elsewhere than in the build folder, whose package would come first.
    found = subprocess.run([sys.executable, "-c", script, str(sdk), str(tmp_path / "none")],
                           capture_output=True, text=True, timeout=30, cwd=tmp_path,
                           env={**os.environ, "PYTHONPATH": str(bare.parent)})
    assert found.stdout == f"{sdk}\n"
    assert "FileNotFoundError: no " + zivodizu.LIBRARY_FILE in found.stderr


def test_a_folder_without_the_library_is_refused(camera: CameraServer, tmp_path: Path) -> None:
    with camera.client():
        with pytest.raises(ValueError, match="loaded from .* already"):
            zivodizu.Client(tmp_path)
    loading = subprocess.run(
        [sys.executable, "-c", f"import zivodizu; zivodizu.Client({str(tmp_path)!r})"],
        capture_output=True, text=True, timeout=30)
    assert f"OSError: cannot load the library {tmp_path}/{zivodizu.LIBRARY_FILE}" in loading.stderr


def test_module_command_lists_the_cameras(camera: CameraServer, network_library: Path) -> None:
    camera.configure(cameras="[camera]\nmodel = VX-200\nport = COM3\nport-kind = 4\n")
    command = [sys.executable, "-m", "zivodizu"]
    if camera.mode == "network":
        command += ["--library-dir", str(network_library)]
    camera.start()
    listed = subprocess.run(command + ["list"], capture_output=True, text=True, timeout=30)
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout == "0\tVX-900\tusb\\VX900-0001\t1\n1\tVX-200\tCOM3\t4\n"
