#!/usr/bin/python3
"""Sample store server for development and tests.

Serves, from one sample catalogue, the store server's REST interface under
/VAM_DudoDavuDevozu, the pictures the catalogue names, the data-version request
and the two data archives, an apt repository of small .deb packages under
/repo/, and a TCP heartbeat port ("check/heartbeat" -> "ok").

Test control endpoints (never logged), off unless the server is started with
--test-secret-file PATH: it then writes a fresh random secret into PATH (a new
file of mode 0600; an existing PATH is refused) and admits a control request
only with the header "X-Test-Secret: <secret>". Without the option, or without
the right header, every /__test/ path answers 404 like any unknown path and
changes nothing: another local user must not steer what a run serves to root.
  GET  /__test/state          feedback and install history received so far
  GET  /__test/log            every request so far as a JSON array; an answered
                              request also has "status" and "sent" (the body bytes
                              written to the client; an answer to a client that
                              went away is noted too)
  POST /__test/log/clear
  POST /__test/fault          {"path": ..., "fault": ..., "delayMs": ..., "body": ..., "status": ...}
                              ("bodyBase64" in place of "body" for bytes that are not text)
  POST /__test/faults/clear
Faults: delay, hang, hold (wait until the path's fault is removed or changed,
then answer as usual), 404, 500, close, nonjson, [], null, {}, body (reply the
given body with the given status), markup (answer as usual, with the given
body appended to every text of the reply that a page shows: titles, names,
descriptions, comments, messages), trickle (answer as usual, but send the
body one byte every delayMs), cut (answer as usual, but close the connection
after half the body), picturebomb (a real PNG of about 1.2 MB
whose pixels, all black, would take 1.6 GB: 20000 x 20000 RGB), endless (a
200 reply without a length whose body never ends), length (a 200 reply that
declares "length" bytes, given beside the fault, and sends them as fast as
the client reads), chunked (the same bytes as length, sent chunked in chunks
of several sizes; for ever when no length is given), raw (the given body is
the whole reply, status line and header included, sent one byte every
delayMs when that is set, then the connection is closed), none (remove).
While a streamed body (endless, length, chunked) is sent, its log entry's
"sent" counts the bytes written so far. The path "heartbeat" takes
hang, close and body for the heartbeat port. A path ending in "*" is a prefix:
its fault applies to every path that starts with it and has no fault of its own.

Files (the repositories' packages and indexes, the data archives) are served
with ETag and Last-Modified and honour one byte range ("Range: bytes=N-",
"bytes=N-M", "bytes=-N") with 206 and Content-Range, as a package mirror does,
so an interrupted download goes on where it stopped. An If-Range that matches
neither validator, several ranges, or a Range that cannot be read bring the
whole file (200); a range that starts past the end answers 416.

Start: server.py --port 8000 --write-config DIR
It prints one line 'READY {"port": ..., "heartbeatPort": ..., ...}' when it serves.
With --tls-cert PEM it also serves every path over https on a port of its
own (tlsPort in the ready line), the control paths included.
With --sample-data DIR it takes the repositories, pictures and catalogue
databases from the data sample_data.py built there (building it first when it
is missing); before the ready line it may print progress lines.
"""
import argparse
import base64
import email.utils
import glob
import hmac
import json
import math
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tarfile
import secrets
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_repo  # noqa: E402
import pictures  # noqa: E402
import sample_data  # noqa: E402

PREFIX = "/VAM_DudoDavuDevozu"
DB_ARCHIVE = "varerevuvadbs.tar.gz"
IMAGE_ARCHIVE = "images.tar.gz"
FAULTS = {"delay", "hang", "hold", "404", "500", "close", "nonjson", "[]", "null", "{}", "body", "markup",
          "trickle", "cut", "none", "picturebomb", "endless", "length", "chunked", "raw"}
# The chunk sizes the chunked fault cycles through (each at most one block).
CHUNK_SIZES = (1, 255, 4096, 65536, 30001)
# The block the endless and length faults send again and again.
STREAM_BLOCK = bytes(range(256)) * 256
# The reply fields a page shows as text, which the markup fault extends.
CONTROL_PREFIX = "/__test/"
SECRET_HEADER = "X-Test-Secret"
# The largest request body read; a bigger one is refused unread.
MAX_BODY = 64 * 1024 * 1024
# The longest Range or If-Range header read; a longer one is ignored.
MAX_RANGE_HEADER = 256
SINGLE_RANGE = re.compile(r"bytes=(\d*)-(\d*)", re.ASCII)
UNSATISFIABLE = "unsatisfiable"
SHOWN_TEXTS = {"title", "description", "descripion", "categoryName", "name", "driveName", "descript",
               "content", "username", "updateLog", "auditor", "signDept", "protocolName", "entitle",
               "endescription", "exceptionDesc", "message"}


_bomb_lock = threading.Lock()
_bomb = []


