"""The example scripts, run as a user runs them, against the test camera."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from typing import List

from conftest import CameraServer

EXAMPLES = Path(__file__).parent.parent / "examples"


def run(camera: CameraServer, network_library: Path, script: str,
        arguments: List[str]) -> subprocess.CompletedProcess[str]:
    command = [sys.executable, str(EXAMPLES / script)] + arguments
    if camera.mode == "network":
        command += ["--library-dir", str(network_library)]
    camera.start()
    return subprocess.run(command, capture_output=True, text=True, timeout=60)


def test_download_card_mirrors_the_storage_and_resumes(camera: CameraServer,
                                                       network_library: Path,
                                                       tmp_path: Path) -> None:
    camera.write("README.TXT", b"Sample storage.\n")
    camera.write("DCIM/100VX900/IMG0001.JPG", bytes(range(256)) * 300)
    destination = tmp_path / "card"
    (destination / "DCIM" / "100VX900").mkdir(parents=True)
    (destination / "DCIM" / "100VX900" / "IMG0001.JPG").write_bytes(bytes(range(256)) * 100)
    done = run(camera, network_library, "download_card.py", [str(destination)])
    assert done.returncode == 0, done.stderr
    assert (destination / "README.TXT").read_bytes() == b"Sample storage.\n"
    assert (destination / "DCIM/100VX900/IMG0001.JPG").read_bytes() == bytes(range(256)) * 300
    assert done.stdout.splitlines()[-1].endswith(f", {16 + 200 * 256} bytes fetched")


def test_tethered_capture_fetches_each_picture(camera: CameraServer, network_library: Path,
                                               tmp_path: Path) -> None:
    done = run(camera, network_library, "tethered_capture.py",
               [str(tmp_path / "shots"), "--count", "2", "--interval", "0"])
    assert done.returncode == 0, done.stderr
    shots = sorted(path.name for path in (tmp_path / "shots").iterdir())
    assert len(shots) == 2 and all(name.startswith("CAPT") for name in shots)
    assert (tmp_path / "shots" / shots[0]).read_bytes()[:2] == b"BM"
    # Fetched, then removed from the camera.
    assert list(camera.storage.iterdir()) == []
