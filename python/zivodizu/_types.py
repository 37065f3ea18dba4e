"""The records that the package hands out, and its exception.

The extension module builds these records from what the library returns; they are plain,
immutable values that stay valid after their session has closed.
"""

from __future__ import annotations

import dataclasses
import datetime
from typing import Optional, Tuple, Union

#: A device property's value: a number, a tuple of numbers (an array type) or a text.
Value = Union[int, Tuple[int, ...], str]

#: The object format of a folder.
FORMAT_ASSOCIATION = 0x3001


class ZivodizuError(Exception):
    """A call into the library answered with a result other than 0.

    ``code`` is the result (a PTP response code such as 0x2009 when the camera refused, or one of
    the library's own codes such as 2 for a failed communication), ``name`` its name and
    ``message`` what failed, in words.
    """

    def __init__(self, code: int, name: str, message: str) -> None:
        super().__init__(code, name, message)
        self.code = code
        self.name = name
        self.message = message

    def __str__(self) -> str:
        width = 8 if self.code > 0xFFFF else 4
        return f"{self.message} (result 0x{self.code:0{width}X} {self.name})"


@dataclasses.dataclass(frozen=True)
class Camera:
    """A camera that the camera server offers, as ``Client.cameras()`` lists it."""

    index: int  #: its place in the list
    model: str  #: the model name
    port: str  #: the port the camera is attached to
    kind: int  #: the kind of the port
    parameter: int  #: the port's parameter (1: its sessions may always abort transfers)


@dataclasses.dataclass(frozen=True)
class DeviceInfo:
    """The camera's device information (PTP's DeviceInfo dataset)."""

    manufacturer: str
    model: str
    device_version: str
    serial_number: str
    standard_version: int  #: the PTP version times 100
    vendor_extension_id: int
    vendor_extension_version: int
    vendor_extension_desc: str
    functional_mode: int
    operations: Tuple[int, ...]  #: the operation codes the camera supports
    events: Tuple[int, ...]  #: the event codes it sends
    properties: Tuple[int, ...]  #: its device property codes
    capture_formats: Tuple[int, ...]
    image_formats: Tuple[int, ...]


@dataclasses.dataclass(frozen=True)
class StorageInfo:
    """One storage of the camera (PTP's StorageInfo dataset) with its ID."""

    id: int
    storage_type: int
    filesystem_type: int
    read_only: bool
    capacity: int  #: bytes
    free: int  #: bytes free
    free_images: int  #: 0xFFFFFFFF when the camera does not count them
    description: str
    label: str


@dataclasses.dataclass(frozen=True)
class ObjectInfo:
    """One object (a file or a folder) of a storage, with its handle and its path."""

    handle: int
    storage: int  #: the storage ID
    name: str  #: the file name
    format: int  #: the object format (0x3001 for a folder)
    size: int  #: bytes; 0xFFFFFFFF for an object of 4 GiB or more
    parent: int  #: the handle of its folder, 0 in the storage's root
    protected: bool  #: read-only on the camera
    captured: Optional[datetime.datetime]  #: the capture date (UTC), None when unknown
    modified: Optional[datetime.datetime]  #: the modification date (UTC), None when unknown
    thumb_format: int  #: 0 when the object has no thumbnail
    thumb_size: int
    association_type: int
    path: str = ""  #: from the storage's root, folders separated by "/"; "" when not known

    @property
    def is_folder(self) -> bool:
        """True for a folder (an association)."""
        return self.format == FORMAT_ASSOCIATION


@dataclasses.dataclass(frozen=True)
class Range:
    """The form of a property whose values lie between two bounds."""

    minimum: Value
    maximum: Value
    step: Value  #: 0 allows every value between the bounds


@dataclasses.dataclass(frozen=True)
class Property:
    """A device property's description: its type, its values and its form."""

    code: int
    name: str  #: "" for a code without a known name
    type: int  #: the PTP data type (0x0006 UINT32, 0x4004 an array of UINT16, 0xFFFF a string)
    settable: bool
    value: Value  #: the current value
    default: Value  #: the factory default
    #: None (any value of the type), a Range, or the tuple of the values allowed.
    form: Union[None, Range, Tuple[Value, ...]]


@dataclasses.dataclass(frozen=True)
class Event:
    """An event that the camera sent on a session's event line."""

    code: int
    name: str  #: "" for a code without a known name
    parameters: Tuple[int, ...]  #: the data as 32-bit parameters, when it is 1 to 3 of them
    data: bytes  #: the event's data as it came


@dataclasses.dataclass(frozen=True)
class Response:
    """What ``Session.execute`` received: the PTP response and its data."""

    code: int  #: the PTP response code (0x2001 for OK)
    parameters: Tuple[int, int, int, int, int]
    data: bytes
