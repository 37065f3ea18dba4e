"""Cameras through the ZIVODIZU library: sessions, objects, transfers, properties and events.

    import os
    import zivodizu

    with zivodizu.Client() as client, client.open() as camera:
        for obj in camera.objects(recursive=True):
            if not obj.is_folder:
                camera.download(obj, os.path.basename(obj.name))

A ``Client`` loads the library from an installation folder: the one it is given, else the
package's own folder, else the installed SDK in /opt/Velmora/TOVLIB. The library lends one client
object to the whole process, and releasing it closes every session; the package's clients share
it, and the last one to close releases it.

Every call into the library runs without the interpreter's lock, so other threads go on
meanwhile; progress and event callables are called with it. A result other than 0 raises
``ZivodizuError``. An exception raised by a progress callable ends its transfer and comes out of
the call; one raised by an ``on_event`` callable (which runs on the session's listener thread) is
raised again from the session's next call or iteration. Ctrl-C ends a transfer or a wait for
events (KeyboardInterrupt).
"""

from __future__ import annotations

import atexit
import io
import os

from . import _zivodizu
from ._properties import PROPERTY_NAMES, decode_description, encode_value, property_code
from ._types import (Camera, DeviceInfo, Event, ObjectInfo, Property, Range, Response,
                     StorageInfo, ZivodizuError)

# The typing module is for type checkers only: importing it would make the package slow to
# import (type checkers take TYPE_CHECKING as true).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import BinaryIO, Callable, Iterator, List, Optional, Sequence, Union

    from ._types import Value

    _PathLike = Union[str, os.PathLike[str]]
    #: What download() writes to: a path, a binary file object, or a writable buffer.
    Target = Union[_PathLike, BinaryIO, bytearray, memoryview]
    #: What upload() reads from: a path, a binary file object, or a bytes-like object.
    Source = Union[_PathLike, BinaryIO, bytes, bytearray, memoryview]
    #: Called with the bytes done and the bytes in all, at each progress report of a transfer.
    Progress = Callable[[int, int], object]
    #: Bytes-like: anything with the buffer protocol.
    Buffer = Union[bytes, bytearray, memoryview]
    #: Names an object: its record, its handle, or its path from its storage's root.
    ObjectRef = Union[ObjectInfo, int, str]

__all__ = [
    "Camera", "Client", "DeviceInfo", "Event", "INSTALLED_SDK", "LIBRARY_FILE", "ObjectInfo",
    "PROPERTY_NAMES", "Property", "Range", "Response", "Session", "StorageInfo",
    "ZivodizuError", "find_library_dir",
]

#: The library's file name in an installation folder.
LIBRARY_FILE: str = _zivodizu.LIBRARY_FILE
#: Where the SDK installs the library.
INSTALLED_SDK = "/opt/Velmora/TOVLIB"

# GetObjectHandles' parent for a storage's root, and its storage for every storage.
_ROOT = 0xFFFFFFFF
# ObjectCompressedSize of an object of 4 GiB or more, which no transfer carries.
_TOO_LARGE = 0xFFFFFFFF
# How many folders up an object's path is followed.
_MAX_DEPTH = 64


def find_library_dir(library_dir: Optional[_PathLike] = None) -> str:
    """The installation folder that a Client loads the library from.

    ``library_dir`` when given; else the package's own folder, else INSTALLED_SDK, the first that
    holds LIBRARY_FILE. Links are kept as they are: the library finds its settings file, lmCamDat
    and the camera servers beside the path it is loaded by. Raises FileNotFoundError when no
    folder holds the library.
    """
    if library_dir is not None:
        return os.path.abspath(os.fspath(library_dir))
    candidates = [os.path.dirname(os.path.abspath(__file__)), INSTALLED_SDK]
    for folder in candidates:
        if os.path.exists(os.path.join(folder, LIBRARY_FILE)):
            return folder
    raise FileNotFoundError(
        f"no {LIBRARY_FILE} in {' or '.join(candidates)}; give the folder as library_dir")


