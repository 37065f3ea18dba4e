"""The extension module under the zivodizu package: the library's client object and sessions.

Every method runs its library call without the interpreter's lock. Results other than 0 raise
zivodizu.ZivodizuError; a closed client or session raises ValueError.
"""

from typing import Callable, Iterator, List, Optional, Union

from ._types import Camera, DeviceInfo, Event, ObjectInfo, Response, StorageInfo

_Buffer = Union[bytes, bytearray, memoryview]
_Progress = Optional[Callable[[int, int], object]]

#: The library's file name in an installation folder ("libzivodizu.so.1").
LIBRARY_FILE: str

def library_path() -> str:
    """The path the library was loaded from; '' before the first client."""

def result_name(code: int) -> str:
    """The name of a result code ("VX_ERR_COMMUNICATION", "InvalidObjectHandle"), or ''."""

def event_name(code: int) -> str:
    """PTP's name of an event code ("ObjectAdded"), or ''."""

def object_format_of_name(name: str) -> int:
    """The object format that the camera gives a file of this name (by its extension)."""

def close_all() -> None:
    """Closes every client still open: their sessions, then their use of the library."""

class Client:
    """One use of the library's client object, loaded from folder (an absolute path)."""

    def __init__(self, folder: str) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def cameras(self) -> List[Camera]: ...
    def models(self) -> List[str]: ...
    def open(self, model: str, port: str,
             on_event: Optional[Callable[[Event], object]] = None) -> Session: ...

class Session:
    """A session; handles, storage IDs and formats as the camera gives them."""

    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def device_info(self) -> DeviceInfo: ...
    def storage_ids(self) -> List[int]: ...
    def storage_info(self, storage: int) -> StorageInfo: ...
    def object_handles(self, storage: int, format: int, parent: int) -> List[int]: ...
    def object_info(self, handle: int) -> ObjectInfo:
        """The object's record, its path ''."""
    def download(self, handle: int, size: int, target: Union[str, object, _Buffer],
                 progress: _Progress, keep: int) -> None:
        """target: a path, a file object (write) or a writable buffer; keep: the bytes that
        the target holds already, after which the download continues."""
    def read(self, handle: int, offset: int, size: int) -> bytes: ...
    def upload(self, storage: int, parent: int, name: str, format: int, size: int,
               source: Union[str, object, _Buffer], progress: _Progress) -> int:
        """source: a path, a file object (readinto or read) or a buffer; returns the handle."""
    def delete(self, handle: int, format: int) -> None: ...
    def protect(self, handle: int, status: int) -> None: ...
    def capture(self, storage: int, format: int) -> None: ...
    def thumbnail(self, handle: int) -> bytes: ...
    def property_description(self, code: int) -> bytes:
        """The description as the library streams it: tagged records."""
    def set_property_value(self, code: int, value: bytes) -> None:
        """value: in the packed encoding."""
    def execute(self, opcode: int, parameters: List[int], data: Optional[_Buffer],
                receive: int) -> Response: ...
    def events(self, timeout: Optional[float] = None) -> EventIterator: ...

class EventIterator(Iterator[Event]):
    def __iter__(self) -> EventIterator: ...
    def __next__(self) -> Event: ...
