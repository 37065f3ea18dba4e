"""Device properties read and set through the camera, and the records they are decoded from."""

from __future__ import annotations

import struct
from typing import Tuple

import pytest

import zivodizu
from conftest import CameraServer
from zivodizu import _properties


def test_properties_are_read_with_their_values_and_forms(session: zivodizu.Session) -> None:
    by_code = {p.code: p for p in session.properties()}
    assert set(by_code) == {0x5001, 0x500E, 0x501E, 0xD02E, 0xD02F, 0xD030}
    assert by_code[0x5001] == zivodizu.Property(
        code=0x5001, name="BatteryLevel", type=0x0004, settable=True, value=3, default=3,
        form=zivodizu.Range(0, 10, 1))
    assert by_code[0x500E].form == (1, 2, 3, 4)
    assert (by_code[0x501E].type, by_code[0x501E].value, by_code[0x501E].form) == (
        0xFFFF, "Nobody", None)
    assert not by_code[0xD02E].settable and by_code[0xD02E].value == 1 << 20
    assert session.get_property("batterylevel") == by_code[0x5001]


def test_a_value_set_is_read_back_and_announced(camera: CameraServer,
                                                session: zivodizu.Session) -> None:
    session.set_property("BatteryLevel", 7)
    session.set_property(0x501E, "Ada")
    assert session.get_property(0x5001).value == 7
    assert session.get_property(0x501E).value == "Ada"
    # The string goes in the packed encoding: its length, its text and a NUL.
    assert camera.requests(0x1016)[-1][6:] == ["data=5", "0341646100"]
    changed = [e for e in session.events(timeout=2) if e.code == 0x4006]
    assert [e.parameters for e in changed[:2]] == [(0x5001,), (0x501E,)]


@pytest.mark.parametrize("code, value, result", [
    (0x5001, 11, (0x201C, "InvalidDevicePropValue")),  # beyond the range
    (0x500E, 5, (0x201C, "InvalidDevicePropValue")),  # not one of the enumeration
    (0xD02E, 5, (0x200F, "AccessDenied")),  # read-only
])
def test_the_camera_refuses_values_outside_the_form(session: zivodizu.Session, code: int,
                                                    value: int, result: Tuple[int, str]) -> None:
    before = session.get_property(code).value
    with pytest.raises(zivodizu.ZivodizuError) as refused:
        session.set_property(code, value)
    assert (refused.value.code, refused.value.name) == result
    assert f"property 0x{code:04X}" in refused.value.message
    assert session.get_property(code).value == before


@pytest.mark.parametrize("code, value, error", [
    (0x5001, "7", TypeError),  # a text for a number
    (0x5001, 70000, ValueError),  # beyond 16 bits
    (0x501E, 7, TypeError),  # a number for a text
    (0x501E, "x" * 255, ValueError),  # longer than a string property holds
    ("NoSuchProperty", 1, KeyError),
])
def test_values_the_type_cannot_hold_are_refused_before_sending(
        camera: CameraServer, session: zivodizu.Session, code: object, value: object,
        error: type) -> None:
    with pytest.raises(error):
        session.set_property(code, value)  # type: ignore[arg-type]
    assert camera.requests(0x1016) == []


def _record(tag: int, element_size: int, payload: bytes) -> bytes:
    count = len(payload) // element_size if element_size else 0
    return struct.pack("<III", 0x10140000 | tag, count, element_size) + payload


def _description(type_: int, default: bytes, current: bytes, size: int,
                 form: bytes = b"\0", rest: bytes = b"") -> bytes:
    return (_record(0, 2, struct.pack("<H", 0xD032)) + _record(1, 2, struct.pack("<H", type_))
            + _record(2, 1, b"\1") + _record(3, size, default) + _record(4, size, current)
            + _record(5, 1, form) + rest)


def test_descriptions_of_arrays_and_signed_types_decode() -> None:
    array = _description(0x4004, struct.pack("<2H", 100, 200), struct.pack("<3H", 1, 2, 3), 2)
    decoded = _properties.decode_description(array, 0xD032)
    assert (decoded.default, decoded.value, decoded.form) == ((100, 200), (1, 2, 3), None)
    signed = _description(0x0003, struct.pack("<h", -5), struct.pack("<h", -1), 2, b"\1",
                          _record(6, 2, struct.pack("<h", -10)) + _record(7, 2, b"\x0a\0")
                          + _record(8, 2, b"\1\0"))
    assert _properties.decode_description(signed, 0xD032).form == zivodizu.Range(-10, 10, 1)
    assert _properties.encode_value(0x4004, [1, 2]) == struct.pack("<I2H", 2, 1, 2)
    assert _properties.encode_value(0x0003, -2) == struct.pack("<h", -2)


@pytest.mark.parametrize("data", [
    _description(0x0004, b"\1\0", b"\1\0", 2)[:-3],  # cut short
    _description(0x0004, b"\1\0", b"\1\0\0\0", 2),  # a value of the wrong size
    _description(0x0004, b"\1\0", b"\1\0", 2, b"\1"),  # a range without its records
    _description(0x0004, b"\1\0", b"\1\0", 2, b"\2", _record(0x106, 2, b"\2\0")),  # 2 of 0
    _description(0x0777, b"\1\0", b"\1\0", 2),  # an unknown type
])
def test_malformed_descriptions_raise(data: bytes) -> None:
    with pytest.raises(zivodizu.ZivodizuError) as malformed:
        _properties.decode_description(data, 0xD032)
    assert malformed.value.code == 2
