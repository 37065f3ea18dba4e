#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a handful of well-formed inputs each.

Run from anywhere: python3 fuzz/corpus/make_corpus.py. The seeds are kept in the tree; run this
again after changing it. Input layout: fuzz/support/fuzz_input.h (option bytes, then records of a
u16 header and the message bytes; bit 15 of the header marks a receive that reports 130).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def record(message, closed_after_data=False):
    assert len(message) <= 0x7FFF
    return u16(len(message) | (0x8000 if closed_after_data else 0)) + message


def operation_request(code, params=(), phase=0, data=b"", announced=0, type_=0):
    body = u16(code) + u32(0) + u32(0)
    body += b"".join(u32(p) for p in list(params) + [0] * (5 - len(params)))
    body += u32(len(params)) + u32(phase) + data
    return u32(9 + len(body)) + u8(type_) + u32(announced) + body


def response(result=0, params=(), data=b"", length=None):
    body = u16(0x2001) + u32(0) + u32(0)
    body += b"".join(u32(p) for p in list(params) + [0] * (5 - len(params)))
    message = b"\0\0\0" + u32(result) + body + data
    return u32(length if length is not None else 4 + len(message)) + message


def event(type_, code, data=b""):
    return u32(9 + len(data)) + u8(type_) + u32(code) + data


def event_reply(code, result):
    return u32(13) + u8(1) + u32(code) + u32(result)


def handshake(version=0x01000001, name=b"", line_id=0, status=0):
    return u32(273) + u8(3) + u32(version) + name.ljust(256, b"\0") + u32(line_id) + u32(status)


def step(kind, count=0, value16=0, value32=0, data=b""):
    # A step message has the request layout: the count in the announced size, the kind and its
    # values in Parameter1 to Parameter3.
    return operation_request(0x9D06, (kind, value16, value32), 3, data, announced=count)


def step_reply(code, kind, status=0, position=0, data=b""):
    # A client's step reply has the response layout: its code, its status, the kind in
    # Parameter1 and a tell's position in Parameter2, then a read's data.
    return (u32(41 + len(data)) + u8(0) + u16(code) + u32(status) + b"\0" * 10 + u32(kind)
            + u32(position) + b"\0" * 12 + data)


def length_prefixed(size):
    body = bytes((i * 7 + 3) & 0xFF for i in range(size))
    return u32(size) + body[4:]


def source_record(model=b"VX-100", kind=1, parameter=0, port="usb\\cam1"):
    return (model.ljust(64, b"\0") + u32(kind) + u32(parameter)
            + port.encode("utf-16-le").ljust(256, b"\0"))


def ptpip(type_, fields=b""):
    return u32(8 + len(fields)) + u32(type_) + fields


def ptpip_request(code, transaction, params=(), phase=1):
    return ptpip(6, u32(phase) + u16(code) + u32(transaction) + b"".join(u32(p) for p in params))


def ptpip_data(transaction, data, pieces=1):
    """Start_Data, then the data in Data packets and an End_Data packet."""
    size = (len(data) + pieces - 1) // pieces if data else 0
    chunks = [data[i:i + size] for i in range(0, len(data), size)] if data else [b""]
    packets = [ptpip(9, u32(transaction) + struct.pack("<Q", len(data)))]
    packets += [ptpip(10, u32(transaction) + c) for c in chunks[:-1]]
    packets.append(ptpip(12, u32(transaction) + chunks[-1]))
    return packets


def ptpip_object_info(name, size):
    return (u32(0) + u16(0x3004) + u16(0) + u32(size) + b"\0" * 40 + ptp_string(name)
            + ptp_string("20260101T000000") + ptp_string("20260101T000000") + ptp_string(""))


def ptpip_seed(options, command, event=()):
    return (u8(options) + u8(len(command)) + b"".join(record(m) for m in command)
            + b"".join(record(m) for m in event))


