#!/usr/bin/python3
"""Writes a gzip'd tar archive with hand-made entries, for tests of the data
archive unpacker: make_tarball.py [--xz=DICT | --damaged] OUT KIND:NAME[:ARG] ...

--xz=DICT writes an xz stream whose header declares a dictionary of DICT
bytes (a size xz can declare: 2^n or 3 * 2^n, up to 4 GiB - 1);
--damaged a gzip stream that turns to garbage halfway through the tar.

Kinds: db (an SQLite file, ARG = a text stored in it; a catalogue file name
gets the catalogue's tables), file (ARG = the content), dir, symlink and
hardlink (ARG = the target), chardev, fifo; hostile databases (catalogue
tables, plus what the kind says): plaindb (no catalogue tables), viewdb (isoftware is a recursive view),
triggerdb, extradb (one more table), columndb (a generated column),
corruptdb (a damaged page), versiondb (ARG = the column definitions of the
version table); pictures: picture (ARG = FORMAT:WIDTHxHEIGHT, the header of
a png, jpeg (an APP0 and a comment segment before the frame), gif, bmp,
bmpcore (the old 12-byte header), webp (VP8), webpl (VP8L) or webpx (VP8X)
picture of that declared size; FORMAT:WIDTHxHEIGHT:PAD:LAST adds PAD zero
bytes and the text LAST behind the header); and large members: sparse (ARG = the
declared size, a GNU sparse member of one hole), declared (a header that
declares ARG bytes, with no data behind); extended headers: headers (ARG =
a comma-separated list of TYPE=SIZE, each an extended header of that size
in front of NAME, a 16x16 PNG picture; TYPE x or g is a pax header (extended
or global) holding one comment, L or K a GNU long name or link that names
NAME; a negative SIZE is written in base-256); many (ARG = a count, that
many copies of one header block: an empty file NAME, or a directory when
NAME ends in "/"). A NAME may hold %XX escapes (%3A for a colon, %0A for a
line break).
"""
import io
import lzma
import os
import sqlite3
import struct
import sys
import tarfile
import tempfile
import urllib.parse
import zlib

ISOFTWARE = ("software varchar(100) primary key NOT NULL, id bigint(20) NOT NULL, title varchar(200),"
             " size int(11), cversion varchar(50), checkedTime bigint(20), short_desc varchar(255),"
             " score decimal(12,1), ratercount bigint(20), status smallint(6), categoryId bigint(20),"
             " recommend smallint(6), presenter varchar(100), auditor varchar(100), verified smallint(6),"
             " origin varchar(100), downloadedCount bigint(20), totalDownloadedCount bigint(20),"
             " cmd varchar(200), method smallint(6), prevDownloadedCount bigint(20),"
             " totalUninstalledCount bigint(20), isSys smallint(6), isLocalSource smallint(6),"
             " presentercomment varchar(5000), archiveurl varchar(256), component varchar(128),"
             " company varchar(128), author varchar(128), homepage varchar(256), long_desc longtext,"
             " en_title varchar(255), en_desc longtext, iconPath varchar(255)")
TABLES = {
    "dudodavudevozu2.db": [("isoftware", ISOFTWARE),
                           ("version", "version bigint(20) NOT NULL, updatedTime varchar(32)")],
    "dudodavudevozu3.db": [("vam_software_category", "id bigint(20) NOT NULL, pid bigint(20),"
                            " title varchar(100), path varchar(100), modifiedtime bigint(20),"
                            " createdtime bigint(20), PRIMARY KEY (id)")],
    "drivecenter2.db": [("drive_info", "id bigint(20) primary key NOT NULL, category_id bigint(20),"
                         " drive_name varchar(100), package_name varchar(100), dversion varchar(100),"
                         " `size` bigint(20), model varchar(100), star bigint(4), company varchar(100),"
                         " pril varchar(20), descript varchar(2000), create_date datetime,"
                         " auth_date datetime, cert_no varchar(30), totalDownloadedCount bigint(20),"
                         " iconPath varchar(255)")],
}


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def padded_picture(spec):
    kind, size, pad, last = (spec.split(":") + ["0", ""])[:4]
    return picture_bytes(kind + ":" + size) + bytes(int(pad)) + last.encode()


