"""Device information, storages and objects, decoded; downloads, reads, uploads and changes."""

from __future__ import annotations

import datetime
import io
import os
from pathlib import Path
from typing import Callable, List, Tuple

import pytest

import zivodizu
from conftest import BIG_SIZE, CameraServer


def test_device_info_is_decoded(session: zivodizu.Session) -> None:
    info = session.device_info()
    assert (info.manufacturer, info.model, info.standard_version) == ("Velmora", "VX-900", 100)
    assert 0x1001 in info.operations and 0x1009 in info.operations
    assert info.events == (0x4002, 0x4006, 0x400D)
    assert info.properties == (0x5001, 0x500E, 0x501E, 0xD02E, 0xD02F, 0xD030)
    assert info.capture_formats == (0x3804,)


def test_storages_are_decoded(camera: CameraServer, session: zivodizu.Session) -> None:
    [storage] = session.storages()
    assert storage.id == 0x00010001
    assert storage.description == "storage"
    assert not storage.read_only
    assert storage.capacity >= storage.free > 0


def test_objects_are_listed_with_their_paths_and_decoded(camera: CameraServer) -> None:
    camera.write("README.TXT", b"Sample storage.\n")
    camera.write("DCIM/100VX900/IMG0001.JPG", b"\xff\xd8" + bytes(1000))
    protected = camera.write("DCIM/100VX900/LOCKED.BMP", b"BM" + bytes(98))
    protected.chmod(0o444)
    os.utime(camera.storage / "README.TXT", (1_700_000_000, 1_700_000_000))
    with camera.client() as client, client.open() as session:
        root = session.objects()
        assert [(o.path, o.is_folder) for o in root] == [("DCIM", True), ("README.TXT", False)]
        everything = session.objects(recursive=True)
        assert [o.path for o in everything] == [
            "DCIM", "DCIM/100VX900", "DCIM/100VX900/IMG0001.JPG", "DCIM/100VX900/LOCKED.BMP",
            "README.TXT"]
        folder, inner, jpeg, locked, readme = everything
        assert (jpeg.name, jpeg.format, jpeg.size, jpeg.parent) == (
            "IMG0001.JPG", 0x3801, 1002, inner.handle)
        assert (inner.parent, folder.parent, readme.parent) == (folder.handle, 0, 0)
        assert locked.protected and not jpeg.protected
        assert readme.format == 0x3004 and readme.storage == 0x00010001
        moment = datetime.datetime.fromtimestamp(1_700_000_000, datetime.timezone.utc)
        assert readme.modified == moment and readme.captured == moment
        # A folder's contents, by its record, its handle or its path.
        for ref in (inner, inner.handle, "DCIM/100VX900"):
            assert [o.name for o in session.objects(folder=ref)] == ["IMG0001.JPG", "LOCKED.BMP"]
        assert session.object(jpeg.handle) == jpeg
        assert session.object("/DCIM/100VX900/IMG0001.JPG") == jpeg
        with pytest.raises(FileNotFoundError):
            session.object("DCIM/NOTHERE.JPG")
        with pytest.raises(zivodizu.ZivodizuError) as refused:
            session.object(9999)
        assert (refused.value.code, refused.value.name) == (0x2009, "InvalidObjectHandle")
        assert "cannot read object 9999" in str(refused.value)


def _progress() -> Tuple[List[Tuple[int, int]], Callable[[int, int], None]]:
    seen: List[Tuple[int, int]] = []
    return seen, lambda done, total: seen.append((done, total))


