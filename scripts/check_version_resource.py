#!/usr/bin/env python3
"""Checks the version resource of a Windows executable.

Usage: check_version_resource.py EXE VERSION COPYRIGHT

Reads the VERSIONINFO resource out of EXE's resource section and checks that
ProductName is Brennick, that FileVersion and ProductVersion are VERSION, that
LegalCopyright is COPYRIGHT (LICENSE's copyright line), and that the numeric
file version is VERSION padded to four parts.
"""
import struct
import sys

RT_VERSION = 16


def fail(message):
    sys.exit(f"{sys.argv[1]}: {message}")


def version_resource(image):
    """The bytes of the first RT_VERSION resource."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    if not rsrc_rva:
        fail("no resource section")
    table = optional + optional_size
    for i in range(sections):
        size, rva, _, raw = struct.unpack_from("<4I", image, table + i * 40 + 8)
        if rva <= rsrc_rva < rva + max(size, 1):
            base = raw + rsrc_rva - rva
            break
    else:
        fail("resource directory outside every section")

    def entries(directory):
        named, ids = struct.unpack_from("<2H", image, base + directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<2I", image, base + directory + 16 + i * 8)

    def first_leaf(offset):
        while offset & 0x80000000:
            offset = next(entries(offset & 0x7FFFFFFF))[1]
        data_rva, data_size = struct.unpack_from("<2I", image, base + offset)
        start = base + data_rva - rsrc_rva
        return image[start:start + data_size]

    for name, offset in entries(0):
        if name == RT_VERSION:
            return first_leaf(offset)
    return fail("no VERSIONINFO resource")


def node(data, offset):
    """One VS_VERSIONINFO block: (key, value bytes, is text, children)."""
    length, value_length, is_text = struct.unpack_from("<3H", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_end = value_start + value_length * (2 if is_text else 1)
    children = []
    child = (value_end + 3) & ~3
    while child < end:
        children.append(node(data, child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, data[value_start:value_end], is_text, children


def main():
    exe, version, copyright_line = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(exe, "rb") as f:
        key, fixed, _, children = node(version_resource(f.read()), 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        fail("malformed VERSIONINFO")
    strings = {}
    for block, _, _, tables in children:
        if block == "StringFileInfo":
            for _, _, _, entries in tables:
                for name, value, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    file_version = struct.unpack_from("<2I", fixed, 8)
    expected = {
        "ProductName": "Brennick",
        "FileVersion": version,
        "ProductVersion": version,
        "LegalCopyright": copyright_line,
    }
    for name, value in expected.items():
        if strings.get(name) != value:
            fail(f"{name} is {strings.get(name)!r}, expected {value!r}")
    if file_version != (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]):
        fail(f"numeric file version {file_version} is not {version}")
    print(f"{exe}: " + ", ".join(f"{k} {v!r}" for k, v in sorted(strings.items())))


if __name__ == "__main__":
    main()
