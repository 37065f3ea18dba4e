"""Device properties: their names, the descriptions the library streams, and values to set.

A description arrives as tagged records: a 12-byte header (tag, element count, element size)
and the elements. A value to set goes to the library in the packed encoding: a scalar's
little-endian bytes, an array's 32-bit count and elements, a string's length byte, its text and
a NUL.
"""

from __future__ import annotations

import struct
from collections.abc import Sequence

from . import _zivodizu
from ._types import Property, Range, ZivodizuError

# The typing module is for type checkers only: importing it would make the package slow to
# import (type checkers take TYPE_CHECKING as true).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Dict, List, Tuple, Union

    from ._types import Value

#: PTP's device property names, and those of the camera's own session properties.
PROPERTY_NAMES: Dict[int, str] = {
    0x5001: "BatteryLevel",
    0x5002: "FunctionalMode",
    0x5003: "ImageSize",
    0x5004: "CompressionSetting",
    0x5005: "WhiteBalance",
    0x5006: "RGBGain",
    0x5007: "FNumber",
    0x5008: "FocalLength",
    0x5009: "FocusDistance",
    0x500A: "FocusMode",
    0x500B: "ExposureMeteringMode",
    0x500C: "FlashMode",
    0x500D: "ExposureTime",
    0x500E: "ExposureProgramMode",
    0x500F: "ExposureIndex",
    0x5010: "ExposureBiasCompensation",
    0x5011: "DateTime",
    0x5012: "CaptureDelay",
    0x5013: "StillCaptureMode",
    0x5014: "Contrast",
    0x5015: "Sharpness",
    0x5016: "DigitalZoom",
    0x5017: "EffectMode",
    0x5018: "BurstNumber",
    0x5019: "BurstInterval",
    0x501A: "TimelapseNumber",
    0x501B: "TimelapseInterval",
    0x501C: "FocusMeteringMode",
    0x501D: "UploadURL",
    0x501E: "Artist",
    0x501F: "CopyrightInfo",
    0xD02E: "MaxIncomingDataSize",
    0xD02F: "MaxOutgoingDataSize",
    0xD030: "VersionAndFlags",
}

_CODES_BY_NAME = {name.lower(): code for code, name in PROPERTY_NAMES.items()}

TYPE_STRING = 0xFFFF
_ARRAY = 0x4000
# Element size of the scalar types 0x0001 (INT8) to 0x000A (UINT128); the odd ones are signed.
_ELEMENT_SIZES = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 8, 8: 8, 9: 16, 10: 16}
_STRING_AREA = 260
# The longest text a string property takes.
_MAX_TEXT = 254

_TAG_CODE = 0x10140000
_TAG_TYPE = 0x10140001
_TAG_GET_SET = 0x10140002
_TAG_DEFAULT = 0x10140003
_TAG_CURRENT = 0x10140004
_TAG_FORM = 0x10140005
_TAG_MIN = 0x10140006
_TAG_MAX = 0x10140007
_TAG_STEP = 0x10140008
_TAG_ENUM_VALUE = 0x10140107

_FORM_RANGE = 1
_FORM_ENUMERATION = 2


def property_code(code_or_name: Union[int, str]) -> int:
    """The code of a property given by its code or its name (any case)."""
    if isinstance(code_or_name, int):
        if not 0 <= code_or_name <= 0xFFFF:
            raise ValueError(f"a property code has 16 bits, not 0x{code_or_name:X}")
        return code_or_name
    code = _CODES_BY_NAME.get(code_or_name.lower())
    if code is None:
        raise KeyError(f"no property named {code_or_name!r}")
    return code


def property_name(code: int) -> str:
    """PTP's name of a property code, "" when it has none."""
    return PROPERTY_NAMES.get(code, "")


def _is_array(type_: int) -> bool:
    return _ARRAY < type_ <= _ARRAY + 10


def _element(type_: int) -> Tuple[int, bool]:
    """The element size and signedness of a number type (an array's: its elements')."""
    size = _ELEMENT_SIZES.get(type_ - _ARRAY if _is_array(type_) else type_)
    if size is None:
        raise ValueError(f"unknown data type 0x{type_:04X}")
    return size, type_ % 2 == 1


def _malformed(code: int, why: str) -> ZivodizuError:
    return ZivodizuError(2, _zivodizu.result_name(2),
                         f"the camera sent a malformed description of property 0x{code:04X}: {why}")


