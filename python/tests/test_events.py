"""Events, callbacks and their exceptions, threads, and any operation through execute()."""

from __future__ import annotations

import gc
import os
import signal
import threading
import time
import weakref
from pathlib import Path
from typing import List

import pytest

import zivodizu
from conftest import CameraServer

# A scripted DevicePropChanged for property 0xD02E, sent once the session's event line is there.
SCRIPTED_EVENT = "[event]\ncode = 0x4006\ndata = 2E D0 00 00\n"


def test_a_capture_sends_its_events_through_the_iterator(session: zivodizu.Session) -> None:
    session.capture()
    events: List[zivodizu.Event] = []
    for event in session.events(timeout=10):
        events.append(event)
        if event.name == "CaptureComplete":
            break
    assert [e.name for e in events] == ["ObjectAdded", "CaptureComplete"]
    added = events[0]
    assert (added.code, len(added.parameters), added.data) == (
        0x4002, 1, added.parameters[0].to_bytes(4, "little"))
    assert session.object(added.parameters[0]).name.startswith("CAPT")


def test_the_iteration_ends_when_no_event_comes_in_time(session: zivodizu.Session) -> None:
    started = time.monotonic()
    assert list(session.events(timeout=0.2)) == []
    assert 0.2 <= time.monotonic() - started < 5


def test_on_event_gets_the_events(camera: CameraServer) -> None:
    camera.configure(camera=SCRIPTED_EVENT)
    arrived = threading.Event()
    received: List[zivodizu.Event] = []

    def on_event(event: zivodizu.Event) -> int:
        received.append(event)
        arrived.set()
        return 0

    with camera.client() as client, client.open(on_event=on_event) as session:
        assert arrived.wait(10)
        assert received == [zivodizu.Event(0x4006, "DevicePropChanged", (0xD02E,),
                                           b"\x2e\xd0\0\0")]
        # With a callable, events are kept for iteration only once it starts.
        assert list(session.events(timeout=0.1)) == []


def test_an_exception_in_on_event_comes_out_of_the_next_call(camera: CameraServer) -> None:
    camera.configure(camera=SCRIPTED_EVENT)
    raised = threading.Event()
    errors: List[weakref.ref[BaseException]] = []

    class Refusal(Exception):
        pass

    class Failing:
        def __call__(self, event: zivodizu.Event) -> None:
            error = Refusal(f"no use for {event.name}")
            errors.append(weakref.ref(error))
            raised.set()
            raise error

    callback = Failing()
    callback_ref = weakref.ref(callback)
    with camera.client() as client:
        session = client.open(on_event=callback)
        del callback
        assert raised.wait(10)
        with pytest.raises(Refusal, match="no use for DevicePropChanged"):
            session.device_info()
        # Raised once: the session goes on.
        assert session.device_info().model == "VX-900"
        session.close()
        del session
    gc.collect()
    assert callback_ref() is None, "the callable outlived its session"
    assert errors[0]() is None, "the exception was kept"


def test_an_exception_in_on_event_comes_out_of_the_iteration(camera: CameraServer) -> None:
    camera.configure(camera=SCRIPTED_EVENT + "after-ms = 300\n")

    def on_event(event: zivodizu.Event) -> None:
        raise KeyError(event.code)

    with camera.client() as client, client.open(on_event=on_event) as session:
        with pytest.raises(KeyError):
            for _ in session.events(timeout=10):
                pass


def test_an_exception_in_on_event_comes_out_of_close(camera: CameraServer) -> None:
    camera.configure(camera=SCRIPTED_EVENT)
    raised = threading.Event()

    def on_event(event: zivodizu.Event) -> None:
        raised.set()
        raise ValueError("late")

    with camera.client() as client:
        with pytest.raises(ValueError, match="late"):
            with client.open(on_event=on_event):
                assert raised.wait(10)


def test_an_exception_in_a_progress_callback_ends_the_transfer(camera: CameraServer,
                                                               tmp_path: Path) -> None:
    data = os.urandom(8 * 65536)
    camera.configure(camera="property = 0xD02E u32 65536\n")
    camera.write("DATA.BIN", data)
    calls: List[int] = []

    class Stop(Exception):
        pass

    def progress(done: int, total: int) -> None:
        calls.append(done)
        if len(calls) == 3:
            raise Stop(done)

    progress_ref = weakref.ref(progress)
    with camera.client() as client, client.open() as session:
        with pytest.raises(Stop) as stopped:
            session.download("DATA.BIN", tmp_path / "data.bin", progress=progress)
        assert stopped.value.args == (3 * 65536,)
        assert len(calls) == 3
        error_ref = weakref.ref(stopped.value)
        del stopped, progress
        # The session goes on: the same download completes, and resumes the partial file.
        session.download("DATA.BIN", tmp_path / "data.bin", resume=True)
        assert (tmp_path / "data.bin").read_bytes() == data
        # A file object's failure comes out the same way.
        with pytest.raises(OSError):
            with open(tmp_path / "data.bin", "rb") as read_only:
                session.download("DATA.BIN", read_only)
    gc.collect()
    assert progress_ref() is None and error_ref() is None