def sessions(sources, control_tail, command, events):
    control = [response(0, (len(sources),), b"".join(sources))] + control_tail
    return (u8(len(control)) + u8(len(command)) + b"".join(record(m) for m in control)
            + b"".join(record(m) for m in command) + b"".join(record(m) for m in events))


def operations(max_incoming, calls, answers):
    return (u8(max_incoming) + u8(len(calls)) + b"".join(u8(w) + u32(a) for w, a in calls)
            + b"".join(record(m) for m in answers))


# Indexes of kOperations in client_operations_fuzzer.cpp.
(OP_EXECUTE, OP_DEVICE_INFO, OP_STORAGE_IDS, OP_STORAGE_INFO, OP_NUM_OBJECTS, OP_HANDLES,
 OP_OBJECT_INFO, OP_GET_OBJECT, OP_THUMB, OP_PROP_DESC, OP_PROP_VALUE, OP_SET_PROP_VALUE,
 OP_SEND_OBJECT_INFO, OP_901B, OP_901B_CHUNKED, OP_9A04, OP_9A0A, OP_9D03, OP_9D05, OP_9D07,
 OP_9D08, OP_READ_BLOCK, OP_ENTRY, OP_9001, OP_9021) = range(25)


def ptp_string(text):
    if not text:
        return u8(0)
    units = (text + "\0").encode("utf-16-le")
    return u8(len(text) + 1) + units


OPEN_ANSWER = response(0, (), b"\0" * 5 + u32(0x20) + u32(0x21))
SESSION = b"VX-100_cam1"
STEP_READ, STEP_DATA, STEP_SEEK, STEP_TELL, STEP_PROGRESS = range(5)

