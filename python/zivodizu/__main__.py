"""python3 -m zivodizu: the cameras and camera models that the library sees."""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from . import Client, ZivodizuError


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m zivodizu",
                                     description="The cameras that the library sees.")
    parser.add_argument("--library-dir", help="the installation folder of the library "
                        "(default: the package's own folder, then the installed SDK)")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list", help="the cameras: number, model, port and port kind")
    commands.add_parser("models", help="the camera models that the model-data library knows")
    arguments = parser.parse_args(argv)
    try:
        with Client(arguments.library_dir) as client:
            if arguments.command == "list":
                for camera in client.cameras():
                    print(f"{camera.index}\t{camera.model}\t{camera.port}\t{camera.kind}")
            else:
                for model in client.models():
                    print(model)
    except (OSError, ValueError, ZivodizuError) as error:
        print(f"zivodizu: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
