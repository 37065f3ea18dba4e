"""The records' type stub describes the records as they are, and the error reads as it should."""

from __future__ import annotations

import ast
import pickle
from pathlib import Path

import zivodizu
from zivodizu import _types


def test_the_stub_declares_each_records_fields_in_order() -> None:
    stub = ast.parse((Path(_types.__file__).parent / "_types.pyi").read_text())
    declared = {
        node.name: [item.target.id for item in node.body
                    if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name)]
        for node in stub.body if isinstance(node, ast.ClassDef) and node.name != "ZivodizuError"}
    records = {name: getattr(_types, name)._fields for name in declared}
    assert {name: tuple(fields) for name, fields in declared.items()} == records
    assert set(declared) == {"Camera", "DeviceInfo", "StorageInfo", "ObjectInfo", "Range",
                             "Property", "Event", "Response"}


def test_zivodizu_error_carries_code_name_and_message() -> None:
    error = zivodizu.ZivodizuError(0x201C, "InvalidDevicePropValue", "the camera refuses it")
    assert str(error) == "the camera refuses it (result 0x201C InvalidDevicePropValue)"
    assert str(zivodizu.ZivodizuError(0x0C00008B, "", "no server")) == \
        "no server (result 0x0C00008B)"
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.code, copy.name, copy.message) == (error.code, error.name, error.message)
