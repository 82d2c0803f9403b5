#!/usr/bin/python3 -I
"""Puts the contents of a data archive of the store server in place.

  app_data_unpack.py APPDIR/ ARCHIVE

APPDIR is the application directory (a trailing "/" is allowed), ARCHIVE the
file name of the saved archive inside it ("varerevuvadbs.tar.gz" or
"images.tar.gz"). The archive comes from the network and this runs as root,
so nothing is taken on trust: the archive is read completely into a staging
directory first, and only these entries are accepted:
  dudodavudevozu2.db, dudodavudevozu3.db, drivecenter2.db  (SQLite files, at the top)
  data/images/...                                            (pictures and their directories)
An absolute path, a ".." component, a path deeper than 16 levels or longer
than 1024 bytes (or with a name above 255), a link, a device or fifo, a
sparse member, a member or a total above the size bounds (or above the free
space), more than 100000 members, extended headers (pax headers, GNU long
names and links) above their bounds, or any other name refuses the whole
archive; all of this is judged on the headers, in one pass before anything
is written, which keeps of each member only its path, where its data starts
and its size (the staging pass then reads no header again). Each database
must pass SQLite's integrity check and hold exactly the catalogue's tables and
columns (the version table: its first column, then any plain columns), with
no view and no trigger. Each picture must be a PNG, JPEG, GIF, BMP or WebP
file whose header declares at most 8192 pixels a side and 16777216 pixels
in all, the budget the client decodes pictures within; one that does not
refuses the whole archive, as any other bad member does. Only when every entry is good are the
files flushed to disk (one syncfs) and moved into place, each step an atomic rename: a
staged directory whose path is free goes in place whole, one whose path
holds a directory of this kind's pictures alone is swapped with it
(renameat2's exchange; the pictures in place it does not replace are first
linked into it, so they stay until the list stops naming them), and
elsewhere the entries go one by one. A picture of the same path and bytes
as the one in place is not staged at all: it stays as it is (a directory
holding such pictures takes its new entries one by one), so a run of an
unchanged archive writes no picture. Otherwise the old data stays as it was. A gzip or bzip2 stream, or an xz
stream decoded within 128 MiB, is read; a damaged stream refuses the
archive like a bad member, with one line saying why.

The pictures in place are those of the last archive of each kind: the
picture archive ("images.tar.gz") and the database archive (any other
name). Each kind has its own list in APPDIR, "imgfiles.txt" and
"dbimgfiles.txt". Once an archive's pictures are in place, its kind's list
names them (the switch, one atomic rename), and then every file below
data/images that neither list names goes. A run stopped before the switch
leaves the pictures of the old archive, one stopped after it those of the
new one; what a stopped run left beside the listed pictures goes at the
start of the next run. An archive with databases first names its old and
new pictures together, then renames the databases, then names the new
pictures alone: wherever a run stops, the lists name every picture the
databases in place may show. So the pictures take at most the room of one
archive of each kind (two of the database archive after a stop) and what
one run stages. A picture that takes the place of a directory, or a
directory that of a picture, replaces it, as the later of two members of
one name does, unless what it replaces is a picture the other kind's list
names, or, of a database archive, one its own list names (the databases in
place show those until the new ones are in place, and the two cannot be
there together): then the new picture is left out, with a line saying so,
and the rest of the archive goes in place. A picture of the very path of
one of the other kind replaces it, with no line: both lists then name it,
and it stays while either does.

Standard output carries the run's report lines alone, never text from the
archive (everything else, such as why an archive was refused, goes to
standard error):
  app_data_unpack: progress: PHASE COUNT   when a phase starts, then at least
      every second while it works: leftovers, tidy, scan, headers, staging,
      check (a database's integrity check), flush, placement, old_pictures,
      removal; COUNT is how much it has done (entries, bytes of the archive
      read, steps of SQLite's machine, kilobytes written back)
  app_data_unpack: members: N              once, after the header pass
  app_data_unpack: placed                  the lists and pictures are in place:
      the run has succeeded, whatever happens next
After "placed" the run only removes the staging directory, with what the
swaps took out, its disk requests behind others'; a run stopped there leaves
nothing a list names missing, and the next run removes the rest first
(phase leftovers).

Python runs isolated (-I): without it the working directory and the
environment's paths would come first on the import path.

Exit code 0 on success, 1 when refused or failed (unless "placed" came
before), 2 on wrong usage.
"""
import contextlib
import errno
import fcntl
import io
import lzma
import os
import platform
import shutil
import signal
import sqlite3
import stat
import sys
import tarfile
import tempfile
import threading
import time
import zlib

CATALOGUE_FILES = {"dudodavudevozu2.db", "dudodavudevozu3.db", "drivecenter2.db"}
PICTURE_DIR = "data/images"
PICTURE_ARCHIVE = "images.tar.gz"
# The pictures in place of each kind of archive, NUL-terminated relative
# paths. A missing list names none (no archive of its kind has brought any
# yet), as long as the other list is there; with neither, what is in place
# is not known and nothing is removed. An earlier version kept one list,
# "imgfiles.txt", of the pictures of both kinds.
PICTURE_LIST = "imgfiles.txt"
DATABASE_PICTURE_LIST = "dbimgfiles.txt"
# A list that is there but cannot be read: nothing is removed while it stays.
DAMAGED = "damaged"
# The damaged lists this run has said so of, once each.
reported_damaged = set()
SQLITE_MAGIC = b"SQLite format 3\x00"
MiB = 1 << 20
MAX_MEMBER_BYTES = 512 * MiB
MAX_TOTAL_BYTES = 2048 * MiB
# Left free on the file system after the staged copy.
FREE_SPACE_RESERVE = 64 * MiB
# tarfile reads an extended header (pax header, GNU long name or link) whole
# into memory before it hands out the member it belongs to, so these bounds
# are checked on each header block before its body is read: the headers in
# front of one member together, and those of the whole archive together.
MAX_MEMBER_HEADER_BYTES = MiB
MAX_ARCHIVE_HEADER_BYTES = 16 * MiB
EXTENDED_HEADER_TYPES = {tarfile.XHDTYPE, tarfile.XGLTYPE, tarfile.SOLARIS_XHDTYPE,
                         tarfile.GNUTYPE_LONGNAME, tarfile.GNUTYPE_LONGLINK}
# tarfile reads a chain of extended headers by recursion, so their number in
# front of one member is bounded too; archivers write at most a few.
MAX_MEMBER_HEADERS = 8
# The catalogue needs three databases and, for each of some ten thousand
# apps and drivers, a directory, an icon and a few more pictures: far fewer
# members than this. The bound is checked while the headers stream past,
# before anything is written, so an archive declaring millions of members
# is refused after reading this many headers (about a second), in little
# memory.
MAX_MEMBERS = 100000
# data/images/<package>/<picture> is four deep. The bounds leave room for a
# few subdirectories, keep every path far within what the file system takes
# and keep the staging directories far from Python's recursion limit.
MAX_PATH_DEPTH = 16
MAX_NAME_BYTES = 255
MAX_PATH_BYTES = 1024
MAX_PICTURE_LIST_BYTES = MAX_MEMBERS * (MAX_PATH_BYTES + 1)
# An xz header declares the dictionary its decoder allocates, up to 4 GiB;
# xz's strongest preset needs 65 MiB.
XZ_MEMORY_LIMIT = 128 * MiB
GZIP_MAGIC = b"\x1f\x8b"
BZIP2_MAGIC = b"BZh"
TAR_MAGIC_OFFSET = 257
# The size the header pass notes for a directory member.
DIRECTORY = -1
# Tests stop a run with SIGKILL at one of the steps crash_point() names.
CRASH_POINT = os.environ.get("ZUZUZOZO_TEST_UNPACK_CRASH_AT", "")

