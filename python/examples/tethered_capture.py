"""Tethered capture: takes a picture every few seconds, downloads each one as the camera announces
it, and removes it from the camera (unless --keep). Ends after --count pictures, or on Ctrl-C.

    python3 tethered_capture.py DESTINATION [--count N] [--interval SECONDS] [--keep]
                                [--camera MODEL] [--library-dir FOLDER]
"""

from __future__ import annotations

import argparse
import os
import sys
import time

import zivodizu

# How long a capture may take before the camera announces its picture.
CAPTURE_WAIT_S = 10


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("destination")
    parser.add_argument("--count", type=int, default=0, help="pictures to take (0: until Ctrl-C)")
    parser.add_argument("--interval", type=float, default=5.0, help="seconds between pictures")
    parser.add_argument("--keep", action="store_true", help="leave the pictures on the camera")
    parser.add_argument("--camera", help="the camera's model or port (default: the first)")
    parser.add_argument("--library-dir", help="the library's installation folder")
    arguments = parser.parse_args()
    os.makedirs(arguments.destination, exist_ok=True)
    taken = 0
    try:
        with zivodizu.Client(arguments.library_dir) as client, \
                client.open(arguments.camera) as camera:
            while arguments.count == 0 or taken < arguments.count:
                camera.capture()
                picture = None
                for event in camera.events(timeout=CAPTURE_WAIT_S):
                    if event.name == "ObjectAdded" and event.parameters:
                        picture = camera.object(event.parameters[0])
                    if event.name == "CaptureComplete":
                        break
                if picture is None:
                    print(f"the camera announced no picture within {CAPTURE_WAIT_S} s",
                          file=sys.stderr)
                    return 1
                # The name comes from the camera: only its last part is used, if it is a name.
                name = os.path.basename(picture.name)
                if name in ("", ".", ".."):
                    print(f"the camera's name {picture.name!r} is no file name", file=sys.stderr)
                    return 1
                path = os.path.join(arguments.destination, name)
                camera.download(picture, path)
                if not arguments.keep:
                    camera.delete(picture)
                taken += 1
                print(f"{taken}: {picture.name} -> {path} ({picture.size} bytes)", flush=True)
                if arguments.count == 0 or taken < arguments.count:
                    time.sleep(arguments.interval)
    except KeyboardInterrupt:
        print(f"stopped after {taken} pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
