#!/usr/bin/python3
"""Drives the README's run command as a user would start it, on a display of
its own, with the newer store package offered:

  1. an app with a dependency is installed and removed through the client's
     package chain (task manager, download, the service's copy, the package
     script through the launcher, apt and dpkg in the root): the root's own
     database has it, each .deb was fetched once, the download directory is
     empty afterwards, and this machine's dpkg status and log, /usr/bin,
     /usr/share/applications and /etc are as they were;
  2. the root starts with two apps older than the repository offers, which
     the service lists as upgradable; the one with an epoch is upgraded
     through the client's package chain and then no longer listed;
  3. "确认" on the store-update question runs the installed self-updater: the
     root's store goes from the installed version to the offered one and a
     new client maps its window;
  4. the about dialog of that client shows the package's version (saved as a
     screenshot);
  5. the end of the service ends the whole run, window included, with a
     message and exit code 1, and the run leaves nothing in /tmp.

Usage: run_command_test.py SOURCE_DIR BUILD_DIR DRIVER SCREENSHOT_DIR
"""
import hashlib
import json
import os
import queue
import re
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True  # no cache files in the source tree
from scripttest import WAIT, Failure, check, wait_for  # noqa: E402

APP = "zz-wordmill"
DEPENDENCY = "zz-libcommon"
INSTALLED, OFFERED = "2.0.0-1", "2.0.1-1"
# The apps the run's root starts with: installed version, the repository's newest.
OLDER_APPS = {"zz-textpad": ("2.0.0-1", "2.1.0-1"), "zz-minesweep": ("1:1.1-1", "1:1.2-1")}
UPGRADABLE = 7  # the installed-software table's status of an app with a newer version


# --- This machine's state --------------------------------------------------------------

def file_digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except FileNotFoundError:
        return None


def tree(top):
    """Every entry below top: path -> (mode, size, mtime)."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            out[path] = (st.st_mode, st.st_size if not os.path.isdir(path) else 0, st.st_mtime_ns)
    return out


def host_state():
    return {"/var/lib/dpkg/status": file_digest("/var/lib/dpkg/status"),
            "/var/log/dpkg.log": file_digest("/var/log/dpkg.log"),
            "/usr/bin": sorted(os.listdir("/usr/bin")),
            "/usr/share/applications": sorted(os.listdir("/usr/share/applications")),
            "/etc": tree("/etc")}


def differences(before, after):
    out = []
    for key in before:
        if before[key] == after[key]:
            continue
        if isinstance(before[key], dict):
            changed = sorted(p for p in set(before[key]) | set(after[key])
                             if before[key].get(p) != after[key].get(p))
            out.append("%s: %s" % (key, ", ".join(changed[:10])))
        elif isinstance(before[key], list):
            out.append("%s: added %s, gone %s" % (key, sorted(set(after[key]) - set(before[key])),
                                                  sorted(set(before[key]) - set(after[key]))))
        else:
            out.append("%s changed" % key)
    return out


def tmp_entries():
    return {name for name in os.listdir("/tmp") if name.startswith("zuzuzozo-run")}


# --- The run ---------------------------------------------------------------------------

class Run:
    def __init__(self, source, build):
        env = dict(os.environ, ZZ_BUILD_DIR=build)
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "ZUZUZOZO_ROOT",
                     "ZUZUZOZO_APP_DIR", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.proc = subprocess.Popen(["bash", "scripts/run.sh", "--store-update"], cwd=source, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     start_new_session=True)
        self.lines = []
        self.queue = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            print("run: " + line, end="", flush=True)
            self.lines.append(line.rstrip("\n"))
            self.queue.put(line)
        self.queue.put(None)

    def line(self, pattern):
        """The match of the first output line matching pattern."""
        def found():
            for line in self.lines:
                m = re.match(pattern, line)
                if m:
                    return m
            check(self.proc.poll() is None, "the run ended (%s) before printing %r" % (self.proc.returncode,
                                                                                       pattern))
            return None
        return wait_for("line %r" % pattern, found)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def window_ids(display, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), ""],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout
    return [w for w in out.split()]


def geometry(display, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout
    return {k: int(v) for k, v in re.findall(r"^(\w+)=(\d+)$", out, re.M)}


def click(display, x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                   env=dict(os.environ, DISPLAY=display), check=True, timeout=60)


def main_windows(display, pid):
    xdo = dict(os.environ, DISPLAY=display)
    return [w for w in window_ids(display, pid)
            if subprocess.run(["xdotool", "getwindowname", w], env=xdo, capture_output=True,
                              text=True).stdout.strip() == "软件中心"]


def store_clients(app_dir):
    """Process ids of clients running from the root's package."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            # A client replaced by an update runs a deleted file.
            if exe in (app_dir + "/pril-zuzuzozo", app_dir + "/pril-zuzuzozo (deleted)"):
                pids.append(int(entry))
    return pids