ISOFTWARE = ["software", "id", "title", "size", "cversion", "checkedTime", "short_desc", "score",
             "ratercount", "status", "categoryId", "recommend", "presenter", "auditor", "verified",
             "origin", "downloadedCount", "totalDownloadedCount", "cmd", "method",
             "prevDownloadedCount", "totalUninstalledCount", "isSys", "isLocalSource",
             "presentercomment", "archiveurl", "component", "company", "author", "homepage",
             "long_desc", "en_title", "en_desc", "iconPath"]
CATEGORY = ["id", "pid", "title", "path", "modifiedtime", "createdtime"]
DRIVE_INFO = ["id", "category_id", "drive_name", "package_name", "dversion", "size", "model",
              "star", "company", "pril", "descript", "create_date", "auth_date", "cert_no",
              "totalDownloadedCount", "iconPath"]
# The tables, with their columns in order, each catalogue file must hold.
SCHEMAS = {
    "dudodavudevozu2.db": {"isoftware": ISOFTWARE, "version": ["version"]},
    "dudodavudevozu3.db": {"vam_software_category": CATEGORY},
    "drivecenter2.db": {"drive_info": DRIVE_INFO},
}
# Tables of which only the listed leading columns are read; the server may
# add plain columns after them.
OPEN_TABLES = {"version"}
# SQLite's own bookkeeping tables that a file may carry.
INTERNAL_TABLES = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat4"}
MAX_PICTURE_SIDE = 8192
MAX_PICTURE_PIXELS = 16777216
# JPEG frame headers (SOF0-SOF15 but DHT, JPG and DAC).
JPEG_FRAME_MARKERS = set(range(0xC0, 0xD0)) - {0xC4, 0xC8, 0xCC}


class Refused(Exception):
    pass


class Progress:
    """The run's report lines, alone on standard output (what the archive
    holds never goes there): the service stops a run that has said nothing
    for a while, so each phase that may take long says, when it starts and
    then at least every INTERVAL seconds while it works, how much it has
    done. Lines are written whole, from any thread."""

    INTERVAL = 1.0
    PREFIX = "app_data_unpack: "

    def __init__(self):
        self.lock = threading.Lock()
        self.phase, self.count, self.last = "", 0, 0.0
        self.deaf = False

    def line(self, text):
        with self.lock:
            self.last = time.monotonic()
            if self.deaf:
                return
            try:
                os.write(1, (self.PREFIX + text + "\n").encode("ascii"))
            except OSError:
                # No one reads any more; the work goes on.
                self.deaf = True

    def report(self):
        self.line("progress: %s %d" % (self.phase, self.count))

    def start(self, phase):
        self.phase, self.count = phase, 0
        self.report()

    def advance(self, amount=1):
        self.count += amount
        if time.monotonic() - self.last >= self.INTERVAL:
            self.report()

    @contextlib.contextmanager
    def during(self, phase):
        """A phase within another, which goes on afterwards where it was."""
        outer = self.phase, self.count
        self.start(phase)
        try:
            yield
        finally:
            self.phase, self.count = outer


PROGRESS = Progress()


class ArchiveFile(io.FileIO):
    """The archive file on disk, each read of it counting as progress (in
    bytes): the header and staging passes are as far as their reads."""

    def read(self, size=-1):
        data = super().read(size)
        PROGRESS.advance(len(data))
        return data

    def readinto(self, buffer):
        count = super().readinto(buffer)
        PROGRESS.advance(count or 0)
        return count


class BoundedTarInfo(tarfile.TarInfo):
    """Judges each header block before tarfile reads what follows it."""

    def _proc_member(self, tar):
        if self.size < 0:
            # Base-256 sizes can be negative; a read of a negative size reads
            # the rest of the archive.
            raise Refused("negative size in the header of %r" % self.name)
        if self.type == tarfile.GNUTYPE_SPARSE:
            # Its extension blocks are read into memory, as many as it chains.
            raise Refused("sparse member: %r" % self.name)
        if self.type in EXTENDED_HEADER_TYPES:
            tar.count_header(self.size)
        else:
            tar.member_header_bytes = 0
            tar.member_headers = 0
        return super()._proc_member(tar)

    # The sparse formats of pax headers read their maps (one of them from
    # the member's data, without a bound); sparse members are refused anyway.
    def _proc_gnusparse_00(self, next, pax_headers, buf):
        raise Refused("sparse member (pax)")

    _proc_gnusparse_01 = _proc_gnusparse_10 = _proc_gnusparse_00


class BoundedTarFile(tarfile.TarFile):
    tarinfo = BoundedTarInfo

    def __init__(self, *args, **kwargs):
        # Set before the base class reads the first header.
        self.member_header_bytes = 0
        self.member_headers = 0
        self.archive_header_bytes = 0
        super().__init__(*args, **kwargs)

    def count_header(self, size):
        self.member_headers += 1
        if self.member_headers > MAX_MEMBER_HEADERS:
            raise Refused("more than %d extended headers in front of a member" % MAX_MEMBER_HEADERS)
        self.member_header_bytes += size
        # An empty header still costs its block.
        self.archive_header_bytes += max(size, tarfile.BLOCKSIZE)
        if self.member_header_bytes > MAX_MEMBER_HEADER_BYTES:
            raise Refused("extended headers of a member above %d bytes" % MAX_MEMBER_HEADER_BYTES)
        if self.archive_header_bytes > MAX_ARCHIVE_HEADER_BYTES:
            raise Refused("extended headers above %d bytes in all" % MAX_ARCHIVE_HEADER_BYTES)