def decode_description(data: bytes, code: int) -> Property:
    """The Property that a description's tagged records describe.

    Raises ZivodizuError (2) for records that run past the data, lack a field or do not fit
    the property's data type.
    """
    records: List[Tuple[int, int, int, bytes]] = []
    offset = 0
    while offset < len(data):
        if len(data) - offset < 12:
            raise _malformed(code, "a record is cut short")
        tag, count, size = struct.unpack_from("<III", data, offset)
        offset += 12
        if count * size > len(data) - offset:
            raise _malformed(code, f"record 0x{tag:08X} runs past the end")
        records.append((tag, count, size, data[offset:offset + count * size]))
        offset += count * size

    def number(record: Tuple[int, int, int, bytes], width: int) -> int:
        tag, count, size, payload = record
        if count != 1 or size != width:
            raise _malformed(code, f"record 0x{tag:08X} is not a {8 * width}-bit number")
        return int.from_bytes(payload, "little")

    if len(records) < 6 or [r[0] for r in records[:6]] != [
            _TAG_CODE, _TAG_TYPE, _TAG_GET_SET, _TAG_DEFAULT, _TAG_CURRENT, _TAG_FORM]:
        raise _malformed(code, "its six fixed records are not there in order")
    type_ = number(records[1], 2)
    if type_ != TYPE_STRING:
        try:
            _element(type_)
        except ValueError as error:
            raise _malformed(code, str(error)) from None

    def value(record: Tuple[int, int, int, bytes]) -> Value:
        tag, count, size, payload = record
        if type_ == TYPE_STRING:
            if count != 1 or size != _STRING_AREA or b"\0" not in payload:
                raise _malformed(code, f"record 0x{tag:08X} holds no text")
            return payload[:payload.index(b"\0")].decode("utf-8", "replace")
        width, signed = _element(type_)
        if size != width or (not _is_array(type_) and count != 1):
            raise _malformed(code, f"record 0x{tag:08X} does not hold a value of its type")
        elements = tuple(int.from_bytes(payload[i:i + width], "little", signed=signed)
                         for i in range(0, len(payload), width))
        return elements if _is_array(type_) else elements[0]

    form_flag = number(records[5], 1)
    form: Union[None, Range, Tuple[Value, ...]] = None
    rest = records[6:]
    if form_flag == _FORM_RANGE:
        if [r[0] for r in rest] != [_TAG_MIN, _TAG_MAX, _TAG_STEP]:
            raise _malformed(code, "its range is not three records")
        form = Range(value(rest[0]), value(rest[1]), value(rest[2]))
    elif form_flag == _FORM_ENUMERATION:
        values = rest[1:]
        if not rest or number(rest[0], 2) != len(values) or any(
                r[0] != _TAG_ENUM_VALUE for r in values):
            raise _malformed(code, "its enumeration does not hold its count of values")
        form = tuple(value(r) for r in values)
    return Property(code=number(records[0], 2), name=property_name(code), type=type_,
                    settable=number(records[2], 1) != 0, value=value(records[4]),
                    default=value(records[3]), form=form)


def encode_value(type_: int, value: Value) -> bytes:
    """A value of the data type in the packed encoding.

    Raises TypeError for a value of another kind (a text for a number, ...) and ValueError for
    one that the type cannot hold; whether the camera takes it is the camera's to say.
    """
    if type_ == TYPE_STRING:
        if not isinstance(value, str):
            raise TypeError(f"a string property takes a str, not {type(value).__name__}")
        text = value.encode("utf-8")
        if len(text) > _MAX_TEXT or b"\0" in text:
            raise ValueError(f"a string property holds at most {_MAX_TEXT} bytes and no NUL")
        return bytes([len(text)]) + text + b"\0"
    width, signed = _element(type_)

    def element(number: object) -> bytes:
        if not isinstance(number, int) or isinstance(number, bool):
            raise TypeError(f"a number property takes an int, not {type(number).__name__}")
        try:
            return number.to_bytes(width, "little", signed=signed)
        except OverflowError:
            raise ValueError(f"{number} does not fit data type 0x{type_:04X}") from None

    if _is_array(type_):
        if isinstance(value, (str, bytes)) or not isinstance(value, Sequence):
            raise TypeError("an array property takes a sequence of ints")
        return struct.pack("<I", len(value)) + b"".join(element(n) for n in value)
    return element(value)