def root_version(root, package):
    q = subprocess.run(["dpkg-query", "--admindir=%s/var/lib/dpkg" % root, "-W", "-f=${Status}|${Version}",
                        package], capture_output=True, text=True)
    status, _, version = q.stdout.partition("|")
    return version if q.returncode == 0 and status == "install ok installed" else None


def control_request(server, secret_file, path, data=None):
    """A request to the sample server's test controls (a POST when data is
    given), with the run's secret when secret_file is given; the HTTP status
    and the body."""
    headers = {}
    if secret_file:
        with open(secret_file, encoding="ascii") as f:
            headers["X-Test-Secret"] = f.read().strip()
    request = urllib.request.Request(server + path, data=data, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=60) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def check_controls_private(server, secret_file):
    """Only the run's root-only secret opens the sample server's controls."""
    mode = os.stat(secret_file).st_mode
    check(mode & 0o077 == 0, "the test secret file is open to others (%o)" % (mode & 0o777))
    status, _ = control_request(server, None, "/__test/log")
    check(status == 404, "the sample server's controls answered %d without the secret" % status)


def deb_requests(server, secret_file):
    status, body = control_request(server, secret_file, "/__test/log")
    check(status == 200, "the sample server's log answered %d with the secret" % status)
    log = json.loads(body)
    names = [os.path.basename(entry.get("path", "")) for entry in log]
    return [n for n in names if n.endswith(".deb")]


def drive(driver, env, action, package):
    r = subprocess.run([driver, action, package], env=env, capture_output=True, text=True, timeout=WAIT)
    check(r.returncode == 0, "%s %s failed (%d): %s" % (action, package, r.returncode, r.stderr[-2000:]))


# --- The checks ------------------------------------------------------------------------

# The driver's task manager loads the modules the store package installed, as
# the installed client does.
def driver_env(run, root, app_dir):
    return dict(os.environ, ZUZUZOZO_ROOT=root, ZUZUZOZO_APP_DIR=app_dir, HOME=root + "/home",
                ZUZUZOZO_ENGINE_MODULE=app_dir + "/modules/apt-engine.so",
                ZUZUZOZO_NETWORK_MODULE=app_dir + "/modules/network.so",
                DBUS_SYSTEM_BUS_ADDRESS=run.line(r"^Private system bus: (.*)$").group(1),
                ZUZUZOZO_LAUNCHER=root + "/launcher.sh", XDG_CONFIG_HOME=root + "/home/.config")