class XzReader(io.RawIOBase):
    """An xz (or lzma) stream, decoded with at most XZ_MEMORY_LIMIT bytes:
    tarfile's own xz reader allocates whatever dictionary the header asks
    for."""

    def __init__(self, file):
        super().__init__()
        self._file = file
        self._decoder = lzma.LZMADecompressor(memlimit=XZ_MEMORY_LIMIT)

    def readable(self):
        return True

    def readinto(self, buffer):
        data = self._decode(len(buffer))
        buffer[:len(data)] = data
        return len(data)

    def _decode(self, size):
        while not self._decoder.eof:
            chunk = b""
            if self._decoder.needs_input:
                chunk = self._file.read(64 * 1024)
                if not chunk:
                    raise Refused("xz stream cut short")
            try:
                data = self._decoder.decompress(chunk, size)
            except lzma.LZMAError as e:
                raise Refused("xz stream: %s (its decoder may take %d MiB)" % (e, XZ_MEMORY_LIMIT // MiB))
            if data:
                return data
        return b""


@contextlib.contextmanager
def open_archive(archive):
    """The archive as a tar file of bounded headers: gzip, bzip2 or no
    compression as tarfile reads them, anything else as an xz stream."""
    with ArchiveFile(archive) as f:
        head = f.read(TAR_MAGIC_OFFSET + 5)
        f.seek(0)
        if head.startswith(GZIP_MAGIC):
            tar = BoundedTarFile.open(fileobj=f, mode="r:gz")
        elif head.startswith(BZIP2_MAGIC):
            tar = BoundedTarFile.open(fileobj=f, mode="r:bz2")
        elif head[TAR_MAGIC_OFFSET:] == b"ustar":
            tar = BoundedTarFile.open(fileobj=f, mode="r:")
        else:
            # Read in one pass, as a stream; both passes over it open it again.
            tar = BoundedTarFile.open(fileobj=XzReader(f), mode="r|")
        with tar:
            yield tar


def header_checks_apply():
    """Whether this Python's tarfile still processes headers through the
    methods BoundedTarInfo overrides; without them the bounds would not hold."""
    return all(callable(getattr(tarfile.TarInfo, m, None)) for m in
               ("_proc_member", "_proc_gnusparse_00", "_proc_gnusparse_01", "_proc_gnusparse_10"))


def shown(name):
    """The name for a message, cut short: a hostile one can be megabytes."""
    return repr(name if len(name) <= 120 else name[:120] + "...")


def clean_name(name):
    """The entry's relative path without "./" prefixes; refuses absolute paths,
    ".." components and paths beyond the depth and length bounds."""
    if name.startswith("/"):
        raise Refused("absolute path: %s" % shown(name))
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if ".." in parts:
        raise Refused("'..' in path: %s" % shown(name))
    if len(parts) > MAX_PATH_DEPTH:
        raise Refused("path deeper than %d levels: %s" % (MAX_PATH_DEPTH, shown(name)))
    path = "/".join(parts)
    encoded = os.fsencode(path)
    # No name is longer than the path; most paths are shorter than a name.
    if len(encoded) > MAX_NAME_BYTES and any(len(os.fsencode(p)) > MAX_NAME_BYTES for p in parts):
        raise Refused("name longer than %d bytes in path: %s" % (MAX_NAME_BYTES, shown(name)))
    if len(encoded) > MAX_PATH_BYTES:
        raise Refused("path longer than %d bytes: %s" % (MAX_PATH_BYTES, shown(name)))
    return path


def is_picture_path(path):
    return path.startswith(PICTURE_DIR + "/")


def accept_dir(path):
    return path in ("", "data", PICTURE_DIR) or is_picture_path(path)


def headers(tar):
    """The archive's members in order, none of them kept: tarfile would hold
    every header it read, and an archive can declare millions. Refuses the
    archive at the first member above MAX_MEMBERS."""
    count = 0
    while True:
        member = tar.next()
        if member is None:
            return
        tar.members.clear()
        count += 1
        if count > MAX_MEMBERS:
            raise Refused("more than %d members" % MAX_MEMBERS)
        yield member


def check_header(member):
    """Judges a member from its header alone; returns its clean path."""
    if member.issparse():
        raise Refused("sparse member: %s" % shown(member.name))
    if member.size > MAX_MEMBER_BYTES:
        raise Refused("member too large (%d bytes): %s" % (member.size, shown(member.name)))
    path = clean_name(member.name)
    if member.isdir():
        if not accept_dir(path):
            raise Refused("unexpected directory: %s" % shown(member.name))
    elif not member.isreg():
        raise Refused("not a regular file (link, device or fifo): %s" % shown(member.name))
    elif path not in CATALOGUE_FILES and not is_picture_path(path):
        raise Refused("unexpected file: %s" % shown(member.name))
    return path


def check_headers(archive, staging):
    """One pass over the headers before anything is written: refuses any
    member check_header() refuses, too many members, and sizes above the
    bounds or the free space. Returns what the staging pass needs of each
    member, so that it reads no header again: its clean path, where its data
    starts in the unpacked stream and its size (DIRECTORY for a directory).
    At most MAX_MEMBERS of them, each path within MAX_PATH_BYTES: no more
    than a picture list holds."""
    members, total = [], 0
    PROGRESS.start("headers")
    with open_archive(archive) as tar:
        # Each member is judged before the reader skips over the data it
        # declares.
        for member in headers(tar):
            path = check_header(member)
            total += member.size
            if total > MAX_TOTAL_BYTES:
                raise Refused("archive too large (more than %d bytes)" % MAX_TOTAL_BYTES)
            members.append((path, member.offset_data, DIRECTORY if member.isdir() else member.size))
    fs = os.statvfs(staging)
    if total + FREE_SPACE_RESERVE > fs.f_bavail * fs.f_frsize:
        raise Refused("not enough free space for %d bytes" % total)
    return members


def check_database(path, name):
    """Refuses a database that fails SQLite's integrity check or differs from
    the catalogue's tables and columns (a view, a trigger, a virtual table or
    a generated column could make every later read run away)."""
    try:
        db = sqlite3.connect("file:%s?mode=ro&immutable=1" % path, uri=True)
    except sqlite3.Error as e:
        raise Refused("database cannot be opened: %r: %s" % (name, e))
    # SQLite calls this every few thousand steps of its machine: the
    # integrity check of a large file takes a while.
    db.set_progress_handler(lambda: PROGRESS.advance() or 0, 10000)
    try:
        db.execute("PRAGMA trusted_schema = OFF")
        objects = db.execute("SELECT type, name, tbl_name, sql FROM sqlite_master").fetchall()
        tables = {}
        for kind, obj, table, sql in objects:
            if kind == "index":
                continue
            if kind != "table" or (sql or "").upper().lstrip().startswith("CREATE VIRTUAL"):
                raise Refused("%s %r in database %r" % (kind, obj, name))
            if obj not in INTERNAL_TABLES:
                tables[obj] = [(row[1], row[6]) for row in
                               db.execute("PRAGMA table_xinfo(%s)" % quote_identifier(obj))]
        if not schema_matches(tables, SCHEMAS[name]):
            raise Refused("unexpected tables or columns in database %r" % name)
        if db.execute("PRAGMA integrity_check").fetchall() != [("ok",)]:
            raise Refused("database fails the integrity check: %r" % name)
    except sqlite3.Error as e:
        raise Refused("database cannot be read: %r: %s" % (name, e))
    finally:
        db.close()


def schema_matches(tables, schema):
    """Whether `tables` ({name: [(column, hidden)]}) are the schema's tables
    with its columns, none of them generated or hidden."""
    if set(tables) != set(schema):
        return False
    for table, expected in schema.items():
        columns = tables[table]
        if any(hidden != 0 for _, hidden in columns):
            return False
        names = [column for column, _ in columns]
        if table in OPEN_TABLES:
            names = names[:len(expected)]
        if names != expected:
            return False
    return True


def read_exact(f, size):
    data = f.read(size)
    if len(data) != size:
        raise Refused("picture header cut short")
    return data


def jpeg_size(f):
    """Width and height from the first frame header, skipping the segments
    before it without reading them."""
    f.seek(2)
    while True:
        if read_exact(f, 1) != b"\xff":
            raise Refused("damaged JPEG segment list")
        marker = read_exact(f, 1)[0]
        while marker == 0xFF:
            marker = read_exact(f, 1)[0]
        if marker == 0x01 or 0xD0 <= marker <= 0xD8:
            continue
        if marker in (0xD9, 0xDA):
            raise Refused("JPEG without a frame header")
        length = int.from_bytes(read_exact(f, 2), "big")
        if marker in JPEG_FRAME_MARKERS:
            frame = read_exact(f, 5)
            return int.from_bytes(frame[3:5], "big"), int.from_bytes(frame[1:3], "big")
        if length < 2:
            raise Refused("damaged JPEG segment length")
        f.seek(length - 2, os.SEEK_CUR)


def webp_size(head):
    chunk = head[12:16]
    if chunk == b"VP8 " and head[23:26] == b"\x9d\x01\x2a":
        return (int.from_bytes(head[26:28], "little") & 0x3FFF,
                int.from_bytes(head[28:30], "little") & 0x3FFF)
    if chunk == b"VP8L" and head[20] == 0x2F:
        bits = int.from_bytes(head[21:25], "little")
        return (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1
    if chunk == b"VP8X":
        return (int.from_bytes(head[24:27], "little") + 1,
                int.from_bytes(head[27:30], "little") + 1)
    raise Refused("unknown WebP header")


def picture_size(f):
    """(format, width, height) as the picture's header declares them."""
    head = f.read(32).ljust(32, b"\0")
    if head.startswith(b"\x89PNG\r\n\x1a\n") and head[12:16] == b"IHDR":
        return "PNG", int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    if head.startswith(b"\xff\xd8"):
        return ("JPEG",) + jpeg_size(f)
    if head[:6] in (b"GIF87a", b"GIF89a"):
        # Qt draws every frame into the logical screen.
        return "GIF", int.from_bytes(head[6:8], "little"), int.from_bytes(head[8:10], "little")
    if head.startswith(b"BM"):
        if int.from_bytes(head[14:18], "little") == 12:
            return "BMP", int.from_bytes(head[18:20], "little"), int.from_bytes(head[20:22], "little")
        return ("BMP", abs(int.from_bytes(head[18:22], "little", signed=True)),
                abs(int.from_bytes(head[22:26], "little", signed=True)))
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return ("WebP",) + webp_size(head)
    raise Refused("not a PNG, JPEG, GIF, BMP or WebP picture")


def check_picture(f, name):
    """Refuses a picture whose header declares no size or more pixels than
    the budget, from the header alone (`f`: the picture, readable)."""
    try:
        kind, width, height = picture_size(f)
    except Refused as e:
        raise Refused("picture %r: %s" % (name, e))
    if width < 1 or height < 1:
        raise Refused("picture %r: its %s header declares no size" % (name, kind))
    if max(width, height) > MAX_PICTURE_SIDE or width * height > MAX_PICTURE_PIXELS:
        raise Refused("picture %r: its %s header declares %dx%d pixels, above the budget of "
                      "%d pixels and %d a side" % (name, kind, width, height,
                                                  MAX_PICTURE_PIXELS, MAX_PICTURE_SIDE))


def quote_identifier(name):
    return '"%s"' % name.replace('"', '""')


class ForwardReader:
    """The archive's unpacked stream read forward in blocks, handed out as
    the pieces of each member's data: far fewer calls into the decompressor
    than a read per member. Members come in the order of their data."""

    # Far faster than blocks of a megabyte, whose buffers the allocator
    # maps anew for each read.
    BLOCK = 64 * 1024

    def __init__(self, source):
        self.source = source
        self.block = memoryview(b"")
        self.start = source.tell()  # where the block starts in the stream

    def _load(self, offset):
        """Reads on until the block holds `offset`."""
        while True:
            self.start += len(self.block)
            self.block = memoryview(self.source.read(self.BLOCK))
            if not self.block:
                return False
            if offset < self.start + len(self.block):
                return True

    def pieces(self, offset, size):
        end = offset + size
        if offset < self.start:
            raise Refused("member data out of order")
        while offset < end:
            if offset >= self.start + len(self.block) and not self._load(offset):
                raise Refused("archive ends inside a member")
            at = offset - self.start
            piece = self.block[at:at + end - offset]
            yield piece
            offset += len(piece)


def copy_member(reader, offset, size, fd):
    """Writes exactly the member's declared bytes; returns them when they
    come in one piece (a picture is then judged from them, without reading
    the file back), else None."""
    whole = None
    for piece in reader.pieces(offset, size):
        if len(piece) == size:
            whole = bytes(piece)
        write_all(fd, piece)
    return whole if size else b""


def is_directory(path):
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except FileNotFoundError:
        return False


def make_dirs(base, path):
    """Makes the directory `path` below `base`. A file (or link) below the
    picture directory where one of these directories belongs goes: the
    later of the two wins.
    Returns whether a file went."""
    target = os.path.join(base, path)
    try:
        os.makedirs(target, mode=0o755, exist_ok=True)
        return False
    except (FileExistsError, NotADirectoryError):
        pass
    parts, went = path.split("/"), False
    for depth in range(PICTURE_DIR.count("/") + 2, len(parts) + 1):
        ancestor = os.path.join(base, *parts[:depth])
        if os.path.lexists(ancestor) and not is_directory(ancestor):
            os.unlink(ancestor)
            went = True
    os.makedirs(target, mode=0o755, exist_ok=True)
    return went


def parent_of(path):
    """The directory of a clean relative path ("" at the top): as
    os.path.dirname, in one call."""
    return path.rpartition("/")[0]


class StagingTree:
    """The staging directory as the members are written into it. The
    directories made so far are remembered, so that a member in a known
    directory costs no call for its directories; a later member of another
    kind in the way of an earlier one (a file where a directory is, or the
    other way round) takes its place, the later of the two winning. The
    files written are remembered too: unless a later member took the place
    of an earlier one, they are the staged files, with no need to read the
    tree back."""

    def __init__(self, base):
        self.base = base
        self.made = set()
        self.written = {}  # in the order written, once each
        self.replaced = False

    def directory(self, path):
        if not path or path in self.made:
            return
        parent = parent_of(path)
        if parent in self.made:
            # The usual case, in one call.
            try:
                os.mkdir(os.path.join(self.base, path), 0o755)
                self.made.add(path)
                return
            except (FileExistsError, FileNotFoundError, NotADirectoryError):
                pass
        if make_dirs(self.base, path):
            self.replaced = True
        # It and every directory above it are there now.
        while path and path not in self.made:
            self.made.add(path)
            path = parent_of(path)

    def declare(self, path):
        """A directory member: the directory is made when a file goes below
        it (one that none does would go anyway), unless it takes the place
        of a staged file, the later member winning."""
        while path:
            if path in self.written:
                self.directory(path)
                return
            path = parent_of(path)

    def open_file(self, path):
        """The staged file `path`, new and empty, mode 0644, as a descriptor."""
        self.directory(parent_of(path))
        target = self.base + "/" + path
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC
        try:
            fd = os.open(target, flags, 0o644)
        except IsADirectoryError:
            # A directory of that name goes with what it holds, and so do the
            # directories remembered below it.
            shutil.rmtree(target)
            self.made.clear()
            self.replaced = True
            fd = os.open(target, flags, 0o644)
        self.written[path] = None
        # The mode of a file an earlier member of the name made stays.
        return fd

    def has_bare_directory(self):
        """Whether a staged picture directory holds no file, however deep
        (True when that is not known)."""
        if self.replaced:
            return True
        full = set()
        for path in self.written:
            directory = parent_of(path)
            while directory and directory not in full:
                full.add(directory)
                directory = parent_of(directory)
        return any(d not in full for d in self.made if d == PICTURE_DIR or is_picture_path(d))

    def files(self):
        """The staged files as relative paths, the pictures before the
        databases that name them."""
        files = staged_files(self.base) if self.replaced else self.written
        return sorted(files, key=lambda p: (not is_picture_path(p), p))


def staged_files(staging):
    """The files below `staging` as relative paths."""
    files, pending = [], [(staging, "")]
    while pending:
        directory, rel = pending.pop()
        with os.scandir(directory) as it:
            for entry in it:
                path = rel + entry.name
                if entry.is_dir(follow_symlinks=False):
                    pending.append((entry.path, path + "/"))
                else:
                    files.append(path)
    return files


def announce_members(count):
    """Tells the service how many members the archive has, which its time
    limit for the run grows with."""
    PROGRESS.line("members: %d" % count)


def reusable(members, place):
    """The pictures that may stay in place when the archive brings the same
    bytes: a file in place (not below a link), named by one member alone,
    with no other member below it or in the place of a directory above it
    (the staging tree settles those, the later member winning)."""
    named, files, inner = {}, set(), set()
    for path, _, size in members:
        named[path] = named.get(path, 0) + 1
        if size != DIRECTORY:
            files.add(path)
        inner.update(ancestors(path))
    return {path for path in files
            if named[path] == 1 and path in place.files and path not in inner and is_picture_path(path)
            and not any(p in files for p in parents(path))}


def read_full(fd, size):
    data = b""
    while len(data) < size:
        chunk = os.read(fd, size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def open_held(path, size):
    """The regular file `path` of `size` bytes, open for reading; None when
    it is not one (a link is not)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        return None
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or st.st_size != size:
        os.close(fd)
        return None
    return fd


def copy_unless_held(reader, offset, size, held, open_staged):
    """Reads the member, comparing it with the open file `held` of the same
    size: while their bytes agree nothing is written; from the first
    difference the member is written to the descriptor open_staged() gives,
    the agreeing part copied from `held`. Returns the member's bytes when
    they came in one piece (else None), and whether it was staged."""
    whole, agreed, fd = (b"" if size == 0 else None), 0, None
    try:
        for piece in reader.pieces(offset, size):
            if len(piece) == size:
                whole = bytes(piece)
            if fd is None:
                if read_full(held, len(piece)) == piece:
                    agreed += len(piece)
                    continue
                fd = open_staged()
                os.lseek(held, 0, os.SEEK_SET)
                while agreed:
                    chunk = read_full(held, min(agreed, ForwardReader.BLOCK))
                    if not chunk:
                        raise OSError(errno.EIO, "picture in place cut short")
                    agreed -= len(chunk)
                    write_all(fd, chunk)
            write_all(fd, piece)
    finally:
        if fd is not None:
            os.close(fd)
    return whole, fd is not None


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def stage(archive, staging, app_dir, place):
    """Reads the whole archive into `staging`; returns the staged files as
    relative paths, the pictures kept in place (those of the same path and
    bytes as a picture in place, which are not staged), and whether a
    staged picture directory holds no file (True when not known). Of two
    members of one path, or a file and a directory where one would hold the
    other, the later one stays. Raises Refused on anything unexpected."""
    if not header_checks_apply():
        raise Refused("this Python's tarfile cannot be read with bounded headers")
    members = check_headers(archive, staging)
    announce_members(len(members))
    candidates = reusable(members, place)
    kept = []
    tree = StagingTree(staging)
    PROGRESS.start("staging")
    with open_archive(archive) as tar:
        reader = ForwardReader(tar.fileobj)
        for path, offset, size in members:
            if size == DIRECTORY:
                tree.declare(path)
                continue
            held = open_held(os.path.join(app_dir, path), size) if path in candidates else None
            if held is not None:
                try:
                    data, staged = copy_unless_held(reader, offset, size, held,
                                                    lambda: tree.open_file(path))
                finally:
                    os.close(held)
                if not staged:
                    kept.append(path)
            else:
                fd = tree.open_file(path)
                try:
                    data = copy_member(reader, offset, size, fd)
                finally:
                    os.close(fd)
            if path in CATALOGUE_FILES:
                target = os.path.join(staging, path)
                with open(target, "rb") as f:
                    if f.read(len(SQLITE_MAGIC)) != SQLITE_MAGIC:
                        raise Refused("not an SQLite database: %s" % shown(path))
                with PROGRESS.during("check"):
                    check_database(target, path)
            elif data is not None:
                check_picture(io.BytesIO(data), path)
            else:
                # The picture in place when kept: the same bytes.
                source = app_dir if kept and kept[-1] == path else staging
                with open(os.path.join(source, path), "rb") as f:
                    check_picture(f, path)
    files = tree.files()
    if not files and not kept:
        raise Refused("no expected file in the archive")
    return files, kept, tree.has_bare_directory()


def inside(base, path):
    base = os.path.realpath(base)
    return os.path.commonpath([base, os.path.realpath(path)]) == base


def crash_point(step, count=0):
    if CRASH_POINT == "%s:%d" % (step, count):
        os.kill(os.getpid(), signal.SIGKILL)


def read_picture_list(app_dir, list_name):
    """The pictures the list names; None when there is no such list, DAMAGED
    when it is not one of ours."""
    try:
        with open(os.path.join(app_dir, list_name), "rb") as f:
            # Read by its size: a buffer of the bound would take 100 MB.
            data = f.read(min(os.fstat(f.fileno()).st_size, MAX_PICTURE_LIST_BYTES) + 1)
    except FileNotFoundError:
        return None
    if len(data) > MAX_PICTURE_LIST_BYTES or (data and not data.endswith(b"\0")):
        if list_name not in reported_damaged:
            print("app_data_unpack: %s is damaged; no picture removed" % list_name, file=sys.stderr)
            reported_damaged.add(list_name)
        return DAMAGED
    return {os.fsdecode(name) for name in data[:-1].split(b"\0")} if data else set()


def listed_pictures(app_dir):
    """The pictures both lists name, or None when that is not known: neither
    list is there, or one is damaged."""
    lists = [read_picture_list(app_dir, n) for n in (PICTURE_LIST, DATABASE_PICTURE_LIST)]
    if any(l is DAMAGED for l in lists) or lists == [None, None]:
        return None
    return set().union(*(l for l in lists if l is not None))


def list_of(name):
    return PICTURE_LIST if name == PICTURE_ARCHIVE else DATABASE_PICTURE_LIST


def write_picture_list(staging, app_dir, list_name, pictures, step="list"):
    """Names `pictures` in the list, in one rename."""
    staged = os.path.join(staging, list_name)
    with open(staged, "wb") as f:
        f.write(b"".join(os.fsencode(p) + b"\0" for p in sorted(pictures)))
        f.flush()
        os.fsync(f.fileno())
    crash_point(step)
    os.replace(staged, os.path.join(app_dir, list_name))
    directory = os.open(app_dir, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def pictures_in_place(app_dir):
    """Every file below the picture directory, or None when they are too
    many for a list."""
    pictures, size = set(), 0
    top = os.path.join(app_dir, PICTURE_DIR)
    if os.path.islink(top):
        return pictures
    for directory, dirs, files in os.walk(top):
        PROGRESS.advance()
        for name in files + [d for d in dirs if os.path.islink(os.path.join(directory, d))]:
            path = os.path.relpath(os.path.join(directory, name), app_dir)
            size += len(os.fsencode(path)) + 1
            if size > MAX_PICTURE_LIST_BYTES:
                return None
            pictures.add(path)
    return pictures


def keep_database_pictures(staging, app_dir):
    """Before a picture archive replaces the first list, gives the pictures
    in place a database list when there is none: the list an earlier
    version kept named them together, and without any list they came from
    database archives. They stay until the next database archive."""
    listed = read_picture_list(app_dir, DATABASE_PICTURE_LIST)
    if listed is not None and listed is not DAMAGED:
        return
    pictures = pictures_in_place(app_dir)
    if pictures is None:
        print("app_data_unpack: too many pictures in place to list; only the new ones stay",
              file=sys.stderr)
        pictures = set()
    write_picture_list(staging, app_dir, DATABASE_PICTURE_LIST, pictures, "database-list")


def remove_pictures_but(app_dir, keep):
    """Removes every file below the picture directory that `keep` does not
    name, and the directories that leaves empty; returns how many files."""
    top = os.path.join(app_dir, PICTURE_DIR)
    removed = [0]
    if os.path.islink(top) or not os.path.isdir(top):
        return 0

    def clear(directory, rel):
        """Whether `directory` is empty once cleared."""
        empty = True
        with os.scandir(directory) as it:
            entries = list(it)
        for entry in entries:
            PROGRESS.advance()
            path = rel + "/" + entry.name
            if entry.is_dir(follow_symlinks=False):
                if clear(entry.path, path):
                    os.rmdir(entry.path)
                else:
                    empty = False
            elif path not in keep:
                crash_point("remove", removed[0])
                os.unlink(entry.path)
                removed[0] += 1
            else:
                empty = False
        return empty

    clear(top, PICTURE_DIR)
    return removed[0]


def tidy_pictures(app_dir):
    """Removes what a stopped run left beside the listed pictures."""
    PROGRESS.start("tidy")
    listed = listed_pictures(app_dir)
    if listed is not None and remove_pictures_but(app_dir, listed):
        print("app_data_unpack: removed pictures a stopped run left", file=sys.stderr)


def remove_tree(top, step=None):
    """Removes the directory `top` and all it holds, each entry counting as
    progress; what cannot be removed stays for the next run. `step`: the
    crash point of each removal."""
    removed = 0
    pending = [(top, False)]
    while pending:
        directory, emptied = pending.pop()
        if emptied:
            with contextlib.suppress(OSError):
                os.rmdir(directory)
            PROGRESS.advance()
            continue
        pending.append((directory, True))
        try:
            it = os.scandir(directory)
        except OSError:
            continue
        with it:
            for entry in it:
                if entry.is_dir(follow_symlinks=False):
                    pending.append((entry.path, False))
                    continue
                if step:
                    crash_point(step, removed)
                with contextlib.suppress(OSError):
                    os.unlink(entry.path)
                removed += 1
                PROGRESS.advance()


def remove_leftovers(app_dir):
    """Removes the staging directories of runs that were stopped (a run
    killed on its time limit, or while it removed what it had replaced)."""
    PROGRESS.start("leftovers")
    for entry in os.listdir(app_dir):
        if entry.startswith(".unpack-"):
            path = os.path.join(app_dir, entry)
            if is_directory(path):
                remove_tree(path)
            else:
                with contextlib.suppress(OSError):
                    os.unlink(path)
    if PROGRESS.count:
        PROGRESS.report()


# ioprio_set() by machine; the C library has no wrapper.
IOPRIO_SET = {"x86_64": 251, "i386": 289, "i686": 289, "aarch64": 30, "riscv64": 30,
              "loongarch64": 30, "armv7l": 314, "ppc64le": 273, "ppc64": 273, "s390x": 282}
IOPRIO_WHO_PROCESS = 1
IOPRIO_CLASS_BE = 2
IOPRIO_CLASS_SHIFT = 13


def lower_disk_priority():
    """Puts this process's disk requests behind others' (best effort, its
    lowest level), where the kernel schedules them by priority; returns
    whether it could."""
    number = IOPRIO_SET.get(platform.machine())
    if number is None:
        return False
    try:
        import ctypes
        syscall = ctypes.CDLL(None, use_errno=True).syscall
    except (ImportError, OSError, AttributeError):
        return False
    return syscall(number, IOPRIO_WHO_PROCESS, 0, (IOPRIO_CLASS_BE << IOPRIO_CLASS_SHIFT) | 7) == 0


def parents(path):
    """The directories above the picture `path` that the picture directory
    holds, the outermost first."""
    parts = path.split("/")
    return ["/".join(parts[:depth]) for depth in range(PICTURE_DIR.count("/") + 2, len(parts))]


def ancestors(path):
    """The picture directory and the directories below it that hold `path`."""
    parts = path.split("/")
    return ["/".join(parts[:depth]) for depth in range(PICTURE_DIR.count("/") + 1, len(parts))]


class InPlace:
    """What the picture directory holds, read once: its files (and links,
    which count as files) and its directories, as paths relative to the
    application directory."""

    def __init__(self, app_dir):
        self.files, self.dirs, self.children = set(), set(), {}
        top = os.path.join(app_dir, PICTURE_DIR)
        self.existed = os.path.lexists(top)
        if os.path.islink(top) or not os.path.isdir(top):
            return
        self.dirs.add(PICTURE_DIR)
        pending = [(top, PICTURE_DIR)]
        while pending:
            directory, rel = pending.pop()
            PROGRESS.advance()
            below = self.children[rel] = []
            with os.scandir(directory) as it:
                for entry in it:
                    path = rel + "/" + entry.name
                    below.append(path)
                    if entry.is_dir(follow_symlinks=False):
                        self.dirs.add(path)
                        pending.append((entry.path, path))
                    else:
                        self.files.add(path)

    def files_below(self, directory):
        found, pending = [], [directory]
        while pending:
            for path in self.children.get(pending.pop(), ()):
                if path in self.dirs:
                    pending.append(path)
                else:
                    found.append(path)
        return found

    def in_the_way(self, path):
        """The files in place that putting the picture `path` there removes:
        a file where one of its directories belongs, or every file below a
        directory where it belongs. (A file of its own path it replaces.)"""
        for parent in parents(path):
            if parent in self.files:
                return [parent]
        return self.files_below(path) if path in self.dirs else []


def other_kind_test(own, other):
    """Whether a file in place may be a picture of the other kind, given
    both lists: one the other list names; while that list is damaged (or
    neither list is there), any that this kind's list does not name."""
    if isinstance(other, set):
        return other.__contains__
    if isinstance(own, set):
        return (lambda path: False) if other is None else (lambda path: path not in own)
    return lambda path: True


def kind_of(list_name):
    return "picture archive" if list_name == PICTURE_LIST else "database archive"


def placeable(app_dir, name, pictures, own, place):
    """The staged pictures that may go in place, the files in place they
    remove, and the test of a picture of the other kind. A picture that
    would remove one of the other kind's (a file in the way of its
    directories, or a directory of them in its place) is left out, with a
    line saying so: both archives name pictures that the databases in place
    may show. So is a picture of a database archive that would remove one
    of its own kind (a file turning into a directory or back): the
    databases in place name those until the new ones replace them, and the
    two cannot be there together. A picture of the path of one of the other
    kind replaces it: both lists then name it, and it stays while either
    does."""
    other_list = PICTURE_LIST if list_of(name) == DATABASE_PICTURE_LIST else DATABASE_PICTURE_LIST
    theirs = other_kind_test(own, read_picture_list(app_dir, other_list))
    if name == PICTURE_ARCHIVE:
        shown_by_databases = lambda path: False
    elif own is DAMAGED:
        shown_by_databases = lambda path: True
    else:
        shown_by_databases = (own or set()).__contains__
    kept, removed = [], set()
    for path in pictures:
        away = place.in_the_way(path)
        taken = [p for p in away if theirs(p)]
        if taken:
            print("app_data_unpack: %s: picture %s left out: it would remove %s, a picture of the %s"
                  % (name, shown(path), shown(taken[0]), kind_of(other_list)), file=sys.stderr)
            continue
        taken = [p for p in away if shown_by_databases(p)]
        if taken:
            print("app_data_unpack: %s: picture %s left out: it would remove %s, a picture the "
                  "databases in place name" % (name, shown(path), shown(taken[0])), file=sys.stderr)
            continue
        kept.append(path)
        removed.update(away)
    return kept, removed, theirs


def make_room(base, path):
    """Makes room for the file `path` below `base`: its directories, and no
    directory below the picture directory in its place (that one goes with
    what it holds)."""
    make_dirs(base, os.path.dirname(path))
    target = os.path.join(base, path)
    if is_picture_path(path) and is_directory(target):
        shutil.rmtree(target)


def rename_into_place(staging, app_dir, files, first):
    for count, path in enumerate(files, first):
        destination = os.path.join(app_dir, path)
        if not inside(app_dir, os.path.dirname(destination)):
            raise Refused("destination leaves the application directory: %r" % path)
        make_room(app_dir, path)
        crash_point("rename", count)
        os.replace(os.path.join(staging, path), destination)
        PROGRESS.advance()


RENAME_EXCHANGE = 2
AT_FDCWD = -100


def exchange_call():
    """renameat2(), which swaps two directories in one step; None where the
    C library has none."""
    try:
        import ctypes
        function = ctypes.CDLL(None, use_errno=True).renameat2
    except (ImportError, OSError, AttributeError):
        return None
    function.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    function.restype = ctypes.c_int
    return function


class Placer:
    """Puts the staged pictures in place with as few calls as the tree in
    place allows: a staged directory whose path is free goes in place with
    one rename, and one whose path holds a directory of this kind's pictures
    alone swaps with it in one step (the old one then goes with the staging
    directory), after linking into it the pictures in place it does not
    replace, so that every picture in place stays there until the list
    stops naming it. Where a directory holds pictures of the other kind,
    or a staged picture below it was left out, its entries go in place one
    by one."""

    def __init__(self, staging, app_dir, files, place, kept, removed, theirs, held=()):
        self.staging, self.app_dir, self.place = staging, app_dir, place
        self.staged = set(files)
        self.kept, self.removed = set(kept), removed
        self.needed, self.partial, self.tainted = set(), set(), set()
        for path in kept:
            self.needed.update(ancestors(path))
        # Directories holding pictures that stay as they are: their entries
        # go in place one by one, so that those pictures are not touched.
        for path in held:
            self.partial.update(ancestors(path))
        for path in self.staged.difference(self.kept):
            if is_picture_path(path):
                self.partial.update(ancestors(path))
        for path in place.files:
            if theirs(path):
                self.tainted.update(ancestors(path))
        self.exchange = exchange_call()
        self.inside = {}
        self.steps = 0

    def step(self, destination):
        parent = os.path.dirname(destination)
        if parent not in self.inside:
            self.inside[parent] = inside(self.app_dir, parent)
        if not self.inside[parent]:
            raise Refused("destination leaves the application directory: %r"
                          % os.path.relpath(destination, self.app_dir))
        crash_point("rename", self.steps)
        self.steps += 1
        PROGRESS.advance()

    def place_all(self):
        if PICTURE_DIR in self.needed:
            make_dirs(self.app_dir, os.path.dirname(PICTURE_DIR))
            self.place_dir(PICTURE_DIR)
        return self.steps

    def place_dir(self, rel):
        if rel not in self.needed:
            return
        source, destination = os.path.join(self.staging, rel), os.path.join(self.app_dir, rel)
        whole = rel not in self.partial
        if rel in self.place.files:
            # A file of this kind where the directory belongs (the list no
            # longer names it).
            os.unlink(destination)
        if whole and not os.path.lexists(destination):
            self.step(destination)
            os.rename(source, destination)
            return
        if whole and rel in self.place.dirs and rel not in self.tainted and self.swap(rel):
            return
        if not os.path.isdir(destination):
            os.mkdir(destination, 0o755)
        with os.scandir(source) as it:
            entries = sorted((e.name, e.is_dir(follow_symlinks=False)) for e in it)
        for entry, is_dir in entries:
            path = rel + "/" + entry
            if is_dir:
                self.place_dir(path)
            elif path in self.kept:
                self.place_file(path)

    def place_file(self, rel):
        destination = os.path.join(self.app_dir, rel)
        if rel in self.place.dirs:
            shutil.rmtree(destination)
        self.step(destination)
        os.replace(os.path.join(self.staging, rel), destination)

    def swap(self, rel):
        """Swaps the staged directory `rel` with the one in place; False
        when the file system cannot, and nothing changed."""
        if self.exchange is None:
            return False
        links = []
        try:
            for path in self.place.files_below(rel):
                if path in self.staged or path in self.removed:
                    continue
                link = os.path.join(self.staging, path)
                os.makedirs(os.path.dirname(link), mode=0o755, exist_ok=True)
                os.link(os.path.join(self.app_dir, path), link, follow_symlinks=False)
                links.append(link)
                PROGRESS.advance()
            destination = os.path.join(self.app_dir, rel)
            self.step(destination)
            if self.exchange(AT_FDCWD, os.fsencode(os.path.join(self.staging, rel)), AT_FDCWD,
                             os.fsencode(destination), RENAME_EXCHANGE) == 0:
                return True
            error = ctypes_errno()
            if error not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP, errno.ENOTSUP):
                raise OSError(error, os.strerror(error), destination)
            self.exchange = None
        except OSError as e:
            # A link the file system refuses, or one in the way of a staged
            # directory (or below a staged file) that no picture goes to.
            if e.errno not in (errno.EPERM, errno.EMLINK, errno.EOPNOTSUPP, errno.ENOTSUP,
                               errno.EXDEV, errno.EEXIST, errno.ENOTDIR):
                raise
        for link in links:
            os.unlink(link)
        return False


def ctypes_errno():
    import ctypes
    return ctypes.get_errno()


def waiting_writeback():
    """The kilobytes the system has yet to write to its disks (Dirty and
    Writeback of /proc/meminfo), or None when that cannot be read."""
    try:
        with open("/proc/meminfo", "rb") as f:
            fields = dict(line.split(b":", 1) for line in f.read(65536).splitlines() if b":" in line)
        return int(fields[b"Dirty"].split()[0]) + int(fields[b"Writeback"].split()[0])
    except (OSError, KeyError, ValueError, IndexError):
        return None


class WritebackWatch:
    """While a flush waits for the disk, reports the kilobytes the system
    has written back since it began, as they go: silent while nothing is
    written (a disk that hangs). The thread ends with the flush."""

    def __enter__(self):
        self.stopped = threading.Event()
        self.least = waiting_writeback()
        self.thread = None
        if self.least is not None:
            self.thread = threading.Thread(target=self.watch, daemon=True)
            self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        if self.thread:
            self.thread.join()

    def watch(self):
        while not self.stopped.wait(Progress.INTERVAL / 2):
            now = waiting_writeback()
            if now is not None and now < self.least:
                PROGRESS.count += self.least - now
                self.least = now
                PROGRESS.report()


def flush(directory):
    """Writes what is waiting for the file system of `directory` to disk:
    one syncfs(), which spares other disks; sync() where the C library has
    no syncfs()."""
    with PROGRESS.during("flush"), WritebackWatch():
        try:
            import ctypes
            syncfs = ctypes.CDLL(None, use_errno=True).syncfs
        except (ImportError, OSError, AttributeError):
            os.sync()
            return
        fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            if syncfs(fd) != 0:
                error = ctypes_errno()
                raise OSError(error, os.strerror(error), directory)
        finally:
            os.close(fd)


def install(staging, app_dir, files, held, name, place, bare_directories=True):
    """Puts the staged files in place so that, wherever a run stops, every
    picture a list in place names is a file, and the lists name every
    picture the databases in place may show: the pictures first, then (when
    the archive has databases) a list naming the old and new pictures
    together, the databases, and last the list of the new pictures alone.
    `held`: the archive's pictures that are in place already, which stay
    as they are; `place`: what the picture directory held before;
    `bare_directories`: whether a staged picture directory may hold no
    file."""
    # The staged files and their directory entries reach the disk first, so
    # that no rename below can outlive the data it names after a power loss.
    # One flush of the file system costs far less than one per picture.
    flush(staging)
    PROGRESS.start("placement")
    if name == PICTURE_ARCHIVE:
        keep_database_pictures(staging, app_dir)
    own = read_picture_list(app_dir, list_of(name))
    pictures, removed, theirs = placeable(app_dir, name, [p for p in files if is_picture_path(p)],
                                          own, place)
    databases = [p for p in files if not is_picture_path(p)]
    if isinstance(own, set) and own & removed:
        # A new picture turns one of this kind into a directory or back.
        own -= removed
        write_picture_list(staging, app_dir, list_of(name), own, "displaced")
    steps = Placer(staging, app_dir, files, place, pictures, removed, theirs, held).place_all()
    pictures = set(pictures).union(held)
    if databases:
        flush(staging)
        if own is not DAMAGED:
            write_picture_list(staging, app_dir, list_of(name), (own or set()) | pictures,
                               "old-and-new")
        rename_into_place(staging, app_dir, databases, steps)
    # The renames themselves reach the disk before the list switches to the
    # new pictures and the caller records the new version.
    flush(app_dir)
    write_picture_list(staging, app_dir, list_of(name), pictures)
    keep = listed_pictures(app_dir)
    removed = 0
    # Where no picture directory was there before, it holds the listed
    # pictures alone, and only a bare directory might go.
    if keep is not None and (place.existed or bare_directories):
        PROGRESS.start("old_pictures")
        removed = remove_pictures_but(app_dir, keep)
    if removed:
        print("app_data_unpack: %s: pictures of earlier archives removed: %d" % (name, removed),
              file=sys.stderr)
    return len(pictures) + len(databases)


def main():
    if len(sys.argv) != 3:
        print("usage: %s APPDIR/ ARCHIVE" % sys.argv[0], file=sys.stderr)
        return 2
    app_dir, name = sys.argv[1], sys.argv[2]
    if not os.path.isabs(app_dir) or not os.path.isdir(app_dir):
        print("app_data_unpack: not an application directory: %r" % app_dir, file=sys.stderr)
        return 1
    if not name or "/" in name or name in (".", ".."):
        print("app_data_unpack: not an archive file name: %r" % name, file=sys.stderr)
        return 1
    archive = os.path.join(app_dir, name)
    if not os.path.isfile(archive) or os.path.islink(archive):
        print("app_data_unpack: no such archive: %r" % archive, file=sys.stderr)
        return 1
    # One run at a time; a run killed on its time limit leaves its staging
    # directory behind, and those would add up, archive after archive.
    # What is put in place is readable by all, whatever the caller's mask.
    os.umask(0o022)
    lock = os.open(app_dir, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(lock, fcntl.LOCK_EX)
    remove_leftovers(app_dir)
    staging, code = None, 1
    try:
        try:
            tidy_pictures(app_dir)
            PROGRESS.start("scan")
            place = InPlace(app_dir)
            staging = tempfile.mkdtemp(prefix=".unpack-", dir=app_dir)
            files, held, bare_directories = stage(archive, staging, app_dir, place)
            placed = install(staging, app_dir, files, held, name, place, bare_directories)
        except Refused as e:
            print("app_data_unpack: %s refused: %s" % (name, e), file=sys.stderr)
        except zlib.error as e:
            print("app_data_unpack: %s refused: damaged gzip stream: %s" % (name, e), file=sys.stderr)
        except (OSError, tarfile.TarError, EOFError) as e:
            print("app_data_unpack: %s failed: %s" % (name, e), file=sys.stderr)
        else:
            print("app_data_unpack: %s: %d files in place" % (name, placed), file=sys.stderr)
            # The run has succeeded: what is left is removing what the new
            # pictures replaced, which a stop leaves to the next run.
            PROGRESS.line("placed")
            code = 0
            lower_disk_priority()
    finally:
        if staging:
            PROGRESS.start("removal")
            remove_tree(staging, "removal" if code == 0 else None)
    return code

if __name__ == "__main__":
    sys.exit(main())
