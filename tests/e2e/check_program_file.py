#!/usr/bin/env python3
"""Checks the built perdurix.exe as a file: a 64-bit Windows GUI program (PE32+, GUI
subsystem) that needs no DLL beyond those every Windows has, so it runs where it is copied, and
that carries no symbol table or debug sections (a Release build ships stripped)."""

import struct
import sys

# DLLs that ship with every 64-bit Windows 10 and 11.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "winhttp.dll", "ws2_32.dll", "bcrypt.dll", "crypt32.dll", "imm32.dll",
}


def read_imports(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + 68)
    import_rva, _ = struct.unpack_from("<II", data, optional + 112 + 8)  # data directory 1

    section_table = optional + optional_size
    def to_offset(rva):
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, section_table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError("address outside the sections")

    symbols, = struct.unpack_from("<I", data, pe + 12)  # NumberOfSymbols of the COFF header
    section_names = [struct.unpack_from("<8s", data, section_table + 40 * i)[0].rstrip(b"\0").decode("latin-1")
                     for i in range(sections)]
    debug = [name for name in section_names if name.startswith((".debug", "/"))]

    names = []
    entry = to_offset(import_rva)
    while True:
        fields = struct.unpack_from("<IIIII", data, entry)
        if not any(fields):
            break
        name_at = to_offset(fields[3])
        names.append(data[name_at:data.index(b"\0", name_at)].decode("ascii"))
        entry += 20
    return magic, subsystem, names, symbols, debug


def main():
    with open(sys.argv[1], "rb") as program:
        magic, subsystem, dlls, symbols, debug = read_imports(program.read())
    problems = []
    if magic != 0x20B:
        problems.append("not a 64-bit (PE32+) program: magic %#x" % magic)
    if subsystem != 2:
        problems.append("not a GUI-subsystem program: subsystem %d" % subsystem)
    foreign = sorted(d for d in dlls if d.lower() not in SYSTEM_DLLS)
    if foreign:
        problems.append("needs DLLs that Windows does not have: " + ", ".join(foreign))
    if symbols or debug:
        problems.append("carries %d symbols and debug sections %s" % (symbols, ", ".join(debug) or "none"))
    print("imports: " + ", ".join(dlls))
    for problem in problems:
        print("FAIL: " + problem)
    print("%d passed, %d failed" % (4 - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