def install_and_remove(root, app_dir, driver, server, secret_file, before, env):
    drive(driver, env, "install", APP)
    check(root_version(root, APP) and root_version(root, DEPENDENCY), "%s is not installed in the root" % APP)
    check(os.path.isfile(root + "/usr/bin/" + APP), "the app's program is not in the root")
    debs = deb_requests(server, secret_file)
    for package in (APP, DEPENDENCY):
        fetched = [d for d in debs if d.startswith(package + "_")]
        check(len(fetched) == 1, "%s was fetched %d times: %s" % (package, len(fetched), debs))
    leftovers = [os.path.join(d, n) for d, _, files in os.walk(root) for n in files
                 if "/.zebpkg/" in os.path.join(d, n)]
    check(not leftovers, "left in the download directory: %s" % leftovers)
    drive(driver, env, "remove", APP)
    check(root_version(root, APP) is None, "%s is still installed in the root" % APP)
    changed = differences(before, host_state())
    check(not changed, "this machine changed: %s" % "; ".join(changed))
    print("install and removal: in the root only, one download per package", flush=True)


def installed_rows(app_dir):
    """The service's installed-software table: package -> (cv, nv, status)."""
    try:
        db = sqlite3.connect("file:%s/dudodavudevozu.db?mode=ro" % app_dir, uri=True, timeout=10)
        try:
            return {r[0]: tuple(r[1:]) for r in
                    db.execute("select packageName, cv, nv, status from vam_installed_software")}
        finally:
            db.close()
    except sqlite3.Error:
        return {}


def updates_offered(root, app_dir, driver, server, secret_file, env):
    for package, (old, new) in OLDER_APPS.items():
        check(root_version(root, package) == old, "%s is not at %s in the root" % (package, old))
    wanted = {package: (old, new, UPGRADABLE) for package, (old, new) in OLDER_APPS.items()}
    wait_for("the older apps listed as upgradable",
             lambda: {p: installed_rows(app_dir).get(p) for p in wanted} == wanted)
    control_request(server, secret_file, "/__test/log/clear", b"")
    drive(driver, env, "upgrade", "zz-minesweep")
    check(root_version(root, "zz-minesweep") == OLDER_APPS["zz-minesweep"][1], "zz-minesweep was not upgraded")
    fetched = [d for d in deb_requests(server, secret_file) if d.startswith("zz-minesweep_")]
    check(fetched == ["zz-minesweep_1.2-1_all.deb"], "zz-minesweep was fetched as %s" % fetched)
    wait_for("the upgraded app listed as up to date",
             lambda: (installed_rows(app_dir).get("zz-minesweep") or (0, 0, UPGRADABLE))[2] != UPGRADABLE)
    print("updates: %s offered, zz-minesweep upgraded" % ", ".join(sorted(OLDER_APPS)), flush=True)


