#!/usr/bin/env python3
"""Writes the small legacy-format archives the archive tests read.

The engine only writes "VelmoFS"; these older layouts ("VelmoWeb", "VelmoRaw"
and "VelmoArchive") are made here from their byte layout. Node contents follow
one rule the tests share: byte i of node k is (i * 7 + k) % 251.

Run from anywhere: python3 make_legacy_fixtures.py [output folder]
"""
import lzma
import os
import struct
import sys

NODES = [("mainData", 3000), ("level0", 20000), ("sharedassets0.assets", 700), ("readme.resource", 0), ("x.resource", 129)]


def content(k, size):
    return bytes((i * 7 + k) % 251 for i in range(size))


def is_serialized_file(path):
    """No extension, or "assets" / "sharedAssets": the flag legacy readers derive too."""
    dot = path.rfind(".")
    if dot < 0 or "/" in path[dot:]:
        return True
    return path[dot + 1:] in ("", "assets", "sharedAssets")


def text(s):
    return s.encode() + b"\0"


def be32(v):
    return struct.pack(">I", v)


def be64(v):
    return struct.pack(">Q", v)


def lzma_with_props(data):
    """5 property bytes (lc=3, lp=0, pb=2, 64 KiB dictionary) and the raw stream."""
    dict_size = 1 << 16
    raw = lzma.compress(data, format=lzma.FORMAT_RAW,
                        filters=[{"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": dict_size, "lc": 3, "lp": 0, "pb": 2}])
    props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", dict_size)
    return props + raw


def legacy_stream():
    """The legacy directory (count; path, offset, size) followed by the node bytes."""
    directory_size = 4 + sum(len(p) + 1 + 8 for p, _ in NODES)
    out = be32(len(NODES))
    offset = directory_size
    for path, size in NODES:
        out += text(path) + be32(offset) + be32(size)
        offset += size
    for k, (_, size) in enumerate(NODES):
        out += content(k, size)
    return out


def legacy_file(signature, version, stored, uncompressed_size):
    fields = be32(version) + text("1.x.x") + text("1.0.0")
    if version >= 4:
        fields += b"\xAB" * 16 + be32(0x12345678)
    after_size = be32(1) + be32(2)  # first count, level count
    levels = be32(len(stored) // 2) + be32(uncompressed_size // 2) + be32(len(stored)) + be32(uncompressed_size)
    tail_len = (4 if version >= 2 else 0) + (4 if version >= 3 else 0)
    header_size = len(text(signature)) + len(fields) + 4 + 4 + len(after_size) + len(levels) + tail_len
    tail = b""
    if version >= 2:
        tail += be32(header_size + len(stored))
    if version >= 3:
        tail += be32(0)
    header = text(signature) + fields + be32(0) + be32(header_size) + after_size + levels + tail
    assert len(header) == header_size
    return header + stored


def velmo_web():
    stream = legacy_stream()
    packed = lzma_with_props(stream)
    stored = packed[:5] + struct.pack("<Q", len(stream)) + packed[5:]
    return legacy_file("VelmoWeb", 4, stored, len(stream))


def velmo_raw():
    stream = legacy_stream()
    return legacy_file("VelmoRaw", 3, stream, len(stream))


def velmo_archive():
    data = b"".join(content(k, size) for k, (_, size) in enumerate(NODES))
    split = 10000
    block0 = lzma_with_props(data[:split])
    block1 = data[split:]
    data_offset = 13 + 8
    trailer = data_offset + len(block0) + len(block1)

    tables = be32(data_offset) + be32(len(NODES))
    offset = 0
    for path, size in NODES:
        tables += be64(offset) + be64(size) + be32(4 if is_serialized_file(path) else 0) + text(path)
        offset += size
    tables += be32(2)
    tables += be64(0) + be64(split) + be64(len(data))
    stored0 = 0
    stored1 = len(block0)
    stored2 = stored1 + len(block1)
    tables += be64(stored0) + be32(1) + be32(0)
    tables += be64(stored1) + be32(0) + be32(0)
    tables += be64(stored2) + be32(0x3F) + be32(1)  # last entry's words are not interpreted

    head = be32(5) + text("1.x.x") + text("1.0.0") + b"\xCD" * 16 + be32(1) + be32(2)
    table_offset = len(head) + 4
    trailer_bytes = head + be32(table_offset) + tables
    return text("VelmoArchive") + be64(trailer) + block0 + block1 + trailer_bytes


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in (("legacy.velmoweb", velmo_web()), ("legacy.velmoraw", velmo_raw()), ("legacy.velmoarchive", velmo_archive())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