class Client:
    """The library's client object, shared with the process's other clients.

    A context manager: leaving it closes the client, which closes its sessions. A client that is
    garbage-collected or still open at the interpreter's exit is closed then.
    """

    def __init__(self, library_dir: Optional[_PathLike] = None) -> None:
        """Loads the library (see find_library_dir) and initialises its client object.

        Raises OSError when the library cannot be loaded, ValueError when this process loaded
        it from another folder already, and ZivodizuError when it cannot be initialised (10: its
        model-data library lmCamDat is missing).
        """
        self._client = _zivodizu.Client(find_library_dir(library_dir))

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes every session opened through this client, then the client. Repeatable."""
        self._client.close()

    @property
    def closed(self) -> bool:
        return bool(self._client.closed)

    @property
    def library_path(self) -> str:
        """The path the library was loaded from."""
        return str(_zivodizu.library_path())

    def cameras(self) -> List[Camera]:
        """The cameras that the camera server offers (the library starts it when none runs)."""
        return list(self._client.cameras())

    def models(self) -> List[str]:
        """The camera models whose properties the model-data library knows."""
        return list(self._client.models())

    def open(self, camera: Union[None, Camera, int, str] = None,
             on_event: Optional[Callable[[Event], object]] = None) -> "Session":
        """Opens a session on a camera and returns it (a context manager).

        ``camera``: a Camera record, its index in ``cameras()``, its model or its port; None
        for the first camera. ``on_event`` is called with every Event of the session, on the
        session's listener thread; an int it returns answers the event (0 otherwise). Raises
        LookupError when there is no such camera.
        """
        chosen = self._find(camera)
        return Session(self, self._client.open(chosen.model, chosen.port, on_event), chosen)

    def _find(self, camera: Union[None, Camera, int, str]) -> Camera:
        cameras = self.cameras()
        for candidate in cameras:
            if (camera is None or candidate == camera
                    or (isinstance(camera, int) and candidate.index == camera)
                    or (isinstance(camera, str) and camera in (candidate.model, candidate.port))
                    or (isinstance(camera, Camera)
                        and (candidate.model, candidate.port) == (camera.model, camera.port))):
                return candidate
        if camera is None:
            raise LookupError("the camera server offers no camera")
        raise LookupError(f"no camera {camera!r} among {[c.model for c in cameras]}")


class Session:
    """A session on one camera, made by Client.open; a context manager that closes it.

    Objects are named by their ObjectInfo, their handle or their path ("DCIM/IMG0001.JPG").
    """

    def __init__(self, client: Client, session: _zivodizu.Session, camera: Camera) -> None:
        self._client = client
        self._session = session
        self.camera = camera
        """The camera the session is open on."""

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the session, once the calls in flight on other threads have ended; an
        iteration of its events ends. Raises what an on_event callable raised and no call has
        raised yet. Repeatable."""
        self._session.close()

    @property
    def closed(self) -> bool:
        return bool(self._session.closed)

    # --- The camera and its storages ---

    def device_info(self) -> DeviceInfo:
        """The camera's device information."""
        return self._session.device_info()

    def storages(self) -> List[StorageInfo]:
        """The camera's storages."""
        return [self._session.storage_info(storage) for storage in self._session.storage_ids()]

    # --- Objects ---

    def objects(self, storage: Union[None, StorageInfo, int] = None,
                folder: Optional[ObjectRef] = None, recursive: bool = False) -> List[ObjectInfo]:
        """The objects in a folder (None: the root of every storage, or of the storage given),
        with their paths; with ``recursive``, everything beneath it too, each folder before its
        contents."""
        if folder is not None:
            parent = self.object(folder)
            if not parent.is_folder:
                raise NotADirectoryError(f"{parent.path} is no folder")
            return self._list(parent.storage, parent.handle, parent.path + "/", recursive)
        storages = ([storage.id if isinstance(storage, StorageInfo) else storage]
                    if storage is not None else self._session.storage_ids())
        found: List[ObjectInfo] = []
        for storage_id in storages:
            found += self._list(storage_id, _ROOT, "", recursive)
        return found

    def _list(self, storage: int, parent: int, path: str, recursive: bool) -> List[ObjectInfo]:
        found: List[ObjectInfo] = []
        for handle in self._session.object_handles(storage, 0, parent):
            info = self._session.object_info(handle)
            info = _with_path(info, path + info.name)
            found.append(info)
            if recursive and info.is_folder:
                found += self._list(storage, handle, info.path + "/", True)
        return found

    def object(self, ref: ObjectRef) -> ObjectInfo:
        """An object's information with its path, by its handle or its path; a record is read
        again. Raises FileNotFoundError for a path that names no object, ZivodizuError (0x2009)
        for an unknown handle."""
        if isinstance(ref, ObjectInfo):
            ref = ref.handle
        if isinstance(ref, int):
            info = self._session.object_info(ref)
            path, parent = info.name, info.parent
            for _ in range(_MAX_DEPTH):
                if parent == 0:
                    break
                folder = self._session.object_info(parent)
                path, parent = folder.name + "/" + path, folder.parent
            return _with_path(info, path)
        parts = [part for part in ref.split("/") if part]
        for storage in self._session.storage_ids() if parts else []:
            parent, path, found = _ROOT, "", None
            for depth, part in enumerate(parts):
                last = depth == len(parts) - 1
                found = next((child for child in self._list(storage, parent, path, False)
                              if child.name == part and (last or child.is_folder)), None)
                if found is None:
                    break
                parent, path = found.handle, found.path + "/"
            if found is not None:
                return found
        raise FileNotFoundError(f"no object {ref!r} on {self.camera.model}")

    def _info(self, ref: ObjectRef) -> ObjectInfo:
        return ref if isinstance(ref, ObjectInfo) else self.object(ref)

    def _handle(self, ref: ObjectRef) -> int:
        if isinstance(ref, ObjectInfo):
            return ref.handle
        return ref if isinstance(ref, int) else self.object(ref).handle

    # --- Transfers ---

    def download(self, obj: ObjectRef, target: Target, progress: Optional[Progress] = None,
                 resume: bool = False) -> int:
        """Downloads an object into a file (by its path, or an open binary file from its current
        position) or a writable buffer (from its start), and returns the bytes fetched.

        ``progress(done, total)`` is called at each progress report, done rising to total. With
        ``resume``, a file's present contents (a path's file, if it exists, or all that a file
        object holds) are kept as the object's first bytes and only the rest is fetched.
        """
        info = self._info(obj)
        if info.is_folder:
            raise IsADirectoryError(f"{info.path or info.name} is a folder")
        if info.size == _TOO_LARGE:
            raise ValueError(f"{info.name} is 4 GiB or larger, which no transfer carries")
        keep = 0
        if isinstance(target, (str, os.PathLike)):
            target = os.fspath(target)
            if resume and os.path.exists(target):
                keep = os.path.getsize(target)
        elif hasattr(target, "write"):
            if resume:
                keep = target.seek(0, io.SEEK_END)
        elif resume:
            raise ValueError("a download into a buffer cannot resume")
        self._session.download(info.handle, info.size, target, progress, keep)
        return info.size - keep

    def read(self, obj: ObjectRef, offset: int = 0, size: Optional[int] = None) -> bytes:
        """The bytes of an object from offset: size of them (None: up to its end), fewer at its
        end."""
        info = self._info(obj)
        if not 0 <= offset <= info.size:
            raise ValueError(f"offset {offset} is outside {info.name} ({info.size} bytes)")
        available = info.size - offset
        return self._session.read(info.handle, offset,
                                  available if size is None else min(size, available))

    def upload(self, source: Source, folder: Optional[ObjectRef] = None,
               name: Optional[str] = None, progress: Optional[Progress] = None) -> ObjectInfo:
        """Uploads a file (by its path, or an open binary file from its current position to its
        end) or a bytes-like object into a folder (None: the root of the camera's first writable
        storage) and returns the new object. ``name``: the object's name, by default the file's.
        """
        if isinstance(source, (str, os.PathLike)):
            source = os.fspath(source)
            size = os.path.getsize(source)
            name = name or os.path.basename(source)
        elif hasattr(source, "readinto") or hasattr(source, "read"):
            start = source.tell()
            size = source.seek(0, io.SEEK_END) - start
            source.seek(start)
            file_name = getattr(source, "name", None)
            name = name or (os.path.basename(file_name) if isinstance(file_name, str) else None)
        else:
            size = memoryview(source).nbytes
        if not name:
            raise ValueError("an upload from memory needs a name")
        if size >= _TOO_LARGE:
            raise ValueError(f"{name} is 4 GiB or larger, which no transfer carries")
        storage, parent = 0, 0
        if folder is not None:
            target = self._info(folder)
            if not target.is_folder:
                raise NotADirectoryError(f"{target.path or target.name} is no folder")
            storage, parent = target.storage, target.handle
        handle = self._session.upload(storage, parent, name, _zivodizu.object_format_of_name(name),
                                      size, source, progress)
        return self.object(handle)

    def thumbnail(self, obj: ObjectRef) -> bytes:
        """An object's thumbnail (ZivodizuError 0x2010 when it has none)."""
        return self._session.thumbnail(self._handle(obj))

    # --- Changes ---

    def delete(self, obj: ObjectRef) -> None:
        """Deletes an object (a folder with its contents)."""
        self._session.delete(self._handle(obj), 0)

    def protect(self, obj: ObjectRef, protected: bool = True) -> None:
        """Makes an object read-only on the camera, or writable again."""
        self._session.protect(self._handle(obj), 1 if protected else 0)

    def capture(self, storage: Union[None, StorageInfo, int] = None, format: int = 0) -> None:
        """Takes a picture into a storage (None: the first writable one). The camera announces
        the new object with an ObjectAdded event, then CaptureComplete."""
        storage_id = storage.id if isinstance(storage, StorageInfo) else storage or 0
        self._session.capture(storage_id, format)

    # --- Device properties ---

    def properties(self) -> List[Property]:
        """Every device property of the camera, with its value and form."""
        return [self.get_property(code) for code in self.device_info().properties]

    def get_property(self, code_or_name: Union[int, str]) -> Property:
        """A device property by its code or its name ("BatteryLevel")."""
        code = property_code(code_or_name)
        return decode_description(self._session.property_description(code), code)

    def set_property(self, code_or_name: Union[int, str], value: Value) -> None:
        """Sets a device property: an int, a sequence of ints for an array type, a str for a
        string. The camera refuses a value outside the property's form with ZivodizuError
        0x201C, a read-only property with 0x200F."""
        prop = self.get_property(code_or_name)
        self._session.set_property_value(prop.code, encode_value(prop.type, value))

    # --- Events and any operation ---

    def events(self, timeout: Optional[float] = None) -> Iterator[Event]:
        """The session's events, as they arrive: the iteration ends once no event has come for
        timeout seconds (None: it waits until the session closes). Events are kept from the
        session's start; with an on_event callable, from the first call of events() on."""
        return self._session.events(timeout)

    def execute(self, opcode: int, params: Sequence[int] = (), data: Optional[Buffer] = None,
                receive: int = 0) -> Response:
        """Runs any operation: up to five parameters, and either data to send (bytes-like) or
        the most data bytes to receive. A response other than OK raises ZivodizuError."""
        return self._session.execute(opcode, list(params), data, receive)


def _with_path(info: ObjectInfo, path: str) -> ObjectInfo:
    return info._replace(path=path)


# Sessions end before the interpreter does: their listener threads call into it.
atexit.register(_zivodizu.close_all)
