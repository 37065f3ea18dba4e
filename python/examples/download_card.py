"""Downloads every file of a camera into a folder, its folders mirrored, with a progress bar when
the tqdm package is there. A file that is there whole already is skipped, a partial one resumed.

    python3 download_card.py DESTINATION [--camera MODEL] [--library-dir FOLDER]
"""

from __future__ import annotations

import argparse
import os
import sys

import zivodizu

try:
    from tqdm import tqdm
except ImportError:
    tqdm = None


def local_path(destination: str, obj: zivodizu.ObjectInfo) -> str:
    """Where an object goes: its path below destination. The names come from the camera: a
    path that would lead outside destination is refused."""
    parts = obj.path.split("/")
    if any(part in ("", ".", "..") or "\\" in part or "\0" in part for part in parts):
        raise ValueError(f"the camera's path {obj.path!r} is no path below {destination}")
    return os.path.join(destination, *parts)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("destination")
    parser.add_argument("--camera", help="the camera's model or port (default: the first)")
    parser.add_argument("--library-dir", help="the library's installation folder")
    arguments = parser.parse_args()
    with zivodizu.Client(arguments.library_dir) as client, \
            client.open(arguments.camera) as camera:
        files = [obj for obj in camera.objects(recursive=True) if not obj.is_folder]
        bar = tqdm(total=sum(obj.size for obj in files), unit="B", unit_scale=True) \
            if tqdm else None
        fetched = 0
        for obj in files:
            path = local_path(arguments.destination, obj)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            # What the file holds already counts as done; a file longer than the object is
            # not a part of it, and is downloaded again.
            kept = os.path.getsize(path) if os.path.exists(path) else 0
            resume = kept <= obj.size
            shown = [kept if resume else 0]
            if bar is not None:
                bar.set_postfix_str(obj.path)
                bar.update(shown[0])

            def progress(done: int, total: int) -> None:
                bar.update(done - shown[0])
                shown[0] = done

            fetched += camera.download(obj, path, progress=progress if bar else None,
                                       resume=resume)
            if bar is None:
                print(f"{obj.path} -> {path} ({obj.size} bytes)")
        if bar is not None:
            bar.close()
        print(f"{len(files)} files of {camera.camera.model} in {arguments.destination}, "
              f"{fetched} bytes fetched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