seeds = {
    "client_response": [
        u8(0x01) + record(response(0, (7,), u32(0x12345678))),
        u8(0x02) + record(response(0, (), b"\0" * 5 + u32(0x2A) + u32(0x2B))),
        u8(0x05) + record(response(0, (1, 2, 3, 4, 5), bytes(range(200)))),
        u8(0x00) + record(response(0)[:11]) + record(response(0x2019)),
        u8(0x0E) + record(response(0, (), b"abc"), True) + record(response(0, (), b"x" * 1024)),
        u8(0x10) + record(response(0, (), b"y" * 3000)) + record(response(5)),
    ],
    "client_event": [
        record(event(2, 0x4002, u32(0x10001))) + record(event(0, 0x1003)),
        record(event(2, 0x4006, u32(0xD02E))) + record(event(2, 0x40001, b"last")),
        record(event(2, 0x4008)) + record(event(2, 0x4002, u32(5)), True)
        + record(event(2, 0x400D, b"\1" * 100)),
    ],
    "client_handshake": [
        u8(8) + record(handshake()) + record(handshake()),
        u8(8) + record(handshake(0x01000002, b"cam", 7)) + record(handshake(), True),
        u8(0) + record(handshake(status=6)),
        u8(200) + record(handshake(version=0x01000000)),
        u8(8) + record(handshake()) + record(handshake()[:100]),
    ],
    "client_steps": [
        u8(0x00) + record(b"") + record(step(STEP_DATA, data=b"hello"))
        + record(step(STEP_PROGRESS, value16=50)) + record(step(STEP_DATA, data=b"w" * 500))
        + record(response(0)),
        u8(0x04) + record(b"") + record(step(STEP_PROGRESS, value16=100)) + record(response(0x2002)),
        u8(0x01) + record(b"0123456789abcdef" * 8) + record(step(STEP_READ, count=16))
        + record(step(STEP_SEEK, value16=1, value32=4)) + record(step(STEP_TELL))
        + record(step(STEP_READ, count=200)) + record(response(0)),
        u8(0x02) + record(b"data") + record(step(STEP_SEEK, value16=3)) + record(step(STEP_TELL))
        + record(response(0)),
        u8(0x0B) + record(b"abc") + record(step(STEP_READ, count=3)) + record(response(0)),
    ],
    "client_sessions": [
        # Abort flag from 0xD030; two events, then the end marker.
        sessions([source_record()], [OPEN_ANSWER],
                 [response(0), response(0, (), u32(4096)), response(0, (), u32(4096)),
                  response(0, (), u32(0x100000)), response(0)],
                 [response(0), event(2, 0x4002, u32(1)), event(2, 0x4006, u32(0xD02E)),
                  event(0, 0x1003)]),
        # A source that may always abort, given by name pointer; two sources listed.
        sessions([source_record(kind=4, parameter=1, port="usb\\cam2"), source_record(b"VX-200")],
                 [OPEN_ANSWER],
                 [response(0), response(0, (), u32(512)), response(0, (), u32(512)), response(0)],
                 [response(0), event(2, 0x40001)]),
        # 0xD030 without the abort bit: the descriptor block is read.
        sessions([source_record()], [OPEN_ANSWER],
                 [response(0), response(0, (), u32(1024)), response(0, (), u32(1024)),
                  response(0, (), u32(0)), response(0, (3,)),
                  response(0, (), u32(3) + b"".join(u32(0x80000000 | v) for v in (0x40000000, 1, 2))),
                  response(0)],
                 [response(0)]),
        # The open refused by the server; an empty list.
        sessions([source_record()], [response(0x2019)], [], []),
        sessions([], [], [], []),
    ],
    "client_operations": [
        operations(6, [(OP_EXECUTE, 64), (OP_NUM_OBJECTS, 0x10001)],
                   [response(0, (1,), b"z" * 64), response(0, (12,))]),
        operations(6, [(OP_DEVICE_INFO, 0), (OP_STORAGE_IDS, 0)],
                   [response(0, (), u16(100) + u32(6) + u16(100) + ptp_string("VX") + u16(0)
                             + u32(2) + u16(0x1001) + u16(0x1002)),
                    response(0, (), u32(2) + u32(0x10001) + u32(0x20001))]),
        operations(6, [(OP_STORAGE_INFO, 0x10001), (OP_OBJECT_INFO, 1)],
                   [response(0, (), u16(4) + u16(2) + u16(0) + struct.pack("<QQ", 1 << 30, 1 << 20)
                             + u32(100) + ptp_string("Card") + ptp_string("")),
                    response(0, (), u32(0x10001) + u16(0x3801) + u16(0) + u32(5000)
                             + b"\0" * 40 + ptp_string("A.JPG") + ptp_string("20260101T000000"))]),
        # A chunked read of 3000 bytes with chunks of 1024.
        operations(6, [(OP_GET_OBJECT, 3000)],
                   [response(0, (), b"a" * 1024), response(0, (), b"b" * 1024),
                    response(0, (), b"c" * 952)]),
        operations(6, [(OP_PROP_DESC, 0xD02E), (OP_PROP_VALUE, (8 << 16) | 0xD02E),
                       (OP_SET_PROP_VALUE, 0xD02E)],
                   [response(0, (), u16(0xD02E) + u16(6) + u8(0) + u32(1024) + u32(1024) + u8(0)),
                    response(0, (), u32(4096)), response(0)]),
        operations(6, [(OP_PROP_DESC, 0x5003), (OP_PROP_VALUE, (64 << 16) | 0x5003)],
                   [response(0, (), u16(0x5003) + u16(0xFFFF) + u8(1) + ptp_string("a")
                             + ptp_string("b") + u8(2) + u16(2) + ptp_string("a") + ptp_string("b")),
                    response(0, (), ptp_string("6000x4000"))]),
        operations(6, [(OP_9D08, 0), (OP_READ_BLOCK, 200), (OP_ENTRY, 0)],
                   [response(0, (3,)),
                    response(0, (), u32(3) + b"".join(u32(0x80000000 | v) for v in (0x40000000, 1, 2)))]),
        operations(4, [(OP_901B_CHUNKED, 600), (OP_9A04, 100), (OP_9D05, 100)],
                   [response(0, (), b"x" * 256), response(0, (), b"y" * 256), response(0, (), b"z" * 88),
                    response(0, (), b"q" * 50), response(0, (), b"r" * 30)]),
        operations(6, [(OP_SEND_OBJECT_INFO, 0x10001), (OP_9001, 3), (OP_9021, 1)],
                   [response(0, (0x10001, 0, 9)), response(0, (4, 5)),
                    response(0, (), b"w" * 100)]),
    ],
    "client_values": [
        # Model-data descriptions: u32 with a range; string with an enumeration.
        u8(0) + u16(6) + u32(0) + u16(0xD02E) + u16(6) + u8(0) + u32(1024) + u32(2048) + u8(1)
        + u32(16) + u32(65536) + u32(16),
        u8(0) + u16(0xFFFF) + u32(0) + u16(0x5003) + u16(0xFFFF) + u8(1)
        + u8(2) + b"a".ljust(260, b"\0") + u8(2) + b"b".ljust(260, b"\0") + u8(2) + u16(2)
        + u8(2) + b"a".ljust(260, b"\0") + u8(2) + b"b".ljust(260, b"\0"),
        # Tagged blocks: the second record's value, and a string record.
        u8(1 | (1 << 2)) + u16(6) + u32(0x10140004) + u32(0x10140000) + u32(1) + u32(2) + u16(0xD02E)
        + u32(0x10140004) + u32(1) + u32(4) + u32(1024),
        u8(1) + u16(0xFFFF) + u32(0x10140004) + u32(0x10140004) + u32(1) + u32(260)
        + b"text".ljust(260, b"\0"),
        # Packed values: a u32, an array of u16, a string.
        u8(2) + u16(6) + u32(0) + u32(0x12345678),
        u8(2) + u16(0x4004) + u32(0) + u32(3) + u16(1) + u16(2) + u16(3),
        u8(2) + u16(0xFFFF) + u32(0) + u8(5) + b"abcd\0",
    ],
    "mailslot_transfer": [
        # NT family into a buffer: a probe byte, then the message.
        u8(0x00) + u16(100) + record(b"\0") + record(length_prefixed(20)),
        u8(0x00) + u16(100) + record(length_prefixed(500)),
        # NT family into a stream.
        u8(0x02) + u16(0) + record(length_prefixed(3000)),
        # Windows 9x family into a buffer: 10000 bytes in chunks of 4092, 4092 and 1816.
        u8(0x01) + u16(20000) + b"".join(
            record(c) for c in (lambda m: [m[:4092], m[4092:8184], m[8184:]])(length_prefixed(10000))),
        u8(0x01) + u16(64) + record(b"\0") + record(length_prefixed(40)),
        u8(0x01) + u16(64) + record(b"\xff"),
        # Windows 9x family into a stream with a line buffer of 5000 bytes.
        u8(0x03) + u16(5000) + b"".join(
            record(c) for c in (lambda m: [m[:4092], m[4092:8184], m[8184:]])(length_prefixed(10000))),
    ],
    "socket_framing": [
        u8(0) + u16(1024) + response(0, (7,)),
        u8(0) + u16(1024) + response(0, (), b"abc") + event(2, 0x4002, u32(1)) + handshake(),
        u8(0) + u16(64) + response(0, (), b"d" * 500) + response(0),
        u8(1) + u16(0) + response(0, (), b"e" * 5000) + response(5),
        u8(0) + u16(100) + response(0)[:20],
    ],
    "client_socket_open": [
        u8(1) + record(handshake()) + record(handshake(version=0x01000002)),
        u8(0) + record(handshake()) + record(handshake()),
        u8(1) + record(handshake(status=6)),
        u8(1) + record(handshake()) + record(handshake(version=0x01000000)),
        u8(1) + record(handshake()[:100]),
        u8(0) + record(handshake()[:2]),
        u8(1) + record(u32(300) + handshake()[4:] + b"x" * 27) + record(handshake()),
    ],
    "server_tcp": [
        u8(1) + u8(1) + u8(0) + record(operation_request(0x9D10)),
        # A session: opened on the control line, then its command line and its event line.
        u8(3) + u8(1) + u8(3)
        + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")))
        + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")))
        + record(operation_request(0x1015, (0xD02E,), 3))
        + record(operation_request(0x1003))
        + record(operation_request(0x1002, (0, 0, 0, 0, 1), 0, SESSION.ljust(256, b"\0")))
        + record(event_reply(0x4006, 0)) + record(operation_request(0x1003)),
        # A request that arrives in two pieces, then a second one.
        u8(1) + u8(3) + u8(0) + record(operation_request(0x9D10)[:7])
        + record(operation_request(0x9D10)[7:]) + record(operation_request(0x1001)),
        # Lengths that cannot frame a message; a handshake of the wrong size.
        u8(0) + u8(2) + u8(0) + record(handshake(name=b"127.0.0.1")) + record(u32(4) + u8(0)),
        u8(0) + u8(1) + u8(0) + record(u32(272) + handshake()[4:272]),
        # The session's lines handshake themselves: the event line's identity is a guess.
        u8(1) + u8(1) + u8(1)
        + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")))
        + record(handshake(name=b"127.0.0.1", line_id=1)) + record(handshake(name=b"127.0.0.1")),
    ],
    "server_ptpip": [
        # A session: device information, storages, a property read and set, a capture, the end.
        ptpip_seed(3, [ptpip_request(0x1002, 0, (1,)), ptpip_request(0x1001, 1),
                       ptpip_request(0x1004, 2), ptpip_request(0x1014, 3, (0x5007,)),
                       ptpip_request(0x1016, 4, (0x5007,), 2)]
                   + ptpip_data(4, u16(560))
                   + [ptpip_request(0x100E, 5, (0, 0)), ptpip_request(0x1003, 6)],
                   [ptpip(13)]),
        # An upload announced, its data in three pieces, then cancelled in the middle.
        ptpip_seed(3, [ptpip_request(0x1002, 0, (1,)), ptpip_request(0x100C, 1, (0, 0), 2)]
                   + ptpip_data(1, ptpip_object_info("a.txt", 6))
                   + [ptpip_request(0x100D, 2, (), 2)] + ptpip_data(2, b"abcdef", 3)
                   + [ptpip_request(0x1016, 3, (0x5004,), 2), ptpip(9, u32(3) + struct.pack("<Q", 9)),
                      ptpip(10, u32(3) + b"\x02"), ptpip(11, u32(3))]),
        # No initialisation of its own: the command connection's first packets are the input's.
        ptpip_seed(0, [ptpip(1, b"\x11" * 16 + "pc".encode("utf-16-le") + b"\0\0" + u32(0x10000)),
                       ptpip_request(0x1001, 0), ptpip(13)],
                   [ptpip(3, u32(1)), ptpip(13)]),
        # Parts of an object that is not there, an event connection for an unknown number.
        ptpip_seed(1, [ptpip_request(0x1002, 0, (1,)), ptpip_request(0x101B, 1, (1, 0, 100)),
                       ptpip_request(0x1009, 2, (7,))],
                   [ptpip(3, u32(99))]),
        # Framing that breaks: a short length, a packet cut in two.
        ptpip_seed(1, [u32(4) + u32(6)]),
        ptpip_seed(1, [ptpip_request(0x1004, 1)[:9], ptpip_request(0x1004, 1)[9:]]),
    ],
    "server_wire": [
        operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")),
        operation_request(0x1015, (0xD02E,), 3, announced=34),
        response(0, (1, 2), b"data"),
        handshake(name=SESSION, line_id=10),
        event_reply(0x4002, 0),
        u32(6) + u8(4) + u8(1),
        # An object information record of an upload (582 bytes): storage, format, size, name.
        (u32(0x10001) + u16(0x3801) + u16(0) + u32(5000)).ljust(54, b"\0")
        + b"A.JPG".ljust(256, b"\0") + b"20260101T000000".ljust(16, b"\0")
        + b"20260101T000000".ljust(16, b"\0") + b"".ljust(240, b"\0"),
    ],
    "server_steps": [
        # A push of the camera's 1000 bytes in chunks of 333: progress and data steps by turns.
        u8(0x10) + b"".join(record(step_reply(0, kind)) for kind in (4, 1, 4, 1, 4, 1, 4, 1, 4)),
        # A pull of 100 bytes in reads of 64 into A.BIN.
        u8(0x01) + record(b"A.BIN\0") + record(step_reply(0x9D09, STEP_SEEK))
        + record(step_reply(0x9D09, STEP_TELL, 0, 100)) + record(step_reply(0x9D09, STEP_SEEK))
        + record(step_reply(0x9D09, STEP_PROGRESS))
        + record(step_reply(0x9D09, STEP_READ, data=bytes(range(64))))
        + record(step_reply(0x9D09, STEP_PROGRESS))
        + record(step_reply(0x9D09, STEP_READ, data=bytes(range(36))))
        + record(step_reply(0x9D09, STEP_PROGRESS)),
        # 0x9D0C into PULLED.BIN in one read of 5000 bytes; a stream shorter than it told.
        u8(0x2B) + record(step_reply(0x9D0C, STEP_SEEK)) + record(step_reply(0x9D0C, STEP_TELL, 0, 5000))
        + record(step_reply(0x9D0C, STEP_SEEK)) + record(step_reply(0x9D0C, STEP_PROGRESS))
        + record(step_reply(0x9D09, STEP_READ, data=b"p" * 5000))
        + record(step_reply(0x9D0C, STEP_PROGRESS)),
        u8(0x07) + record(step_reply(0x9D0A, STEP_SEEK)) + record(step_reply(0x9D0A, STEP_TELL, 0, 900))
        + record(step_reply(0x9D0A, STEP_SEEK)) + record(step_reply(0x9D0A, STEP_PROGRESS))
        + record(step_reply(0x9D09, STEP_READ, data=b"q" * 10)) + record(step_reply(0x9D0A, STEP_PROGRESS))
        + record(step_reply(0x9D0A, STEP_PROGRESS)),
        # The scripted exchange of 0x9D0B.
        u8(0x02) + record(step_reply(0x9D0B, STEP_SEEK)) + record(step_reply(0x9D0B, STEP_TELL, 0, 7))
        + record(step_reply(0x9D09, STEP_READ, data=b"r" * 16)) + record(step_reply(0x9D0B, STEP_DATA))
        + record(step_reply(0x9D0B, STEP_PROGRESS)) + record(step_reply(0x9D0B, 9)),
        # A refused name; the client's error; a request in the middle of a push.
        u8(0x01) + record(b"../A.BIN\0"),
        u8(0x01) + record(b"B.BIN\0") + record(step_reply(0x9D09, STEP_SEEK))
        + record(step_reply(0x9D09, STEP_TELL, 0, 10)) + record(step_reply(0x9D09, STEP_SEEK))
        + record(step_reply(0x9D09, STEP_PROGRESS)) + record(step_reply(0x9D09, STEP_READ, 0x2002)),
        u8(0x00) + record(step_reply(0, STEP_PROGRESS)) + record(operation_request(0x9003)),
    ],
    "server_line": [
        u8(0x04) + record(operation_request(0x9D10)),
        u8(0x04) + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0"))),
        u8(0x05) + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")))
        + record(operation_request(0x1015, (0xD02E,), 3))
        + record(operation_request(0x9D08, (), 3))
        + record(operation_request(0x9D03, (9,), 3))
        + record(operation_request(0x1003)),
        u8(0x06) + record(operation_request(0x1002, (0, 0, 0, 0, 1), 0, SESSION.ljust(256, b"\0")))
        + record(event_reply(0x4006, 0)) + record(event_reply(0x40002, 0))
        + record(operation_request(0x1003)),
        u8(0x00) + record(handshake(name=b"anything")) + record(operation_request(0x9D10)),
        u8(0x01) + record(handshake(name=SESSION, line_id=10)) + record(operation_request(0x1003)),
        # The camera's operations on the session's command line.
        u8(0x05) + record(operation_request(0x1002, (1,), 0, SESSION.ljust(256, b"\0")))
        + record(operation_request(0x1001, (), 3)) + record(operation_request(0x1004, (), 3))
        + record(operation_request(0x1007, (0xFFFFFFFF, 0, 0), 3))
        + record(operation_request(0x1014, (0x5001,), 3))
        + record(operation_request(0x1016, (0xD02E,), 4, u32(4096)))
        + record(operation_request(0x100C, (0x10001, 0), 4, b"\0" * 582))
        + record(operation_request(0x1003)),
    ],
}