def picture_bomb():
    """A PNG of 20000 x 20000 black RGB pixels, about 1.2 MB. Every band of
    40 rows compresses to the same bytes after a full flush, so one band is
    compressed and repeated; the Adler-32 of n zero bytes is (n << 16) + 1."""
    with _bomb_lock:
        if not _bomb:
            import struct
            import zlib

            def chunk(kind, data):
                return (struct.pack(">I", len(data)) + kind + data
                        + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
            side, band = 20000, 40
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            piece = packer.compress(bytes((1 + side * 3) * band)) + packer.flush(zlib.Z_FULL_FLUSH)
            last = zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)
            raw_size = (1 + side * 3) * side
            adler = ((raw_size % 65521) << 16) | 1
            idat = b"\x78\xda" + piece * (side // band) + last + struct.pack(">I", adler)
            _bomb.append(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
                         + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
        return _bomb[0]


def with_markup(value, markup):
    """`value` with `markup` appended to every shown text field inside it."""
    if isinstance(value, dict):
        return {k: (v + markup if k in SHOWN_TEXTS and isinstance(v, str) else with_markup(v, markup))
                for k, v in value.items()}
    if isinstance(value, list):
        return [with_markup(v, markup) for v in value]
    return value


def log(*args):
    print("[sample-server]", *args, file=sys.stderr, flush=True)


def parse_query(text):
    """Name/value pairs of a query or form body. Only percent escapes are
    decoded: a plus sign stays a plus sign, as the client sends it."""
    pairs = []
    if not text:
        return pairs
    for part in text.split("&"):
        if not part:
            continue
        name, _, value = part.partition("=")
        pairs.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
    return pairs


def to_int(text, default):
    try:
        return int(str(text).strip())
    except ValueError:
        return default


# --- Byte ranges of served files -----------------------------------------------

def byte_range(header, size):
    """The (first, last) byte positions of a file of `size` bytes that one
    "bytes=" range asks for, UNSATISFIABLE when it holds none of them, or None
    when the whole file is to be sent: no header, or one that is too long,
    malformed, or names several ranges."""
    if not header or len(header) > MAX_RANGE_HEADER:
        return None
    match = SINGLE_RANGE.fullmatch(header.strip())
    if not match or match.group(1) == match.group(2) == "":
        return None
    first, last = match.group(1), match.group(2)
    if first == "":
        count = int(last)
        return (max(0, size - count), size - 1) if count > 0 and size > 0 else UNSATISFIABLE
    if last and int(last) < int(first):
        return None
    if int(first) >= size:
        return UNSATISFIABLE
    return int(first), min(int(last), size - 1) if last else size - 1


def validators(stat):
    """The ETag and Last-Modified of a file from its size and times."""
    return {"ETag": '"%x-%x"' % (stat.st_size, stat.st_mtime_ns),
            "Last-Modified": email.utils.formatdate(int(stat.st_mtime), usegmt=True)}


def if_range_holds(value, tags):
    """Whether an If-Range value names the file as it is now: its strong ETag,
    or the second of its Last-Modified."""
    value = value.strip()
    if len(value) > MAX_RANGE_HEADER or value.startswith("W/"):
        return False
    if value.startswith('"'):
        return value == tags["ETag"]
    try:
        return email.utils.parsedate_to_datetime(value) == \
            email.utils.parsedate_to_datetime(tags["Last-Modified"])
    except (TypeError, ValueError):
        return False


# --- Debian version comparison (for the store's version log) -----------------

def _order(c):
    if c.isdigit():
        return 0
    if c.isalpha():
        return ord(c)
    if c == "~":
        return -1
    return ord(c) + 256 if c else 0


def _compare_part(a, b):
    while a or b:
        first_diff = 0
        while (a and not a[0].isdigit()) or (b and not b[0].isdigit()):
            ac = _order(a[0]) if a else 0
            bc = _order(b[0]) if b else 0
            if ac != bc:
                return ac - bc
            a, b = a[1:], b[1:]
        da = len(a) - len(a.lstrip("0123456789"))
        db = len(b) - len(b.lstrip("0123456789"))
        na, nb = int(a[:da] or 0), int(b[:db] or 0)
        if na != nb:
            first_diff = na - nb
            return first_diff
        a, b = a[da:], b[db:]
    return 0


def compare_versions(a, b):
    def split(v):
        epoch, _, rest = v.rpartition(":") if ":" in v else ("0", "", v)
        upstream, _, revision = rest.rpartition("-") if "-" in rest else (rest, "", "0")
        return to_int(epoch, 0), upstream, revision
    ea, ua, ra = split(a)
    eb, ub, rb = split(b)
    if ea != eb:
        return ea - eb
    return _compare_part(ua, ub) or _compare_part(ra, rb)


# --- Catalogue -----------------------------------------------------------------

class Catalogue:
    """The sample catalogue plus the counters and comments that requests change."""

    def __init__(self, data, base_url):
        self.data = data
        self.base = base_url
        self.lock = threading.Lock()
        self.apps = data["apps"]
        self.app_by_id = {a["id"]: a for a in self.apps}
        self.comments = {k: list(v) for k, v in data.get("comments", {}).items()}
        self.drivers = data.get("drivers", [])
        self.driver_by_id = {d["id"]: d for d in self.drivers}
        self.next_comment = 100000
        self.feedback = []
        self.install_history = []

    def picture_url(self, kind, name):
        return "%s/images/%s/%s.png" % (self.base, kind, urllib.parse.quote(name))

    def on_shelf(self):
        return [a for a in self.apps if a.get("status", 1) == 1]

    def app_json(self, app, single=False):
        out = {
            "archIds": ["amd64", "arm64"],
            "auditor": app.get("auditor", ""),
            "categoryId": app["categoryId"],
            "categoryName": app.get("categoryName", ""),
            "checkedTime": app.get("checkedTime", ""),
            "cmd": app.get("cmd", ""),
            "createdTime": app.get("createdTime", 0),
            "cversion": app.get("cversion", ""),
            "description": app.get("description", ""),
            "downloadedCount": app.get("downloadedCount", 0),
            "endescription": app.get("endescription", ""),
            "enlanguage": app.get("enlanguage", ""),
            "entitle": app.get("entitle", ""),
            "id": app["id"],
            "isPril": app.get("isPril", 0),
            "isLocalSource": app.get("isLocalSource", 0),
            "isSign": app.get("isSign", 0),
            "isSys": app.get("isSys", 0),
            "isUserCheck": app.get("isUserCheck", 0),
            "language": app.get("language", ""),
            "method": app.get("method", 0),
            "origin": app.get("origin", ""),
            "persenter": app.get("persenter", ""),
            "prevDownloadedCount": str(app.get("prevDownloadedCount", 0)),
            "protocolAddress": app.get("protocolAddress", ""),
            "protocolName": app.get("protocolName", ""),
            "ratercount": str(app.get("ratercount", 0)),
            "score": app.get("score", 0),
            "signDept": app.get("signDept", ""),
            "size": app.get("size", 0),
            "software": app["software"],
            "star": app.get("star", 0),
            "status": app.get("status", 1),
            "title": app["title"],
            "totalDownloadedCount": app.get("totalDownloadedCount", 0),
            "totalUninstalledCount": str(app.get("totalUninstalledCount", 0)),
            "updateLog": app.get("updateLog", ""),
            "updateLogTime": app.get("updateLogTime", ""),
            "updownTime": app.get("updownTime", 0),
            "verified": str(app.get("verified", "")),
            "pelrandtundleVersion": app.get("pelrandtundleVersion", ""),
            "iconPath": self.picture_url("icons", app["software"]),
            "isException": app.get("isException", 0),
            "exceptionDesc": app.get("exceptionDesc", ""),
        }
        if single:
            out["updatedTime2"] = app.get("updatedTime2", "")
            out["imgList"] = [self.picture_url("screenshots", "%s-%d" % (app["software"], n + 1))
                              for n in range(app.get("screenshots", 0))]
            related = []
            for rid in app.get("related", []):
                r = self.app_by_id.get(rid)
                if r:
                    related.append({"id": r["id"], "iconPath": self.picture_url("icons", r["software"]),
                                    "title": r["title"], "descripion": r.get("description", ""),
                                    "software": r["software"]})
            out["relatedList"] = related
        return out

    def driver_json(self, d):
        return {
            "categoryId": d["categoryId"],
            "categoryName": d.get("categoryName", ""),
            "createDate": d.get("createDate", ""),
            "descript": d.get("descript", ""),
            "packageName": d["packageName"],
            "id": d["id"],
            "driveName": d["driveName"],
            "iconPath": self.picture_url("icons", d["packageName"]),
            "star": d.get("star", 0),
            "size": d.get("size", 0),
        }

    def group_json(self, g, custom=False):
        out = {"createdTime": g.get("createdTime", 0), "description": g.get("description", ""),
               "id": g["id"], "image": self.picture_url("groups", g["id"]),
               "status": g.get("status", 1), "title": g["title"]}
        if custom:
            out["icon"] = self.picture_url("nav", "group-%s" % g["id"])
            out["checkedIcon"] = self.picture_url("nav", "group-%s-checked" % g["id"])
        return out

    def group(self, gid):
        for g in self.data.get("groups", []) + self.data.get("customGroups", []):
            if g["id"] == gid:
                return g
        return None

    def group_apps(self, gid):
        g = self.group(gid)
        if not g:
            return []
        return [self.app_by_id[i] for i in g.get("apps", []) if i in self.app_by_id]


def matches(text, *fields):
    t = text.lower()
    return any(t in (f or "").lower() for f in fields)


def sort_apps(apps, order_way):
    desc = {"star", "totalDownloadedCount", "createdTime", "size", "downloadedCount", "score"}
    if order_way in desc:
        return sorted(apps, key=lambda a: (-(a.get(order_way) or 0), a["id"]))
    if order_way == "title":
        return sorted(apps, key=lambda a: a["title"])
    return list(apps)


def page_of(items, page_no, page_size):
    size = page_size if page_size > 0 else 10
    page = page_no if page_no > 0 else 1
    total = len(items)
    return {"records": items[(page - 1) * size: page * size], "total": total, "size": size,
            "current": page, "pages": int(math.ceil(total / size)) if total else 0}


# --- REST handlers: each takes (catalogue, params dict) and returns a JSON value ---

def ok(result=None, **extra):
    out = {"code": 200, "message": "success"}
    if result is not None:
        out["result"] = result
    out.update(extra)
    return out


def h_adverts(c, p):
    out = []
    for a in c.data.get("adverts", []):
        app = c.app_by_id.get(a["softwareId"], {})
        out.append({"archId": "1", "createdTime": 1700000000, "id": a["id"],
                    "img": c.picture_url("adverts", a["id"]), "orderno": a.get("orderno", 0),
                    "softwareId": a["softwareId"], "softwareTitle": app.get("title", ""),
                    "status": a.get("status", "1")})
    return ok(out)


def h_recommend(c, p):
    wanted = p.get("type", "")
    size = to_int(p.get("pageSize", ""), 0)
    out = []
    for r in c.data.get("recommend", []):
        if r["type"] != wanted:
            continue
        for k, aid in enumerate(r["apps"]):
            app = c.app_by_id.get(aid)
            if not app:
                continue
            out.append({"archId": "1", "createdTime": str(app.get("createdTime", "")),
                        "description": app.get("description", "").split("\n")[0],
                        "id": "r%s-%d" % (r["type"], k + 1),
                        "img": c.picture_url("recommend", app["software"]),
                        "softwareId": aid, "softwareTitle": app["title"], "type": r["type"],
                        "typeName": r.get("typeName", "")})
    if size > 0:
        out = out[:size]
    return ok(out)


def hot_list(c, limit=None):
    ids = c.data.get("hotApps", [])
    if limit:
        ids = ids[:limit]
    out = []
    for k, aid in enumerate(ids):
        app = c.app_by_id.get(aid)
        if not app:
            continue
        out.append({"archId": "1", "createdtime": "2024-05-01 10:00:00",
                    "description": app.get("description", "").split("\n")[0],
                    "icon": c.picture_url("icons", app["software"]), "id": "h%d" % (k + 1),
                    "packageName": app["software"], "orderno": k + 1, "size": app.get("size", 0),
                    "softwareId": aid, "softwareTitle": app["title"], "star": str(app.get("star", 0))})
    return ok(out)


def h_version_log(c, p):
    info = c.data.get("storeVersion", {})
    asked = p.get("version", "")
    if asked and compare_versions(info.get("version", "0"), asked) <= 0:
        return {"code": 201, "message": "已是最新版本", "result": None}
    return ok({"content": info.get("content", ""), "createdtime": info.get("createdtime", ""),
               "id": info.get("id", ""), "version": info.get("version", "")})


def h_software_by_id(c, p):
    app = c.app_by_id.get(p.get("id", ""))
    if not app:
        return {"code": 404, "message": "not found", "result": None}
    return ok(c.app_json(app, single=True))


def h_page_list(c, p):
    apps = c.on_shelf()
    cat = p.get("categoryId", "")
    if cat:
        apps = [a for a in apps if a["categoryId"] == cat]
    name = p.get("searchName", "")
    if name:
        apps = [a for a in apps if matches(name, a["title"], a.get("entitle"), a["software"])]
    apps = sort_apps(apps, p.get("orderWay", ""))
    page = page_of(apps, to_int(p.get("pageNo", ""), 1), to_int(p.get("pageSize", ""), 10))
    page["records"] = [c.app_json(a) for a in page["records"]]
    return ok(page)


def h_search(c, p):
    name = p.get("searchName", "")
    apps = [a for a in c.on_shelf() if name and matches(name, a["title"], a.get("entitle"), a["software"])]
    page = page_of(apps, to_int(p.get("pageNo", ""), 1), to_int(p.get("pageSize", ""), 10))
    return ok([c.app_json(a) for a in page["records"]])


def h_categories(c, p):
    out = []
    for cat in c.data.get("categories", []):
        count = sum(1 for a in c.on_shelf() if a["categoryId"] == cat["id"])
        out.append({"createdTime": cat.get("createdTime", 0), "entitle": cat.get("entitle", ""),
                    "id": cat["id"], "modifiedTime": cat.get("modifiedTime", 0),
                    "path": cat.get("path", ""), "softwareID": count, "title": cat["title"]})
    return ok(out)


def h_groups(c, p):
    gtype = p.get("type", "")
    show = p.get("isIndexShow", "")
    out = [c.group_json(g) for g in c.data.get("groups", [])
           if (not gtype or g.get("type") == gtype) and (not show or g.get("isIndexShow") == show)]
    return ok(out)


def h_group_by_id(c, p):
    g = c.group(p.get("id", ""))
    return ok([c.group_json(g)] if g else [])


def h_group_apps(limit_param=None, fixed=None):
    def handler(c, p):
        apps = [a for a in c.group_apps(p.get("groupId", "")) if a.get("status", 1) == 1]
        limit = fixed or (to_int(p.get(limit_param, ""), 0) if limit_param else 0)
        if limit > 0:
            apps = apps[:limit]
        return ok([c.app_json(a) for a in apps])
    return handler


def h_custom_groups(c, p):
    return ok([c.group_json(g, custom=True) for g in c.data.get("customGroups", [])])


def h_comment_add(c, p):
    sid = p.get("softwareId", "")
    star = to_int(p.get("star", ""), 0)
    with c.lock:
        c.next_comment += 1
        c.comments.setdefault(sid, []).insert(0, {
            "id": "c%d" % c.next_comment, "softwareId": sid, "userId": p.get("userId", ""),
            "username": p.get("username", ""), "content": p.get("content", ""), "likeNum": 0,
            "ip": "127.0.0.1", "commenttime": time.strftime("%Y-%m-%d %H:%M:%S"), "star": star})
        stars = [x.get("star", 0) for x in c.comments[sid]]
        average = int(round(sum(stars) / len(stars))) if stars else star
        app = c.app_by_id.get(sid)
        if app:
            app["star"] = average
    return ok({"star": average, "id": "c%d" % c.next_comment})


def h_comments(c, p):
    sid = p.get("softwareId", "")
    with c.lock:
        items = list(c.comments.get(sid, []))
    # 1: newest first; 2: most liked first; anything else: as stored (the
    # newest added comment first). Both sorts are stable, so comments added
    # within one second keep the newest first.
    order = p.get("orderWay", "")
    if order == "1":
        items.sort(key=lambda x: x.get("commenttime", ""), reverse=True)
    elif order == "2":
        items.sort(key=lambda x: -x.get("likeNum", 0))
    page = page_of(items, to_int(p.get("pageNo", ""), 1), to_int(p.get("pageSize", ""), 10))
    page["records"] = [{"commenttime": x["commenttime"], "id": x["id"], "ip": x.get("ip", ""),
                        "likeNum": x.get("likeNum", 0), "softwareId": x["softwareId"],
                        "userId": x.get("userId", ""), "username": x.get("username", ""),
                        # The client percent-decodes comment texts.
                        "content": urllib.parse.quote(x.get("content", ""), safe="")}
                       for x in page["records"]]
    return ok(page)


def h_like(c, p):
    cid = p.get("id", "")
    with c.lock:
        for lst in c.comments.values():
            for x in lst:
                if x["id"] == cid:
                    x["likeNum"] = x.get("likeNum", 0) + 1
                    return ok({"likeNum": x["likeNum"], "id": cid})
    return {"code": 404, "message": "no such comment", "result": None}


def h_download_count(c, p):
    app = c.app_by_id.get(p.get("softwareId", ""))
    if not app:
        return {"code": 404, "message": "no such software"}
    with c.lock:
        app["totalDownloadedCount"] = app.get("totalDownloadedCount", 0) + 1
        app["downloadedCount"] = app.get("downloadedCount", 0) + 1
    return ok()


def h_drv_categories(c, p):
    return ok([{"createdDate": d.get("createdDate", ""), "description": d.get("description", ""),
                "showSeq": str(d.get("showSeq", "")), "id": d["id"], "name": d["name"]}
               for d in c.data.get("driverCategories", [])])


def driver_filter(c, p):
    drivers = list(c.drivers)
    cat = p.get("categoryId", "")
    if cat:
        drivers = [d for d in drivers if str(d["categoryId"]) == cat]
    name = p.get("searchName", "")
    if name:
        drivers = [d for d in drivers if matches(name, d["driveName"], d["packageName"])]
    order = p.get("orderWay", "")
    if order in ("star", "size", "totalDownloadedCount"):
        drivers.sort(key=lambda d: -(d.get(order) or 0))
    return drivers


def h_drv_page_list(c, p):
    page = page_of(driver_filter(c, p), to_int(p.get("pageNo", ""), 1), to_int(p.get("pageSize", ""), 10))
    page["records"] = [c.driver_json(d) for d in page["records"]]
    return ok(page)


def h_drv_search(c, p):
    drivers = driver_filter(c, p) if p.get("searchName", "") else []
    page = page_of(drivers, to_int(p.get("pageNo", ""), 1), to_int(p.get("pageSize", ""), 10))
    return ok([c.driver_json(d) for d in page["records"]])


def h_drv_download_count(c, p):
    d = c.driver_by_id.get(p.get("driveId", ""))
    if not d:
        return {"code": 404, "message": "no such driver"}
    with c.lock:
        d["totalDownloadedCount"] = d.get("totalDownloadedCount", 0) + 1
    return ok()


def h_user_info(c, p):
    user = c.data.get("user", {})
    if p.get("token", "") != user.get("token"):
        return {"code": 401, "message": "invalid token", "result": None}
    return ok({"userId": user.get("userId", ""), "username": user.get("username", ""),
               "avatar": c.picture_url("icons", "user-" + user.get("userId", ""))})


def h_install_history(c, p):
    with c.lock:
        c.install_history.append(p.get("installData", ""))
    return ok()


def h_feedback(c, p):
    with c.lock:
        c.feedback.append(p)
    return ok()


def h_check_net(c, p):
    return ok()


ROUTES = {
    ("GET", "/software/advertise/queryAllList"): h_adverts,
    ("POST", "/software/feedback/add"): h_feedback,
    ("GET", "/software/recommend/queryListByType"): h_recommend,
    ("GET", "/software/hotapp/queryTop6List"): lambda c, p: hot_list(c, 6),
    ("GET", "/software/hotapp/queryAllList"): lambda c, p: hot_list(c),
    ("GET", "/software/versionLog/getVersionLog"): h_version_log,
    ("GET", "/software/getSoftwareById"): h_software_by_id,
    ("GET", "/software/queryPageListByCategoryId"): h_page_list,
    ("GET", "/software/searchSoftware"): h_search,
    ("GET", "/category/softwareCategory/queryAllList"): h_categories,
    ("GET", "/software/group/queryAllList"): h_groups,
    ("GET", "/software/group/queryAllSoftwareListByGroupId"): h_group_apps(),
    ("GET", "/software/group/queryGroupById"): h_group_by_id,
    ("GET", "/software/group/queryTop4SoftwareListByGroupId"): h_group_apps(fixed=4),
    ("GET", "/software/group/querySoftwareListByGroupId"): h_group_apps("pageSize"),
    ("GET", "/software/group/queryTop6SoftwareListByGroupId"): h_group_apps(fixed=6),
    ("POST", "/software/comment/add"): h_comment_add,
    ("GET", "/software/comment/getCommentsBySoftwareId"): h_comments,
    ("GET", "/software/comment/updateLikeNum"): h_like,
    ("PUT", "/software/updateDownloadCount"): h_download_count,
    ("GET", "/drive/driveCategory/queryAllList"): h_drv_categories,
    ("GET", "/drive/driveInfo/queryPageListByCategoryId"): h_drv_page_list,
    ("GET", "/drive/driveInfo/searchDrive"): h_drv_search,
    ("PUT", "/drive/driveInfo/updateDownloadCount"): h_drv_download_count,
    ("GET", "/software/causer/getUserInfo"): h_user_info,
    ("POST", "/user/installHistory/getInstallData"): h_install_history,
    ("GET", "/software/group/queryDynamicGroup"): h_custom_groups,
    ("GET", "/software/checkNet"): h_check_net,
}


# --- Server state ------------------------------------------------------------------

class State:
    def __init__(self, catalogue, work_dir):
        self.catalogue = catalogue
        self.work_dir = work_dir
        self.lock = threading.Lock()
        self.log = []
        self.faults = {}
        self.stopping = threading.Event()
        self.archives = {}          # archive name -> file path
        self.repos = {}             # URL prefix ("/repo") -> directory
        self.picture_cache = {}
        self.test_secret = None     # bytes; None: the test controls are off

    def admits_control(self, headers):
        """True when the request carries exactly one test-secret header with
        the secret (compared in constant time)."""
        given = headers.get_all(SECRET_HEADER) or []
        if self.test_secret is None or len(given) != 1:
            return False
        return hmac.compare_digest(given[0].strip().encode("latin-1", "replace"), self.test_secret)

    def record(self, entry):
        with self.lock:
            self.log.append(entry)

    def note_reply(self, entry, status, sent):
        """Adds the answer to a request's log entry (under the lock the log
        is read with)."""
        with self.lock:
            entry.update(status=status, sent=sent)

    def fault_for(self, path):
        """The fault of exactly this path, else of the longest "prefix*" that
        matches it."""
        with self.lock:
            fault = self.faults.get(path)
            if fault is not None:
                return fault
            prefixes = [p for p in self.faults if p.endswith("*") and path.startswith(p[:-1])]
            return self.faults[max(prefixes, key=len)] if prefixes else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZuzuzozoSample/1.0"
    state = None  # set on the class by main()
    entry = None  # the log entry of the request being answered

    def log_message(self, fmt, *args):
        if os.environ.get("ZZ_SAMPLE_SERVER_VERBOSE"):
            log(fmt % args)

    # One entry point for every verb.
    def do_GET(self):
        self.handle_any()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_GET

    def read_body(self):
        """The request body, or None when it is larger than MAX_BODY."""
        length = to_int(self.headers.get("Content-Length", "0"), 0)
        if length > MAX_BODY:
            return None
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body, content_type="application/json; charset=utf-8", extra=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        elif not isinstance(body, (bytes, bytearray)):
            body = json.dumps(body, ensure_ascii=False).encode("utf-8")
        sent = 0
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
        except OSError:
            self.close_connection = True  # the client is gone: answered all the same
        else:
            sent = self.write_body(body) if self.command != "HEAD" else 0
        if self.entry is not None:
            self.state.note_reply(self.entry, status, sent)

    def write_body(self, body):
        """Sends the body, shaped by a trickle or cut fault; returns how many
        of its bytes were written."""
        kind, delay = self.shaping
        sent = 0
        try:
            if kind == "cut":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                sent = len(body) // 2
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "trickle":
                for i in range(len(body)):
                    if self.state.stopping.wait(delay):
                        break
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    sent += 1
            else:
                self.wfile.write(body)
                sent = len(body)
        except OSError:
            self.close_connection = True  # the client stopped listening
        return sent

    def handle_any(self):
        st = self.state
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        self.entry = None
        body = self.read_body()
        self.markup = ""
        self.shaping = (None, 0)
        if body is None:
            self.close_connection = True
            return self.reply(413, {"code": 413, "message": "body too large"})
        # A control request without the secret goes on as any other request
        # to an unknown path: logged, and answered 404.
        if path.startswith(CONTROL_PREFIX) and st.admits_control(self.headers):
            return self.handle_control(path, body)
        self.entry = {"method": self.command, "path": path, "query": query,
                      "headers": {k: v for k, v in self.headers.items()},
                      "body": base64.b64encode(body).decode("ascii"), "time": time.time()}
        st.record(self.entry)
        fault = st.fault_for(path)
        if fault and self.apply_fault(fault, path):
            return
        self.route(path, query, body)

    def apply_fault(self, fault, path=None):
        """Returns True when the fault has answered (or dropped) the request."""
        kind = fault["fault"]
        if kind == "hold":
            # Held until the test lifts the fault: lets a test keep a request
            # pending for exactly as long as it needs, without a clock.
            while self.state.fault_for(path) is fault and not self.state.stopping.wait(0.02):
                pass
            return False
        if kind == "markup":
            self.markup = fault.get("body", b"").decode("utf-8")
            return False
        if kind in ("trickle", "cut"):
            self.shaping = (kind, max(0, fault.get("delayMs", 0)) / 1000.0)
            return False
        if kind == "delay":
            time.sleep(max(0, fault.get("delayMs", 0)) / 1000.0)
            return False
        if kind == "hang":
            self.state.stopping.wait(3600)
            self.close_connection = True
            return True
        if kind == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return True
        if kind in ("404", "500"):
            self.reply(int(kind), {"code": int(kind), "message": "fault"})
            return True
        if kind == "nonjson":
            self.reply(200, "<html><body>not json</body></html>", "text/html; charset=utf-8")
            return True
        if kind in ("[]", "null", "{}"):
            self.reply(200, kind)
            return True
        if kind == "body":
            self.reply(fault.get("status", 200), fault.get("body", ""), fault.get("contentType", "text/plain"))
            return True
        if kind == "picturebomb":
            self.reply(200, picture_bomb(), "image/png")
            return True
        if kind in ("endless", "length", "chunked"):
            self.stream(fault.get("length", -1) if kind != "endless" else -1, kind == "chunked")
            return True
        if kind == "raw":
            self.send_raw(fault.get("body", b""), max(0, fault.get("delayMs", 0)) / 1000.0)
            return True
        return False

    def stream(self, length, chunked=False):
        """Sends `length` bytes (for ever when negative), byte i being
        i % 256, until the client goes away or the server stops."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif length >= 0:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        left, sent = length, 0
        try:
            while left != 0 and not self.state.stopping.is_set():
                size = CHUNK_SIZES[self.entry.get("chunks", 0) % len(CHUNK_SIZES)] if chunked else len(STREAM_BLOCK)
                size = size if left < 0 else min(left, size)
                start = sent % 256
                block = STREAM_BLOCK if start == 0 and size == len(STREAM_BLOCK) else \
                    (STREAM_BLOCK + STREAM_BLOCK[:256])[start:start + size]
                if chunked:
                    self.entry["chunks"] = self.entry.get("chunks", 0) + 1
                    block = b"%x\r\n" % size + block + b"\r\n"
                self.wfile.write(block)
                sent += size
                left = left - size if left > 0 else left
                self.state.note_reply(self.entry, 200, sent)
            if chunked and left == 0:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass

    def send_raw(self, data, delay):
        """Writes `data` as the whole reply, one byte every `delay` seconds
        when that is set, then closes the connection."""
        self.close_connection = True
        try:
            if delay <= 0:
                self.wfile.write(data)
            for i in range(len(data) if delay > 0 else 0):
                if self.state.stopping.wait(delay):
                    break
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle_control(self, path, body):
        st = self.state
        if path == "/__test/log" and self.command == "GET":
            with st.lock:
                return self.reply(200, list(st.log))
        if path == "/__test/log/clear" and self.command == "POST":
            with st.lock:
                st.log.clear()
            return self.reply(200, {"code": 200})
        if path == "/__test/faults/clear" and self.command == "POST":
            with st.lock:
                st.faults.clear()
            return self.reply(200, {"code": 200})
        if path == "/__test/fault" and self.command == "POST":
            try:
                spec = json.loads(body.decode("utf-8") or "{}")
            except ValueError:
                return self.reply(400, {"code": 400, "message": "bad json"})
            fpath, kind = spec.get("path", ""), spec.get("fault", "")
            if not fpath or kind not in FAULTS:
                return self.reply(400, {"code": 400, "message": "unknown fault or empty path"})
            with st.lock:
                if kind == "none":
                    st.faults.pop(fpath, None)
                else:
                    body_bytes = spec.get("body", "").encode("utf-8")
                    if "bodyBase64" in spec:
                        body_bytes = base64.b64decode(spec["bodyBase64"])
                    st.faults[fpath] = {"fault": kind, "delayMs": to_int(spec.get("delayMs", 0), 0),
                                        "body": body_bytes, "status": to_int(spec.get("status", 200), 200),
                                        "contentType": spec.get("contentType", "text/plain"),
                                        "length": to_int(spec.get("length", -1), -1)}
            return self.reply(200, {"code": 200})
        if path == "/__test/state" and self.command == "GET":
            c = st.catalogue
            with c.lock:
                return self.reply(200, {"feedback": c.feedback, "installHistory": c.install_history})
        return self.reply(404, {"code": 404, "message": "unknown control path"})

    def route(self, path, query, body):
        st = self.state
        if path.startswith(PREFIX + "/"):
            return self.route_rest(path[len(PREFIX):], query, body)
        if path.startswith("/images/"):
            return self.route_picture(path)
        if path.startswith("/data/db/") or path.startswith("/data/images/"):
            name = DB_ARCHIVE if path.startswith("/data/db/") else IMAGE_ARCHIVE
            return self.send_file(st.archives.get(name), "application/gzip")
        for prefix, directory in st.repos.items():
            if path.startswith(prefix + "/"):
                rel = os.path.normpath(urllib.parse.unquote(path[len(prefix) + 1:]))
                if rel.startswith("..") or os.path.isabs(rel):
                    return self.reply(404, {"code": 404})
                return self.send_file(os.path.join(directory, rel), "application/octet-stream")
        return self.reply(404, {"code": 404, "message": "no such path"})

    def route_rest(self, sub, query, body):
        st = self.state
        if sub == "/software/getRepoVersion":
            return self.reply(200, str(st.catalogue.data.get("dataVersion", 1)), "text/plain; charset=utf-8")
        handler = ROUTES.get((self.command, sub))
        if handler is None:
            known = any(p == sub for (_, p) in ROUTES)
            return self.reply(405 if known else 404, {"code": 405 if known else 404, "message": "no such call"})
        params = dict(parse_query(query))
        ctype = self.headers.get("Content-Type", "")
        if body and "application/x-www-form-urlencoded" in ctype:
            params.update(parse_query(body.decode("utf-8", "replace")))
        elif body and "multipart/form-data" in ctype:
            params.update(parse_multipart(ctype, body))
        result = handler(st.catalogue, params)
        return self.reply(200, with_markup(result, self.markup) if self.markup else result)

    def route_picture(self, path):
        parts = path.split("/")
        if len(parts) != 4 or not parts[3].endswith(".png"):
            return self.reply(404, {"code": 404})
        kind, name = parts[2], urllib.parse.unquote(parts[3][:-4])
        key = (kind, name)
        data = self.state.picture_cache.get(key)
        if data is None:
            data = pictures.picture(kind, name)
            if data is None:
                return self.reply(404, {"code": 404})
            self.state.picture_cache[key] = data
        return self.reply(200, data, "image/png", {"Cache-Control": "max-age=3600"})

    def send_file(self, file_path, content_type):
        if not file_path or not os.path.isfile(file_path):
            if file_path is None:
                log("archive requested but not built:", self.path)
            return self.reply(404, {"code": 404, "message": "not found"})
        with open(file_path, "rb") as f:
            stat = os.fstat(f.fileno())
            headers = dict(validators(stat), **{"Accept-Ranges": "bytes"})
            wanted = self.wanted_range(stat.st_size, headers)
            if wanted == UNSATISFIABLE:
                headers["Content-Range"] = "bytes */%d" % stat.st_size
                return self.reply(416, b"", content_type, headers)
            if wanted is None:
                return self.reply(200, f.read(), content_type, headers)
            first, last = wanted
            f.seek(first)
            headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, stat.st_size)
            return self.reply(206, f.read(last - first + 1), content_type, headers)

    def wanted_range(self, size, tags):
        """The range of the file the request asks for (see byte_range); a
        Range whose If-Range names another version of the file is ignored."""
        if_range = self.headers.get("If-Range")
        if if_range is not None and not if_range_holds(if_range, tags):
            return None
        return byte_range(self.headers.get("Range"), size)


def parse_multipart(ctype, body):
    """The text parts of a multipart/form-data body (files are kept by name only)."""
    out = {}
    boundary = None
    for item in ctype.split(";"):
        item = item.strip()
        if item.startswith("boundary="):
            boundary = item[len("boundary="):].strip('"')
    if not boundary:
        return out
    for part in body.split(b"--" + boundary.encode("latin-1")):
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep:
            continue
        head_text = head.decode("utf-8", "replace")
        name = filename = None
        for token in head_text.replace("\r\n", ";").split(";"):
            token = token.strip()
            if token.startswith("name="):
                name = token[5:].strip('"')
            elif token.startswith("filename="):
                filename = token[9:].strip('"')
        if name is None:
            continue
        content = content[:-2] if content.endswith(b"\r\n") else content
        out[name] = ("file:%s:%d" % (filename, len(content))) if filename is not None \
            else content.decode("utf-8", "replace")
    return out


# --- Heartbeat -------------------------------------------------------------------------

def make_heartbeat_server(state, port):
    class HeartbeatHandler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(2.0)
            try:
                data = self.request.recv(64)
            except OSError:
                return
            fault = state.fault_for("heartbeat")
            if fault:
                if fault["fault"] == "hang":
                    state.stopping.wait(3600)
                    return
                if fault["fault"] == "close":
                    return
                if fault["fault"] == "body":
                    self.request.sendall(fault.get("body", b""))
                    return
            if data == b"check/heartbeat":
                self.request.sendall(b"ok")

    class HeartbeatServer(socketserver.ThreadingTCPServer):
        allow_reuse_address = True
        daemon_threads = True
        request_queue_size = StoreServer.request_queue_size

    return HeartbeatServer(("127.0.0.1", port), HeartbeatHandler)


# --- Archives ---------------------------------------------------------------------------

def find_builder(explicit):
    if explicit:
        return explicit if os.access(explicit, os.X_OK) else None
    env = os.environ.get("ZZ_CATALOGUE_BUILDER")
    if env and os.access(env, os.X_OK):
        return env
    root = os.path.normpath(os.path.join(HERE, "..", ".."))
    found = [p for p in glob.glob(os.path.join(root, "build*", "tools", "catalogue-builder", "zz-catalogue-builder"))
             if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def tar_databases(state, db_paths):
    db_path = os.path.join(state.work_dir, "archives", DB_ARCHIVE)
    with tarfile.open(db_path, "w:gz") as tar:
        for path in sorted(db_paths):
            tar.add(path, arcname=os.path.basename(path))
    state.archives[DB_ARCHIVE] = db_path


def build_databases(state, catalogue_path, builder, base_url):
    """The database archive, built with the catalogue builder; without it
    the archive is missing and its requests answer 404."""
    if not builder:
        log("catalogue builder not found: %s requests answer 404" % DB_ARCHIVE)
        return
    db_dir = os.path.join(state.work_dir, "archives", "db")
    os.makedirs(db_dir, exist_ok=True)
    cmd = [builder, "--catalogue", catalogue_path, "--out", db_dir, "--base-url", base_url]
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if res.returncode != 0:
        log("catalogue builder failed (%d): %s" % (res.returncode, res.stdout.decode("utf-8", "replace")))
        return
    tar_databases(state, [os.path.join(db_dir, n) for n in os.listdir(db_dir) if n.endswith(".db")])


def build_archives(state, catalogue_path, builder, base_url):
    """Builds both data archives into the work dir."""
    out = os.path.join(state.work_dir, "archives")
    os.makedirs(out, exist_ok=True)
    img_path = os.path.join(out, IMAGE_ARCHIVE)
    sample_data.write_image_archive(img_path, state.catalogue.data)
    state.archives[IMAGE_ARCHIVE] = img_path
    build_databases(state, catalogue_path, builder, base_url)


def archives_from(state, manifest, base_url):
    """Both data archives from prepared sample data: the pictures as built,
    the databases with this server's address put in."""
    out = os.path.join(state.work_dir, "archives")
    os.makedirs(out, exist_ok=True)
    img_path = os.path.join(out, IMAGE_ARCHIVE)
    shutil.copyfile(manifest["imageArchive"], img_path)
    state.archives[IMAGE_ARCHIVE] = img_path
    if manifest.get("dbDir"):
        tar_databases(state, sample_data.databases_for(manifest, base_url, os.path.join(out, "db")))
    else:
        log("catalogue builder not found: %s requests answer 404" % DB_ARCHIVE)


def prepared_data(sample_dir, catalogue_path):
    """The manifest of the prepared sample data, made first when needed with
    the builder it was made with before (or one found in a build tree)."""
    builder = (sample_data.read_manifest(sample_dir) or {}).get("builder")
    if not builder or not os.access(builder, os.X_OK):
        builder = find_builder(None)
    return sample_data.ensure(sample_dir, catalogue_path, builder)


# --- Configuration ------------------------------------------------------------------------

def repo_list_name(repo_url):
    """The prefix apt gives the package-list files of a repository URL
    (scheme dropped, slashes turned into underscores)."""
    rest = repo_url.split("://", 1)[-1].rstrip("/")
    return rest.replace("/", "_")


def write_config(app_dir, port, heartbeat_port, repo_url):
    base = "http://127.0.0.1:%d" % port
    values = [
        ("projectName", "zuzuzozo-sample"),
        ("onlineUrl", "127.0.0.1"),
        ("onlinePort", str(heartbeat_port)),
        ("baseUrl", base),
        ("dataBaseUpdateUrl", base + "/data/db/"),
        ("imageUpdateUrl", base + "/data/images/"),
        ("uploadUrl", base + "/upload"),
        ("repoUrl", repo_list_name(repo_url) if repo_url else ""),
    ]
    os.makedirs(app_dir, exist_ok=True)
    lines = ["[ServerConfig1]"] + ["%s=%s" % kv for kv in values]
    lines += ["", "[ServerConfigAddr]", "serverConfigAddr=%s" % base, ""]
    tmp = os.path.join(app_dir, ".ServerConfig.ini.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, os.path.join(app_dir, "ServerConfig.ini"))


# --- Main ---------------------------------------------------------------------------------

def stop_once(signum, frame):
    """Ends the server at its first stop signal. Later ones are ignored: a
    run's stop often comes twice (its group's, then its parent's), and one
    raised inside the clean-up of the first (the waiting handlers' event is
    set there, under the event's lock) would cut it short or deadlock on
    that lock. The handler takes no lock itself for the same reason."""
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    raise SystemExit(0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=8000, help="HTTP port (0: a free port)")
    ap.add_argument("--heartbeat-port", type=int, default=0, help="heartbeat TCP port (0: a free port)")
    ap.add_argument("--catalogue", default=os.path.join(HERE, "catalogue.json"))
    ap.add_argument("--catalogue-builder", default=None, help="path of zz-catalogue-builder")
    ap.add_argument("--work-dir", default=None, help="where the archives are built (default: a temp dir)")
    ap.add_argument("--write-config", metavar="APPDIR", action="append", default=[],
                    help="write APPDIR/ServerConfig.ini pointing at this server")
    ap.add_argument("--no-repo", action="store_true", help="do not build or serve the apt repository")
    ap.add_argument("--signed-repo", action="store_true", help="also serve a signed repository at /repo-signed/")
    ap.add_argument("--repo-cache", default=None, help="cache directory of the built repositories")
    ap.add_argument("--add-deb", metavar="DEB", action="append", default=[],
                    help="also serve this .deb in the apt repository at /repo/ (repeatable)")
    ap.add_argument("--store-update", metavar="DEB", default=None,
                    help="serve this newer store package at /repo/ and offer its version as the store update"
                         " (by default the catalogue's storeVersion is offered)")
    ap.add_argument("--sample-data", default=None, metavar="DIR",
                    help="prepared sample data (see sample_data.py); built there first when missing")
    ap.add_argument("--tls-cert", metavar="PEM", default=None,
                    help="also serve https on a free port (tlsPort of the ready line), with the "
                         "certificate and key of this PEM file")
    ap.add_argument("--test-secret-file", metavar="PATH", default=None,
                    help="turn the /__test/ controls on: write a new random secret into the new file PATH"
                         " (mode 0600, an existing PATH is refused); control requests must carry it in"
                         " the header X-Test-Secret")
    args = ap.parse_args()
    secret = None
    if args.test_secret_file:
        try:
            secret = write_test_secret(args.test_secret_file)
        except OSError as e:
            log("cannot create the test secret file %s: %s" % (args.test_secret_file, e.strerror))
            return 1

    # Set early: a server stopped while it still builds data cleans up too.
    signal.signal(signal.SIGTERM, stop_once)
    signal.signal(signal.SIGINT, stop_once)

    own_work_dir = args.work_dir is None
    work_dir = args.work_dir or tempfile.mkdtemp(prefix="zz-sample-server-")
    os.makedirs(work_dir, exist_ok=True)
    try:
        serve(args, work_dir, secret)
    finally:
        if own_work_dir:
            shutil.rmtree(work_dir, ignore_errors=True)


def built_repos(args, state, data):
    """The apt repositories built here, for runs without prepared data."""
    try:
        state.repos["/repo"] = make_repo.ensure_repo(data, args.repo_cache)
    except Exception as e:  # a repository that cannot be built must not stop the REST side
        log("apt repository not available:", e)
    if args.signed_repo:
        try:
            state.repos["/repo-signed"] = make_repo.ensure_repo(data, args.repo_cache, signed=True)
        except Exception as e:
            log("signed apt repository not available:", e)


def provide_data(args, state, data, base_url):
    """Fills the state's repositories and archives, from prepared sample data
    where it may be used. Prepared data is made from the shipped catalogue;
    another catalogue, or a catalogue builder named on the command line,
    builds its own."""
    prepared = None
    if args.sample_data and os.path.samefile(args.catalogue, os.path.join(HERE, "catalogue.json")):
        try:
            prepared = prepared_data(args.sample_data, args.catalogue)
        except Exception as e:
            log("prepared sample data not available, building it here:", e)
    if args.no_repo:
        pass
    elif prepared:
        state.repos["/repo"] = prepared["repo"]
        if args.signed_repo:
            state.repos["/repo-signed"] = prepared["signedRepo"]
    else:
        built_repos(args, state, data)
    if args.add_deb and "/repo" in state.repos:
        state.repos["/repo"] = make_repo.with_added_debs(state.repos["/repo"], args.add_deb,
                                                         os.path.join(state.work_dir, "repo-added"))
    if prepared and not args.catalogue_builder:
        archives_from(state, prepared, base_url)
    else:
        build_archives(state, args.catalogue, find_builder(args.catalogue_builder), base_url)


class StoreServer(ThreadingHTTPServer):
    """One thread per connection, and a listen backlog far above the
    default of 5: a client that opens many connections at once (a page asks
    for its lists and pictures together) would otherwise see some of them
    dropped and retried by the kernel a second later, out of order."""
    request_queue_size = 1024
    daemon_threads = True


class TlsStoreServer(StoreServer):
    """The same requests over TLS, with the certificate and key of one PEM
    file. The handshake happens on the request's own thread, on its first
    read; a client that refuses the certificate ends only its request."""

    def __init__(self, address, handler, pem):
        super().__init__(address, handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(pem)

    def get_request(self):
        conn, addr = self.socket.accept()
        return self.context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


def write_test_secret(path):
    """Writes a fresh random secret into the new file path, readable by its
    owner only, and returns it. A file, link or anything else already at
    path is refused: its owner could read the secret or point it elsewhere."""
    secret = secrets.token_hex(32)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with os.fdopen(fd, "w", encoding="ascii") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write(secret)
    return secret.encode("ascii")


def offer_store_update(data, deb):
    """Offers the store package deb as the store's update: its version
    replaces the catalogue's storeVersion."""
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.strip()
    data["storeVersion"] = dict(data.get("storeVersion", {}), version=version)


def serve(args, work_dir, secret=None):
    with open(args.catalogue, encoding="utf-8") as f:
        data = json.load(f)
    if args.store_update:
        offer_store_update(data, args.store_update)
        args.add_deb.append(args.store_update)
    httpd = StoreServer(("127.0.0.1", args.port), Handler)
    port = httpd.server_address[1]
    base_url = "http://127.0.0.1:%d" % port

    state = State(Catalogue(data, base_url), work_dir)
    state.test_secret = secret
    Handler.state = state
    heartbeat = make_heartbeat_server(state, args.heartbeat_port)
    hb_port = heartbeat.server_address[1]

    provide_data(args, state, data, base_url)
    repo_url = base_url + "/repo" if "/repo" in state.repos else ""
    for app_dir in args.write_config:
        write_config(app_dir, port, hb_port, repo_url)

    threading.Thread(target=heartbeat.serve_forever, daemon=True).start()
    ready = {"port": port, "heartbeatPort": hb_port, "baseUrl": base_url, "repoUrl": repo_url,
             "workDir": work_dir, "archives": sorted(state.archives)}
    if args.tls_cert:
        tls = TlsStoreServer(("127.0.0.1", 0), Handler, args.tls_cert)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
        ready["tlsPort"] = tls.server_address[1]
    if "/repo-signed" in state.repos:
        ready.update({"signedRepoUrl": base_url + "/repo-signed",
                      "signedRepoKey": os.path.join(state.repos["/repo-signed"], "sample-store.gpg")})
    print("READY " + json.dumps(ready), flush=True)
    try:
        httpd.serve_forever(poll_interval=0.2)
    finally:
        state.stopping.set()


if __name__ == "__main__":
    sys.exit(main())