def picture_bytes(spec):
    """The header of a picture of the declared size (no pixel data: only
    the header is read)."""
    kind, size = spec.split(":")
    w, h = (int(v) for v in size.split("x"))
    if kind == "png":
        return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + png_chunk(b"IEND", b""))
    if kind == "jpeg":
        app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
        comment = b"\xff\xfe" + struct.pack(">H", 2 + 300) + b"c" * 300
        frame = b"\xff\xc2" + struct.pack(">HBHHB", 17, 8, h, w, 3) + b"\x01\x22\0\x02\x11\x01\x03\x11\x01"
        return b"\xff\xd8" + app0 + comment + frame + b"\xff\xd9"
    if kind == "gif":
        return b"GIF89a" + struct.pack("<HHBBB", w, h, 0, 0, 0) + b";"
    if kind == "bmp":
        return b"BM" + struct.pack("<IIIIiiHH", 54, 0, 54, 40, w, -h, 1, 24) + bytes(24)
    if kind == "bmpcore":
        return b"BM" + struct.pack("<IIIIHHHH", 26, 0, 26, 12, w, h, 1, 24)
    riff = {"webp": b"VP8 " + struct.pack("<I", 10) + b"\0\0\0\x9d\x01\x2a" + struct.pack("<HH", w, h),
            "webpl": b"VP8L" + struct.pack("<IBI", 5, 0x2F, (w - 1) | ((h - 1) << 14)),
            "webpx": b"VP8X" + struct.pack("<II", 10, 0) + (w - 1).to_bytes(3, "little")
            + (h - 1).to_bytes(3, "little")}[kind]
    return b"RIFF" + struct.pack("<I", 4 + len(riff)) + b"WEBP" + riff


def sqlite_bytes(name, text, kind="db"):
    plain = [("marker", "text varchar(100)")]
    tables = plain if kind == "plaindb" else TABLES.get(os.path.basename(name), plain)
    if kind == "versiondb":
        tables = [t if t[0] != "version" else ("version", text) for t in tables]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "x.db")
        db = sqlite3.connect(path)
        for table, columns in tables:
            if kind == "viewdb" and table == "isoftware":
                db.execute("create view isoftware as with recursive n(x) as (select 1 union all"
                           " select x + 1 from n) select x as software from n")
            else:
                db.execute("create table %s (%s)" % (table, columns))
        if kind == "triggerdb":
            db.execute("create trigger t after insert on %s begin select 1; end" % tables[0][0])
        elif kind == "extradb":
            db.execute("create table extra (x)")
        elif kind == "columndb":
            db.execute("create table gen (a, b as (a * 2))")
        # The text makes files of different texts differ.
        db.execute("pragma user_version = %d" % (zlib.crc32(text.encode("utf-8")) & 0x7FFFFFFF))
        db.commit()
        db.close()
        with open(path, "rb") as f:
            data = bytearray(f.read())
    if kind == "corruptdb":
        # Garbage over the second page, where the first table's b-tree starts.
        page = int.from_bytes(data[16:18], "big")
        data[page:page + 64] = b"\xff" * 64
    return bytes(data)


def sparse_member(name, size):
    """A GNU sparse member (old format): one map entry of 0 bytes at `size`."""
    info = tarfile.TarInfo(name)
    info.mtime, info.mode, info.size = 1700000000, 0o644, 0
    header = bytearray(info.tobuf(tarfile.GNU_FORMAT))
    header[156] = ord("S")
    header[386:398] = b"%011o\0" % size      # offset of the only data chunk
    header[398:410] = b"%011o\0" % 0         # its length
    header[483:495] = b"%011o\0" % size      # real size
    header[148:156] = b"        "
    header[148:156] = b"%06o\0 " % sum(header[:512])
    return bytes(header[:512])


def write_padded(tar, chunks, size):
    """Writes the chunks (`size` bytes in all) and pads them to a block."""
    for chunk in chunks:
        tar.fileobj.write(chunk)
    pad = -size % tarfile.BLOCKSIZE
    tar.fileobj.write(b"\0" * pad)
    tar.offset += size + pad


def header_body(kind, name, size):
    """The body of an extended header, in chunks of at most 1 MiB."""
    if kind in ("x", "g"):
        head = b"%d comment=" % size
        yield head
        left = size - len(head) - 1
    else:
        head = name.encode("utf-8") + b"\0"
        yield head
        left = size - len(head)
    block = (b"a" if kind in ("x", "g") else b"\0") * (1 << 20)
    while left > 0:
        yield block[:min(left, len(block))]
        left -= len(block)
    if kind in ("x", "g"):
        yield b"\n"


