"""A 256 MiB download through the Python package beside `vxcam get` of the same object.

Both run in local mode with the library of the build's bin folder, against one camera server
that stays up between runs, writing a file of the same folder. vxcam is a whole process (it starts, opens a session, finds the object by its
path, downloads it, ends); so is BM_PythonGet (the interpreter with the same steps). The
BM_PythonDownload* runs do those steps inside one interpreter, into a path, a file object and a
bytearray. scripts/bench.sh runs this through the wrapper that bench/CMakeLists.txt makes and
sets each figure against BM_VxcamGet; it takes the benchmark programs' --benchmark_out=FILE
(CSV) and --benchmark_repetitions=N (the median of N runs is reported; default 5).
"""

from __future__ import annotations

import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List

SIZE = 256 << 20
NAME = "BIG.BIN"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, type=Path, help="the build folder")
    parser.add_argument("--benchmark_out", type=Path)
    parser.add_argument("--benchmark_repetitions", type=int, default=5)
    arguments, _ = parser.parse_known_args()
    runs = max(arguments.benchmark_repetitions, 1)
    package = arguments.build / "python"
    # vxcam's private installation, whose server both use.
    installation = arguments.build / "bin"
    vxcam = installation / "vxcam"
    sys.path.insert(0, str(package))
    import zivodizu

    with tempfile.TemporaryDirectory(dir=arguments.build) as work_name, \
            tempfile.TemporaryDirectory(prefix="zv-") as runtime:
        work = Path(work_name)
        storage = work / "storage"
        storage.mkdir()
        (storage / NAME).write_bytes(os.urandom(SIZE))
        config = work / "camera.cfg"
        config.write_text(f"[server]\nidle-exit-ms = 5000\n\n[camera]\nmodel = VX-900\n"
                          f"port = usb\\VX900-0001\nstorage = {storage}\n")
        os.environ.update(ZIVODIZU_SERVER_CONFIG=str(config), ZIVODIZU_RUNTIME_DIR=runtime,
                          PYTHONPATH=str(package))
        target = work / "out.bin"

        def vxcam_get() -> None:
            subprocess.run([str(vxcam), "get", NAME, "-o", str(target), "--overwrite"], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, cwd=work)

        def python_get() -> None:
            script = ("import sys, zivodizu\n"
                      "with zivodizu.Client(sys.argv[2]) as c, c.open() as s:\n"
                      f"    s.download({NAME!r}, sys.argv[1])\n")
            subprocess.run([sys.executable, "-c", script, str(target), str(installation)],
                           check=True, stdin=subprocess.DEVNULL, cwd=work)

        def in_process(into: Callable[[zivodizu.Session], None]) -> Callable[[], None]:
            def run() -> None:
                with zivodizu.Client(installation) as client, client.open() as session:
                    into(session)
            return run

        def to_path(session: zivodizu.Session) -> None:
            session.download(NAME, target)

        def to_file(session: zivodizu.Session) -> None:
            with open(target, "wb") as file:
                session.download(NAME, file)

        buffer = bytearray(SIZE)

        def to_buffer(session: zivodizu.Session) -> None:
            session.download(NAME, buffer)

        cases: Dict[str, Callable[[], None]] = {
            "BM_VxcamGet": vxcam_get,
            "BM_PythonGet": python_get,
            "BM_PythonDownloadPath": in_process(to_path),
            "BM_PythonDownloadFile": in_process(to_file),
            "BM_PythonDownloadBuffer": in_process(to_buffer),
        }
        vxcam_get()  # starts the server and fills the page cache
        times: Dict[str, List[float]] = {name: [] for name in cases}
        # Interleaved, so that a busy moment of the machine falls on every case alike.
        for _ in range(runs):
            for name, case in cases.items():
                started = time.perf_counter()
                case()
                times[name].append(time.perf_counter() - started)
        # The server ends by itself once idle; its runtime folder goes only after that.
        deadline = time.monotonic() + 30
        while any(Path(runtime).iterdir()) and time.monotonic() < deadline:
            time.sleep(0.05)

    rows = []
    for name, measured in times.items():
        median = statistics.median(measured)
        rows.append([name, runs, median * 1e3, median * 1e3, "ms", SIZE / median, "", "", "", ""])
        print(f"{name:28s} {median * 1e3:8.1f} ms  {SIZE / median / 2**20:7.0f} MiB/s  "
              f"{median / statistics.median(times['BM_VxcamGet']):.2f}x vxcam get")
    if arguments.benchmark_out:
        with open(arguments.benchmark_out, "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(["name", "iterations", "real_time", "cpu_time", "time_unit",
                             "bytes_per_second", "items_per_second", "label", "error_occurred",
                             "error_message"])
            writer.writerows(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