# Files of the tree that are seeds as they stand.
file_seeds = {
    "modeldata_catalog": [os.path.join(ROOT, "modeldata", "lmCamDat.dat")],
}

texts = {
    "server_config": [
        b"[server]\nidle-exit-ms = 5000\nhandshake-version = 0x01000002\npublish = no\n"
        b"server-error = 0x7\nserver-error-at = line-request\n",
        b"[camera]\nmodel = VX-100\nport = usb\\VX100-0001\nport-kind = 4\nport-parameter = 1\n"
        b"storage = photos\npoll-ms = 50\nproperty = 0xD02E u32 65536\n"
        b"property = 0x5003 str  a text  \nproperty = 0x5001 i16 -32768\ndescriptor-count = 3\n"
        b"descriptor = 0 0x40000000\nopen-result = 0x2019\nlines-fail = 2\nend-marker = no\n"
        b"[event]\ncode = 0x4006\ndata = 2E D0 00 00\nafter-ms = 100\nlength = 5\n",
    ],
    "client_settings": [
        # Buffer size, section, key and default of the second read (each ended by a NUL), the file.
        u8(64) + b"Communication\0Address\x000.0.0.0\0"
        + b"[Communication]\nAddress=10.1.2.3\nPortNumber=15740\n",
        u8(4) + b"communication\0ADDRESS\0\x01\0"
        + b'; a comment\n[communication]\n ADDRESS = "camera-host" \nportnumber=0x3D7C\n',
        u8(0) + b"\0Key\0default   \0" + b"Key=before any section\n[Other]\nKey=x\n",
        u8(255) + b"Communication\0PortNumber\0\0"
        + b"\xEF\xBB\xBF[Communication]\r\nAddress='a'\r\nPortNumber=-0b101\r\n"
        + b"[Communication]\r\nAddress=second\r\n",
        u8(1) + b"A\0B\0\0" + b"[A]\nB\n[A]\nB=shadowed\n",
        u8(8) + b"Communication\0Address\0\0" + b"[Communication]\nAddress=0.0.0.0\nPortNumber=1\n",
    ],
    "modeldata_catalog": [
        b'model "VX-100"\nproperty 0x0002 UINT32\nvalue 1\nproperty 0x0003 UINT32\nvalue 0\n'
        b'model "VX-ONLY2"\nproperty 0x0002 UINT32\nvalue 1\n',
    ],
}


def main():
    for target in list(seeds) + list(texts):
        # The seeds are seed-NN; the other files are what fuzzing found (scripts/fuzz.sh with
        # FUZZ_MERGE=1) and stay.
        folder = os.path.join(HERE, target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.startswith("seed-"):
                os.remove(os.path.join(folder, name))
        items = seeds.get(target, []) + texts.get(target, [])
        for path in file_seeds.get(target, []):
            with open(path, "rb") as f:
                items.append(f.read())
        for i, data in enumerate(items):
            with open(os.path.join(folder, "seed-%02d" % i), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