def extended_headers(tar, name, spec):
    """Extended headers as `spec` lists them, then NAME as a small picture."""
    for item in spec.split(","):
        kind, size = item.split("=")
        size = int(size)
        info = tarfile.TarInfo("././@Header")
        info.mtime, info.mode, info.type, info.size = 1700000000, 0o644, kind.encode("ascii"), size
        tar.fileobj.write(info.tobuf(tarfile.GNU_FORMAT))
        tar.offset += tarfile.BLOCKSIZE
        if size > 0:
            write_padded(tar, header_body(kind, name, size), size)
    data = picture_bytes("png:16x16")
    info = tarfile.TarInfo(name)
    info.mtime, info.mode, info.size = 1700000000, 0o644, len(data)
    tar.addfile(info, io.BytesIO(data))


def many_members(tar, name, count):
    """`count` copies of one header block, written in batches: far quicker
    than tarfile's member by member."""
    info = tarfile.TarInfo(name)
    info.mtime, info.mode = 1700000000, 0o644
    if name.endswith("/"):
        info.type, info.mode = tarfile.DIRTYPE, 0o755
    block = info.tobuf(tarfile.GNU_FORMAT)
    batch = 10000
    for start in range(0, count, batch):
        tar.fileobj.write(block * min(batch, count - start))
    tar.offset += count * len(block)


def dictionary_byte(size):
    """The LZMA2 property byte that declares a dictionary of `size` bytes."""
    if size >= 0xFFFFFFFF:
        return 40
    for bits in range(40):
        if (2 | (bits & 1)) << (bits // 2 + 11) == size:
            return bits
    sys.exit("xz cannot declare a dictionary of %d bytes" % size)


def xz_declaring(tar_bytes, dictionary):
    """The tar as an xz stream compressed with a small dictionary, its block
    header then declaring `dictionary` (a larger one decodes the same)."""
    data = bytearray(lzma.compress(tar_bytes, format=lzma.FORMAT_XZ,
                                   filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 4096}]))
    start = 12  # the stream header
    size = (data[start] + 1) * 4
    at = start + 2
    for flag in (0x40, 0x80):  # compressed and uncompressed sizes
        if data[start + 1] & flag:
            while data[at] & 0x80:
                at += 1
            at += 1
    assert data[at:at + 2] == b"\x21\x01", "not one LZMA2 filter"
    data[at + 2] = dictionary_byte(dictionary)
    end = start + size - 4
    data[end:end + 4] = struct.pack("<I", zlib.crc32(bytes(data[start:end])))
    return bytes(data)


def gzip_damaged(tar_bytes):
    """The first half of the tar as gzip, then bytes no deflate block starts with."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    half = compressor.compress(tar_bytes[:len(tar_bytes) // 2]) + compressor.flush(zlib.Z_FULL_FLUSH)
    return half + b"\xff" * 64


def main():
    args = sys.argv[1:]
    post = None
    if args[0].startswith("--xz="):
        dictionary = int(args.pop(0)[5:])
        post = lambda data: xz_declaring(data, dictionary)
    elif args[0] == "--damaged":
        args.pop(0)
        post = gzip_damaged
    out, entries = args[0], args[1:]
    if post:
        with tempfile.TemporaryDirectory() as d:
            write_tar(os.path.join(d, "x.tar"), "w", entries)
            with open(os.path.join(d, "x.tar"), "rb") as f:
                data = post(f.read())
        with open(out, "wb") as f:
            f.write(data)
    else:
        write_tar(out, "w:gz", entries)


def write_tar(out, mode, entries):
    # The quickest compression: some archives carry gigabytes of headers.
    options = {"compresslevel": 1} if mode == "w:gz" else {}
    with tarfile.open(out, mode, format=tarfile.GNU_FORMAT, **options) as tar:
        for entry in entries:
            kind, name, arg = (entry.split(":", 2) + [""])[:3]
            name = urllib.parse.unquote(name)
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            info.mode = 0o644
            data = None
            if kind in ("db", "plaindb", "viewdb", "triggerdb", "extradb", "columndb", "corruptdb",
                        "versiondb"):
                data = sqlite_bytes(name, arg, kind)
            elif kind == "picture":
                data = padded_picture(arg)
            elif kind == "sparse":
                tar.fileobj.write(sparse_member(name, int(arg)))
                tar.offset += 512
                continue
            elif kind == "declared":
                info.size = int(arg)
                tar.fileobj.write(info.tobuf(tarfile.GNU_FORMAT))
                tar.offset += 512
                break
            elif kind == "headers":
                extended_headers(tar, name, arg)
                continue
            elif kind == "many":
                many_members(tar, name, int(arg))
                continue
            elif kind == "file":
                data = arg.encode("utf-8")
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, arg
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, arg
            elif kind == "chardev":
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            else:
                sys.exit("unknown kind " + kind)
            if data is not None:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
            else:
                tar.addfile(info)


main()
