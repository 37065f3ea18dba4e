"""The package's records with their field types (the module itself builds them as named
tuples, without the cost of importing typing)."""

import datetime
from typing import NamedTuple, Optional, Tuple, Union

#: A device property's value: a number, a tuple of numbers (an array type) or a text.
Value = Union[int, Tuple[int, ...], str]

FORMAT_ASSOCIATION: int

class ZivodizuError(Exception):
    code: int
    name: str
    message: str
    def __init__(self, code: int, name: str, message: str) -> None: ...

class Camera(NamedTuple):
    index: int
    model: str
    port: str
    kind: int
    parameter: int

class DeviceInfo(NamedTuple):
    manufacturer: str
    model: str
    device_version: str
    serial_number: str
    standard_version: int
    vendor_extension_id: int
    vendor_extension_version: int
    vendor_extension_desc: str
    functional_mode: int
    operations: Tuple[int, ...]
    events: Tuple[int, ...]
    properties: Tuple[int, ...]
    capture_formats: Tuple[int, ...]
    image_formats: Tuple[int, ...]

class StorageInfo(NamedTuple):
    id: int
    storage_type: int
    filesystem_type: int
    read_only: bool
    capacity: int
    free: int
    free_images: int
    description: str
    label: str

class ObjectInfo(NamedTuple):
    handle: int
    storage: int
    name: str
    format: int
    size: int
    parent: int
    protected: bool
    captured: Optional[datetime.datetime]
    modified: Optional[datetime.datetime]
    thumb_format: int
    thumb_size: int
    association_type: int
    path: str = ""
    @property
    def is_folder(self) -> bool: ...

class Range(NamedTuple):
    minimum: Value
    maximum: Value
    step: Value

class Property(NamedTuple):
    code: int
    name: str
    type: int
    settable: bool
    value: Value
    default: Value
    form: Union[None, Range, Tuple[Value, ...]]

class Event(NamedTuple):
    code: int
    name: str
    parameters: Tuple[int, ...]
    data: bytes

class Response(NamedTuple):
    code: int
    parameters: Tuple[int, int, int, int, int]
    data: bytes