def _check_rising_to_the_end(seen: List[Tuple[int, int]], size: int) -> None:
    assert len(seen) > 1
    percentages = [100 * done // total for done, total in seen]
    assert percentages == sorted(percentages)
    assert seen[-1] == (size, size)


def test_a_large_download_arrives_whole_with_progress(camera: CameraServer, big_file: Path,
                                                      tmp_path: Path) -> None:
    os.link(big_file, camera.storage / "BIG.BIN")
    with camera.client() as client, client.open() as session:
        seen, progress = _progress()
        target = tmp_path / "big.bin"
        assert session.download("BIG.BIN", target, progress=progress) == BIG_SIZE
        assert target.read_bytes() == big_file.read_bytes()
        _check_rising_to_the_end(seen, BIG_SIZE)
        # The camera's largest transfer (1 MiB) makes the chunks.
        assert len(camera.requests(0x901B)) == BIG_SIZE // (1 << 20)


@pytest.mark.parametrize("kind", ["file", "bytesio", "bytearray", "memoryview"])
def test_downloads_go_into_files_and_buffers(camera: CameraServer, kind: str,
                                             tmp_path: Path) -> None:
    data = os.urandom(3 * 65536 + 17)
    camera.configure(camera="property = 0xD02E u32 65536\n")
    camera.write("DATA.BIN", data)
    with camera.client() as client, client.open() as session:
        if kind == "file":
            with open(tmp_path / "out", "wb") as file:
                file.write(b"head")
                session.download("DATA.BIN", file)
            assert (tmp_path / "out").read_bytes() == b"head" + data
        elif kind == "bytesio":
            out = io.BytesIO()
            session.download("DATA.BIN", out)
            assert out.getvalue() == data
        else:
            buffer = bytearray(len(data) + 5)
            session.download("DATA.BIN", buffer if kind == "bytearray" else memoryview(buffer))
            assert bytes(buffer) == data + bytes(5)


def test_a_buffer_too_small_is_refused_before_the_transfer(session: zivodizu.Session,
                                                           camera: CameraServer) -> None:
    camera.write("DATA.BIN", bytes(100))
    with pytest.raises(ValueError, match="holds 99 bytes"):
        session.download("DATA.BIN", bytearray(99))
    with pytest.raises(BufferError):
        session.download("DATA.BIN", b"read-only bytes")
    assert camera.requests(0x901B) == []


def test_resume_fetches_only_what_is_missing(camera: CameraServer, tmp_path: Path) -> None:
    data = os.urandom(5 * 65536 + 99)
    camera.configure(camera="property = 0xD02E u32 65536\n")
    camera.write("DATA.BIN", data)
    partial = tmp_path / "data.bin"
    partial.write_bytes(data[:200000])
    with camera.client() as client, client.open() as session:
        seen, progress = _progress()
        assert session.download("DATA.BIN", partial, progress=progress, resume=True) == \
            len(data) - 200000
        assert partial.read_bytes() == data
        _check_rising_to_the_end(seen, len(data))
        assert seen[0][0] > 200000
        # The first chunk asked for starts where the file ended.
        assert int(camera.requests(0x901B)[0][2], 16) == 200000
        # Complete already: nothing is fetched; too long: refused.
        assert session.download("DATA.BIN", partial, resume=True) == 0
        partial.write_bytes(data + b"x")
        with pytest.raises(ValueError, match="more than the object's"):
            session.download("DATA.BIN", partial, resume=True)
        # A file object resumes after what it holds.
        with open(partial, "r+b") as file:
            file.truncate(70000)
            session.download("DATA.BIN", file, resume=True)
        assert partial.read_bytes() == data


def test_an_empty_object_downloads_as_an_empty_file(camera: CameraServer,
                                                    tmp_path: Path) -> None:
    camera.write("EMPTY.TXT", b"")
    (tmp_path / "empty").write_bytes(b"old contents")
    with camera.client() as client, client.open() as session:
        assert session.download("EMPTY.TXT", tmp_path / "empty") == 0
    assert (tmp_path / "empty").read_bytes() == b""


def test_a_download_into_a_missing_folder_raises_oserror(session: zivodizu.Session,
                                                         camera: CameraServer,
                                                         tmp_path: Path) -> None:
    camera.write("DATA.BIN", bytes(10))
    with pytest.raises(FileNotFoundError) as missing:
        session.download("DATA.BIN", tmp_path / "no" / "such" / "file")
    assert missing.value.filename == str(tmp_path / "no" / "such" / "file")
    # The session goes on.
    assert session.read("DATA.BIN") == bytes(10)


def test_read_gives_a_range_of_an_object(camera: CameraServer) -> None:
    data = os.urandom(3 * 65536)
    camera.configure(camera="property = 0xD02E u32 65536\n")
    camera.write("DATA.BIN", data)
    with camera.client() as client, client.open() as session:
        assert session.read("DATA.BIN") == data
        assert session.read("DATA.BIN", 65000, 70000) == data[65000:135000]
        assert session.read("DATA.BIN", len(data) - 10, 1000) == data[-10:]
        assert session.read("DATA.BIN", len(data)) == b""
        with pytest.raises(ValueError):
            session.read("DATA.BIN", len(data) + 1)


@pytest.mark.parametrize("kind", ["path", "file", "bytes"])
def test_uploads_arrive_in_the_storage(camera: CameraServer, kind: str, tmp_path: Path) -> None:
    data = os.urandom(2 * 65536 + 3)
    camera.configure(camera="property = 0xD02F u32 65536\n")
    camera.write("DCIM/.keep", b"")
    source = tmp_path / "PHOTO.JPG"
    source.write_bytes(data)
    with camera.client() as client, client.open() as session:
        seen, progress = _progress()
        if kind == "path":
            uploaded = session.upload(source, "DCIM", progress=progress)
        elif kind == "file":
            with open(source, "rb") as file:
                uploaded = session.upload(file, "DCIM", progress=progress)
        else:
            uploaded = session.upload(memoryview(data), "DCIM", name="PHOTO.JPG",
                                      progress=progress)
        assert (uploaded.path, uploaded.size, uploaded.format) == ("DCIM/PHOTO.JPG", len(data),
                                                                   0x3801)
        _check_rising_to_the_end(seen, len(data))
    assert (camera.storage / "DCIM" / "PHOTO.JPG").read_bytes() == data


def test_an_upload_the_camera_refuses_raises(session: zivodizu.Session,
                                             camera: CameraServer) -> None:
    camera.write("TAKEN.TXT", b"x")
    with pytest.raises(zivodizu.ZivodizuError) as refused:
        session.upload(b"y", name="TAKEN.TXT")
    assert refused.value.code == 0x200F
    with pytest.raises(ValueError, match="needs a name"):
        session.upload(b"y")
    assert (camera.storage / "TAKEN.TXT").read_bytes() == b"x"


def test_delete_and_protect_change_the_storage(camera: CameraServer) -> None:
    camera.write("A.TXT", b"a")
    camera.write("B.TXT", b"b")
    with camera.client() as client, client.open() as session:
        session.protect("A.TXT")
        assert session.object("A.TXT").protected
        with pytest.raises(zivodizu.ZivodizuError) as refused:
            session.delete("A.TXT")
        assert refused.value.name == "ObjectWriteProtected"
        session.protect("A.TXT", False)
        session.delete("A.TXT")
        session.delete(session.object("B.TXT"))
        assert session.objects() == []
    assert list(camera.storage.iterdir()) == []


def test_a_capture_makes_a_picture_with_a_thumbnail(session: zivodizu.Session,
                                                    camera: CameraServer) -> None:
    session.capture()
    added = next(e for e in session.events(timeout=10) if e.name == "ObjectAdded")
    picture = session.object(added.parameters[0])
    assert picture.name.startswith("CAPT") and picture.format == 0x3804
    thumbnail = session.thumbnail(picture)
    assert thumbnail[:2] == b"BM" and len(thumbnail) == picture.thumb_size
    assert session.read(picture, 0, 2) == b"BM"
