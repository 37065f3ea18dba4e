"""The records that the package hands out, and its exception.

The extension module builds these records from what the library returns; they are immutable
named tuples that stay valid after their session has closed (``_replace`` makes a changed copy).
Their fields and types are in _types.pyi beside this file.
"""

from __future__ import annotations

import collections

#: The object format of a folder.
FORMAT_ASSOCIATION = 0x3001


class ZivodizuError(Exception):
    """A call into the library answered with a result other than 0.

    ``code`` is the result (a PTP response code such as 0x2009 when the camera refused, or one of
    the library's own codes such as 2 for a failed communication), ``name`` its name ("" when it
    has none) and ``message`` what failed, in words.
    """

    def __init__(self, code: int, name: str, message: str) -> None:
        super().__init__(code, name, message)
        self.code = code
        self.name = name
        self.message = message

    def __str__(self) -> str:
        width = 8 if self.code > 0xFFFF else 4
        name = f" {self.name}" if self.name else ""
        return f"{self.message} (result 0x{self.code:0{width}X}{name})"


class Camera(collections.namedtuple("Camera", "index model port kind parameter")):
    """A camera that the camera server offers, as ``Client.cameras()`` lists it: its place in
    the list, its model, the port it is attached to, the port's kind and parameter (1: its
    sessions may always abort transfers)."""

    __slots__ = ()


class DeviceInfo(collections.namedtuple(
        "DeviceInfo", "manufacturer model device_version serial_number standard_version "
        "vendor_extension_id vendor_extension_version vendor_extension_desc functional_mode "
        "operations events properties capture_formats image_formats")):
    """The camera's device information (PTP's DeviceInfo dataset): its texts, the PTP version
    times 100, and the codes it supports as tuples (operations, events, device properties, the
    formats a capture makes and those the camera holds)."""

    __slots__ = ()


class StorageInfo(collections.namedtuple(
        "StorageInfo", "id storage_type filesystem_type read_only capacity free free_images "
        "description label")):
    """One storage of the camera (PTP's StorageInfo dataset) with its ID; capacity and free
    space in bytes, free_images 0xFFFFFFFF when the camera does not count them."""

    __slots__ = ()


class ObjectInfo(collections.namedtuple(
        "ObjectInfo", "handle storage name format size parent protected captured modified "
        "thumb_format thumb_size association_type path", defaults=("",))):
    """One object (a file or a folder) of a storage: its handle, storage ID, file name, object
    format (0x3001 for a folder), size in bytes (0xFFFFFFFF from 4 GiB up), the handle of its
    folder (0 in the storage's root), whether it is read-only, its capture and modification
    dates (UTC datetimes, None when unknown), its thumbnail's format (0: none) and size, and its
    path from the storage's root with "/" between folders ("" when not known)."""

    __slots__ = ()

    @property
    def is_folder(self) -> bool:
        """True for a folder (an association)."""
        return bool(self.format == FORMAT_ASSOCIATION)


class Range(collections.namedtuple("Range", "minimum maximum step")):
    """The form of a property whose values lie between two bounds; a step of 0 allows every
    value between them."""

    __slots__ = ()


class Property(collections.namedtuple(
        "Property", "code name type settable value default form")):
    """A device property's description: its code, its name ("" when it has none), its PTP data
    type (0x0006 UINT32, 0x4004 an array of UINT16, 0xFFFF a string), whether it can be set,
    its current value and factory default (an int, a tuple of ints, or a str), and its form:
    None (any value of the type), a Range, or the tuple of the values allowed."""

    __slots__ = ()


class Event(collections.namedtuple("Event", "code name parameters data")):
    """An event that the camera sent on a session's event line: its code, its name ("" when it
    has none), its data as 32-bit parameters (when it is 1 to 3 of them) and the data as it
    came."""

    __slots__ = ()


class Response(collections.namedtuple("Response", "code parameters data")):
    """What ``Session.execute`` received: the PTP response code (0x2001 for OK), the five
    response parameters and the data."""

    __slots__ = ()