def test_closing_a_session_ends_another_threads_iteration(camera: CameraServer) -> None:
    camera.configure(camera=SCRIPTED_EVENT)
    with camera.client() as client:
        session = client.open()
        seen: List[zivodizu.Event] = []
        failures: List[BaseException] = []
        started = threading.Event()

        def iterate() -> None:
            started.set()
            try:
                seen.extend(session.events())
            except BaseException as error:  # the test reports it below
                failures.append(error)

        reader = threading.Thread(target=iterate)
        reader.start()
        assert started.wait(10)
        time.sleep(0.3)
        session.close()
        reader.join(10)
        assert not reader.is_alive(), "the iteration did not end with the session"
        assert failures == []
        assert [e.code for e in seen] == [0x4006]


def test_other_threads_run_during_a_library_call(camera: CameraServer) -> None:
    camera.configure(camera="response-delay-ms = 150\n")
    with camera.client() as client, client.open() as session:
        ticks = 0
        done = threading.Event()

        def count() -> None:
            nonlocal ticks
            while not done.is_set():
                ticks += 1
                time.sleep(0.01)

        counter = threading.Thread(target=count)
        counter.start()
        session.device_info()
        done.set()
        counter.join()
        assert ticks >= 5


def _interrupt_after(seconds: float) -> threading.Timer:
    """Sends SIGINT (Ctrl-C) to the main thread after a while."""
    main = threading.main_thread().ident
    assert main is not None
    timer = threading.Timer(seconds, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_ends_a_wait_for_events(session: zivodizu.Session) -> None:
    timer = _interrupt_after(0.3)
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        for _ in session.events():
            pass
    timer.join()
    assert time.monotonic() - started < 5
    assert session.device_info().model == "VX-900"


def test_ctrl_c_ends_a_transfer(camera: CameraServer, tmp_path: Path) -> None:
    # A camera whose sessions may abort transfers: the library stops at once (otherwise it
    # reads the rest of the object, unwritten, before it returns).
    camera.configure(camera="property = 0xD02E u32 65536\nresponse-delay-ms = 50\n"
                     "port-parameter = 1\n")
    camera.write("DATA.BIN", bytes(100 * 65536))
    with camera.client() as client, client.open() as session:
        timer = _interrupt_after(0.3)
        with pytest.raises(KeyboardInterrupt):
            session.download("DATA.BIN", tmp_path / "data.bin")
        timer.join()
        assert (tmp_path / "data.bin").stat().st_size < 100 * 65536
        assert len(camera.requests(0x901B)) < 50


def test_calls_from_the_sessions_own_callbacks_are_refused(camera: CameraServer,
                                                           tmp_path: Path) -> None:
    camera.write("DATA.BIN", bytes(100))
    with camera.client() as client, client.open() as session:
        with pytest.raises(RuntimeError, match="own call"):
            session.download("DATA.BIN", tmp_path / "out",
                             progress=lambda done, total: session.device_info())


def test_execute_runs_any_operation(camera: CameraServer, session: zivodizu.Session) -> None:
    answered = session.execute(0x1001, receive=65536)
    assert answered.code == 0x2001 and "Velmora".encode("utf-16-le") in answered.data
    assert session.execute(0x9003) == zivodizu.Response(0x2001, (0, 0, 0, 0, 0), b"")
    # Data out: the value 9 of property 0x5001, as SetDevicePropValue would send it.
    session.execute(0x1016, [0x5001], data=b"\x09\x00")
    assert camera.requests(0x1016)[-1] == ["0x1016", "0x00005001", "0x00000000", "0x00000000",
                                           "0x00000000", "0x00000000", "data=2", "0900"]
    assert session.get_property(0x5001).value == 9
    with pytest.raises(zivodizu.ZivodizuError) as refused:
        session.execute(0x1008, [9999], receive=1024)
    assert refused.value.code == 0x2009
    assert str(refused.value) == "operation 0x1008 failed (result 0x2009 InvalidObjectHandle)"


@pytest.mark.parametrize("opcode, params, data, receive", [
    (0x10000, [], None, 0),
    (0x1001, [1, 2, 3, 4, 5, 6], None, 0),
    (0x1016, [0x5001], b"\x01\x00", 16),
])
def test_execute_refuses_what_no_operation_carries(session: zivodizu.Session, opcode: int,
                                                   params: List[int], data: bytes,
                                                   receive: int) -> None:
    with pytest.raises(ValueError):
        session.execute(opcode, params, data, receive)