def self_update(run, root, app_dir, display):
    check(root_version(root, "zeb-zuzuzozo") == INSTALLED, "the root's store is not %s" % INSTALLED)
    first = wait_for("a client", lambda: store_clients(app_dir))[0]
    log = root + "/client.log"
    wait_for("the store-update question", lambda: "zuzuzozo has new version" in open(log, errors="replace").read())
    question = wait_for("the question's window", lambda: [w for w in window_ids(display, first)
                                                          if 300 < geometry(display, w).get("WIDTH", 0) < 800])[0]
    # "确认" sits left of "取消" at the dialog's bottom right; a real click
    # (XTEST), since Qt ignores synthetic key events sent to a window.
    g = geometry(display, question)
    click(display, g["X"] + g["WIDTH"] * 645 // 1000, g["Y"] + g["HEIGHT"] * 853 // 1000)
    wait_for("the offered store version in the root", lambda: root_version(root, "zeb-zuzuzozo") == OFFERED)
    # The updater ends the old client and starts one new one.
    second = wait_for("the old client's end and one new client",
                      lambda: [p for p in store_clients(app_dir) if p != first and store_clients(app_dir) == [p]])[0]
    wait_for("the new client's window", lambda: window_ids(display, second))
    print("self-update: %s -> %s, new client %d" % (INSTALLED, OFFERED, second), flush=True)
    return second


def open_window(display, client, x, y, min_width, max_width, what):
    """Clicks at x, y until the client maps a new window of a width in the
    given range, and returns it: a window just mapped may not take the
    first click yet."""
    known = window_ids(display, client)
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        click(display, x, y)
        try:
            return wait_for(what, lambda: [w for w in window_ids(display, client) if w not in known and
                                           min_width <= geometry(display, w).get("WIDTH", 0) <= max_width], 5)[0]
        except Failure:
            continue
    raise Failure("no %s within %d s" % (what, WAIT))


def about_screenshot(display, client, shots):
    """Opens the about dialog from the settings menu and saves the screen."""
    main = wait_for("the new main window", lambda: main_windows(display, client))[0]
    g = geometry(display, main)
    # The menu button is the fourth of the title bar's buttons from the right,
    # "关于" the last of the menu's entries.
    menu = open_window(display, client, g["X"] + g["WIDTH"] - 136, g["Y"] + 27, 1, 299, "settings menu")
    mg = geometry(display, menu)
    open_window(display, client, mg["X"] + mg["WIDTH"] // 2, mg["Y"] + mg["HEIGHT"] - 28, 300, 800, "about dialog")
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, "run-about-dialog.png")
    subprocess.run(["import", "-window", "root", path], env=dict(os.environ, DISPLAY=display), check=True,
                   timeout=120)
    print("Screenshot: %s" % path, flush=True)


def service_end_stops_the_run(run, root, app_dir):
    service = int(run.line(r"^zuzuzozo-service started \(pid (\d+),").group(1))
    os.kill(service, signal.SIGKILL)
    try:
        run.proc.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the run went on after its service ended")
    check(run.proc.returncode == 1, "the run ended with %d, not 1" % run.proc.returncode)
    check(any("service ended" in line for line in run.lines), "no message about the ended service")
    check(not store_clients(app_dir), "a client of the run still runs")
    check(not os.path.exists(root), "the root is still there")
    print("service end: the run stopped with a message", flush=True)


def main():
    source, build, driver, shots = sys.argv[1:5]
    if os.geteuid() != 0:
        print("SKIP: the run command needs root")
        return 0
    tmp_before = tmp_entries()
    before = host_state()
    run = Run(source, build)
    try:
        root = run.line(r"^Temporary root: (.*)$").group(1)
        server = run.line(r"^Sample store server: (\S+)").group(1)
        secret_file = run.line(r"^Sample server test secret: (.*)$").group(1)
        check_controls_private(server, secret_file)
        m = run.line(r"^Client on (:\d+) \(log (.*)\)$")
        display = m.group(1)
        os.environ["XAUTHORITY"] = run.line(r"^X authority: (.*)$").group(1)  # the run's own display
        check(m.group(2) == root + "/client.log", "the client's log is not client.log in the root")
        app_dir = root + "/opt/apps/pril-zuzuzozo"
        check(root_version(root, "zeb-zuzuzozo") == INSTALLED, "the store package is not installed in the root")
        env = driver_env(run, root, app_dir)
        install_and_remove(root, app_dir, driver, server, secret_file, before, env)
        updates_offered(root, app_dir, driver, server, secret_file, env)
        client = self_update(run, root, app_dir, display)
        about_screenshot(display, client, shots)
        service_end_stops_the_run(run, root, app_dir)
        # Only this run's own directories count: other runs on the machine
        # may start or end meanwhile, adding or taking away theirs.
        own = {m.group(1) for line in run.lines for m in re.finditer(r"/tmp/(zuzuzozo-run\.\w+)", line)}
        check(own == {os.path.basename(os.path.dirname(root))},
              "the run used more than its one directory in /tmp: %s" % sorted(own))
        left = own & (tmp_entries() - tmp_before)
        check(not left, "left in /tmp: %s" % left)
        changed = differences(before, host_state())
        check(not changed, "this machine changed: %s" % "; ".join(changed))
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    finally:
        run.stop()
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
