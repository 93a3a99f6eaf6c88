"""Reads what the release checks need from PE32 images, COFF objects and ar archives, with
struct alone: the headers, the sections, the imports, the resources, and an object's symbols
and relocations. Used by tools/check-exe and tools/check-imports."""
import struct

# Section flags.
CODE = 0x20
EXECUTE = 0x20000000
WRITE = 0x80000000


class Unreadable(Exception):
    pass


def _unpack(form, data, at):
    try:
        return struct.unpack_from(form, data, at)
    except struct.error:
        raise Unreadable(f"cut short at {at:#x}") from None


def _section_table(data, at, count, strings):
    sections = []
    for index in range(count):
        entry = at + 40 * index
        raw_name = data[entry:entry + 8].rstrip(b"\0")
        # An object's long name is "/offset" into its string table.
        if raw_name.startswith(b"/") and strings is not None:
            start = strings + int(raw_name[1:])
            raw_name = data[start:data.index(b"\0", start)]
        size, address, raw_size, raw, relocations = _unpack("<IIIII", data, entry + 8)
        relocation_count, = _unpack("<H", data, entry + 32)
        flags, = _unpack("<I", data, entry + 36)
        sections.append({"name": raw_name.decode("latin-1"), "size": size, "address": address,
                         "raw_size": raw_size, "raw": raw, "relocations": relocations,
                         "relocation_count": relocation_count, "flags": flags})
    return sections


class Image:
    """A PE32 image: a 32-bit Windows exe or DLL."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Unreadable("no MZ header")
        pe, = _unpack("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Unreadable("no PE signature")
        self.header = pe
        coff = pe + 4
        (self.machine, count, self.timestamp, _symbols, _symbol_count, optional_size,
         self.characteristics) = _unpack("<HHIIIHH", data, coff)
        optional = coff + 20
        self.magic, = _unpack("<H", data, optional)
        if self.magic != 0x10B:
            # A PE32+ header lays its fields out otherwise: only the magic is read.
            self.subsystem = self.dll_characteristics = None
            self.directories = []
        else:
            self.subsystem, self.dll_characteristics = _unpack("<HH", data, optional + 68)
            directory_count, = _unpack("<I", data, optional + 92)
            self.directories = [_unpack("<II", data, optional + 96 + 8 * i)
                                for i in range(min(directory_count, 16))]
        self.sections = _section_table(data, optional + optional_size, count, None)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for section in self.sections:
            if section["address"] <= rva < section["address"] + max(section["size"], section["raw_size"]):
                return section["raw"] + rva - section["address"]
        raise Unreadable(f"RVA {rva:#x} lies in no section")

    def text(self, rva):
        at = self.offset(rva)
        end = self.data.find(b"\0", at)
        if end < 0:
            raise Unreadable(f"no end to the name at RVA {rva:#x}")
        return self.data[at:end].decode("latin-1")

    def imports(self):
        """Each import as (DLL as the image spells it, function name or "#ordinal")."""
        rva, _size = self.directory(1)
        found = []
        while rva:
            lookup, _time, _chain, name, bound = _unpack("<IIIII", self.data, self.offset(rva))
            if not (lookup or name or bound):
                break
            dll = self.text(name)
            thunk = lookup or bound
            while True:
                entry, = _unpack("<I", self.data, self.offset(thunk))
                if not entry:
                    break
                found.append((dll, f"#{entry & 0xFFFF}" if entry & 0x80000000 else self.text(entry + 2)))
                thunk += 4
            rva += 20
        return found

    def resources(self):
        """Each resource with numeric ids as (type, name, language, its bytes)."""
        rva, _size = self.directory(2)
        if not rva:
            return []
        root = self.offset(rva)

        def entries(directory):
            named, ids = _unpack("<HH", self.data, root + directory + 12)
            for index in range(named + ids):
                yield _unpack("<II", self.data, root + directory + 16 + 8 * index)

        found = []
        for kind, names in entries(0):
            for name, languages in entries(names & 0x7FFFFFFF):
                for language, leaf in entries(languages & 0x7FFFFFFF):
                    if (kind | name | language | leaf) & 0x80000000:
                        continue
                    data_rva, size = _unpack("<II", self.data, root + leaf)
                    at = self.offset(data_rva)
                    found.append((kind, name, language, self.data[at:at + size]))
        return found


class Object:
    """A COFF object: its sections, its symbols and which symbols its relocations name."""

    def __init__(self, name, data):
        self.name = name
        (machine, count, _time, symbols, symbol_count, optional_size,
         _characteristics) = _unpack("<HHIIIHH", data, 0)
        if machine != 0x14C or optional_size:
            raise Unreadable(f"{name} is no i386 COFF object")
        strings = symbols + 18 * symbol_count
        self.sections = _section_table(data, 20, count, strings)
        self.symbols = {}
        index = 0
        while index < symbol_count:
            at = symbols + 18 * index
            if data[at:at + 4] == b"\0\0\0\0":
                start = strings + _unpack("<I", data, at + 4)[0]
                symbol = data[start:data.index(b"\0", start)]
            else:
                symbol = data[at:at + 8].rstrip(b"\0")
            _value, section, _kind, storage, aux = _unpack("<IhHBB", data, at + 8)
            self.symbols[index] = {"name": symbol.decode("latin-1"), "section": section,
                                   "external": storage == 2}
            index += 1 + aux
        self.relocated = set()
        for s in self.sections:
            for r in range(s["relocation_count"]):
                target, = _unpack("<I", data, s["relocations"] + 10 * r + 4)
                if target in self.symbols:
                    self.relocated.add(self.symbols[target]["name"])

    def defines(self, symbol):
        return any(s["name"] == symbol and s["external"] and s["section"] > 0
                   for s in self.symbols.values())


def archive_members(data):
    """The members of an ar archive as (name, bytes), without its symbol and name tables."""
    if data[:8] != b"!<arch>\n":
        raise Unreadable("no ar archive")
    at, names, members = 8, b"", []
    while at + 60 <= len(data):
        name = data[at:at + 16].decode("latin-1").rstrip()
        size = int(data[at + 48:at + 58])
        body = data[at + 60:at + 60 + size]
        at += 60 + size + size % 2
        if name == "//":
            names = body
        elif name in ("/", "/SYM64/"):
            continue
        elif name.startswith("/"):
            start = int(name[1:])
            members.append((names[start:names.index(b"/\n", start)].decode("latin-1"), body))
        else:
            members.append((name.rstrip("/"), body))
    return members


def read(path):
    with open(path, "rb") as source:
        return source.read()
