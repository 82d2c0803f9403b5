#!/usr/bin/python3
"""How the README's commands start, and whom the run's display admits:

  1. test.sh and run.sh as another user say at once that they need root,
     exit 1 and start nothing (no build directory appears);
  2. a part of the run that fails (here the private system bus, through a
     stand-in dbus-daemon) is explained on the terminal: its own message and
     the command that failed; the run exits 1 and leaves no directory and no
     process behind;
  3. the run's own X server (run.sh without DISPLAY) admits only the run:
     the client maps its window and openbox manages the screen with the
     run's cookie (started again after a first start that could not open
     the display), while another local user (uid 65534), even naming the
     cookie file, and root without the cookie are refused; Ctrl-C ends the
     display with the rest, and the run exits 130, also when it was started
     with Ctrl-C ignored (as a non-interactive shell starts a command with
     "&"); the run's programs keep their temporary files in the run's
     directory, so that the caller's temporary directory stays as it was
     (a stand-in dpkg-deb leaves a directory there, as one cut by a stop
     does);
  4. a second stop while the run is stopping (Ctrl-C, then a terminate
     signal to the whole process group) still leaves no directory and no
     process behind, and the run exits 130 for the first;
  5. Ctrl-C at each stage of the start, from the build check to the
     client's start, ends the run (the time it took is printed; how quick
     that is, bench/bench_run.py shows) with exit 130,
     says it was Ctrl-C, blames no part of the run for ending, and leaves
     no directory and no process behind; after the client's start, also
     none of the programs the store opened (a stand-in carrying the
     environment the client hands them), which on a display of one's own
     would outlive the run; also while a bus of the run starts (the
     session bus of run.sh, the private system bus of run-local.sh), held
     by a stand-in dbus-daemon until the stop has come;
  6. the wait for a daemon's answer is bounded.

Usage: run_start_test.py SOURCE_DIR BUILD_DIR
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
from scripttest import WAIT, Failure, check, wait_for  # noqa: E402

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

# The lines of the start after which Ctrl-C comes, one run each: the build
# check, the root, the store package while it is built anew (its build
# removed first), the run's own display, the installed package, the sample
# server, the service, the older apps, the first sync, the client.
STAGES = [r"^build\.sh: building ", r"^Temporary root: ", r"^Building the store package", r"^X authority: ",
          r"^Installed: zeb-zuzuzozo", r"^Sample store server: ", r"^zuzuzozo-service started",
          r"^Installed at an older version", r"^Running; press Ctrl-C", r"^Client on :\d+ "]
REBUILT = r"^Building the store package"
# What the run says when a part of it ended by itself.
BLAME = ["ended; stopping the run", "did not come up", "\" failed (exit"]


def processes_naming(text):
    """Process ids whose command line contains text."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if text.encode() in f.read():
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


class Run:
    """scripts/run.sh started as a user starts it, without a display."""

    def __init__(self, source, build, extra_env=None, interrupt=signal.SIG_DFL):
        env = dict(os.environ, ZZ_BUILD_DIR=build, **(extra_env or {}))
        for name in ("DISPLAY", "XAUTHORITY", "DBUS_SYSTEM_BUS_ADDRESS", "ZUZUZOZO_ROOT"):
            env.pop(name, None)
        self.proc = subprocess.Popen(["bash", "scripts/run.sh"], cwd=source, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     start_new_session=True,
                                     preexec_fn=lambda: signal.signal(signal.SIGINT, interrupt))
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            print("run: " + line, end="", flush=True)
            self.lines.append(line.rstrip("\n"))

    def line(self, pattern):
        def found():
            for line in self.lines:
                m = re.match(pattern, line)
                if m:
                    return m
            check(self.proc.poll() is None, "the run ended (%s) before printing %r"
                  % (self.proc.returncode, pattern))
            return None
        return wait_for("line %r" % pattern, found)

    def work_dir(self):
        return os.path.dirname(self.line(r"^Temporary root: (.*)$").group(1))

    def wait(self):
        try:
            return self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the run did not end")

    def text(self):
        """All the ended run printed: its last lines may still be on their
        way to the reader when the run has ended."""
        self.reader.join(WAIT)
        check(not self.reader.is_alive(), "a process holds the run's output open after its end")
        return "\n".join(self.lines)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGINT)
            self.wait()


def check_left_nothing(run, work):
    run.wait()
    check(not os.path.exists(work), "%s is still there" % work)
    wait_for("the end of the run's processes", lambda: not processes_naming(work), 60)


def refuse_other_users(source, scratch):
    """test.sh and run.sh as uid 65534, from a copy of the scripts nobody
    may read, with a build directory nobody may create."""
    copy = os.path.join(scratch, "src")
    shutil.copytree(os.path.join(source, "scripts"), os.path.join(copy, "scripts"))
    writable = os.path.join(scratch, "w")
    os.makedirs(writable)
    for path in (scratch, copy, writable):
        os.chmod(path, 0o777 if path == writable else 0o755)
    for script in ("test.sh", "run.sh"):
        env = dict(PATH=os.environ["PATH"], HOME="/nonexistent", ZZ_BUILD_DIR=writable + "/build")
        r = subprocess.run(NOBODY + ["bash", os.path.join(copy, "scripts", script)], env=env,
                           capture_output=True, text=True, timeout=WAIT)
        check(r.returncode == 1, "%s as another user exited %d: %s" % (script, r.returncode, r.stderr))
        check("as root" in r.stderr, "%s does not say it needs root: %r" % (script, r.stderr))
        check(not os.listdir(writable), "%s started anyway: %s" % (script, os.listdir(writable)))
    print("other users: both commands refuse at once", flush=True)


def write_stub(stubs, name, body):
    """A stand-in program `name` in the PATH directory `stubs`."""
    os.makedirs(stubs, exist_ok=True)
    stub = os.path.join(stubs, name)
    with open(stub, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(stub, 0o755)


def failing_part_explained(source, build, scratch):
    stubs = os.path.join(scratch, "stubs")
    write_stub(stubs, "dbus-daemon",
               "case \"$*\" in *--config-file=*)\n"
               "  echo 'dbus-daemon: stand-in refuses to listen' >&2; exit 1 ;;\n"
               "esac\n"
               "exec /usr/bin/dbus-daemon \"$@\"\n")
    run = Run(source, build, {"PATH": stubs + ":" + os.environ["PATH"]})
    try:
        work = run.work_dir()
        check(run.wait() == 1, "the run exited %d, not 1" % run.proc.returncode)
        text = run.text()
        check("stand-in refuses to listen" in text, "the failed part's own message is not shown")
        check(re.search(r'run-local\.sh: "dbus-daemon .*" failed', text), "the failed command is not named")
        check("did not come up" in text, "no word that the store did not come up")
        check_left_nothing(run, work)
    finally:
        run.stop()
    print("a failing part: explained, nothing left", flush=True)


def x_clients(display, authority, user=None):
    env = dict(os.environ, DISPLAY=display, HOME="/nonexistent")
    env.pop("XAUTHORITY", None)
    if authority:
        env["XAUTHORITY"] = authority
    return env, (NOBODY if user else [])


def xdpyinfo(display, authority, user=None):
    env, prefix = x_clients(display, authority, user)
    return subprocess.run(prefix + ["xdpyinfo"], env=env, capture_output=True, timeout=60).returncode


def check_ended_by_interrupt(run):
    check(run.wait() == 130, "the run stopped by Ctrl-C exited %d, not 130" % run.proc.returncode)


def openbox_failing_once(scratch):
    """A PATH directory whose openbox fails its first start as openbox does
    when the display refuses it, then is the real one."""
    stubs = os.path.join(scratch, "wm-stubs")
    write_stub(stubs, "openbox",
               "if mkdir %s 2>/dev/null; then\n"
               "  echo 'Openbox-Message: Failed to open the display from the DISPLAY"
               " environment variable.' >&2; exit 1\n"
               "fi\n"
               "exec /usr/bin/openbox \"$@\"\n" % os.path.join(stubs, "failed-once"))
    return stubs


def show_client_log(work):
    """The last lines of the client's log, before the run's stop removes it."""
    try:
        with open(os.path.join(work, "root", "client.log"), errors="replace") as log:
            lines = log.readlines()[-40:]
    except OSError as e:
        lines = ["(no client log: %s)\n" % e]
    print("the client's log, last lines:\n" + "".join(lines), flush=True)


def display_admits_only_the_run(source, build, scratch):
    stubs = openbox_failing_once(scratch)
    write_stub(stubs, "dpkg-deb",
               "mktemp -d \"${TMPDIR:-/tmp}/dpkg-deb.XXXXXX\" >/dev/null\n"
               "exec /usr/bin/dpkg-deb \"$@\"\n")
    tmp = os.path.join(scratch, "tmp")
    os.mkdir(tmp)
    run = Run(source, build, {"PATH": stubs + ":" + os.environ["PATH"], "TMPDIR": tmp},
              interrupt=signal.SIG_IGN)
    try:
        work = run.work_dir()
        authority = run.line(r"^X authority: (.*)$").group(1)
        check(os.path.dirname(authority) == work, "the cookie is not in the run's directory")
        display = run.line(r"^Client on (:\d+) ").group(1)
        env, _ = x_clients(display, authority)
        try:
            wait_for("the store's window", lambda: '"软件中心"' in subprocess.run(
                ["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout)
        except Failure:
            show_client_log(work)
            raise
        wm = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                            capture_output=True, text=True).stdout
        check("window id" in wm, "openbox does not manage the run's screen")
        text = "\n".join(run.lines)
        check("openbox ended before it managed the screen (try 1 of 3)" in text,
              "the window manager's failed first start is not told")
        check("no window manager" not in text, "openbox was not started again")
        check(xdpyinfo(display, authority) == 0, "the run's cookie is refused")
        for who, cookie, user in (("root without the cookie", None, None),
                                  ("another user", None, 65534),
                                  ("another user naming the cookie", authority, 65534)):
            check(xdpyinfo(display, cookie, user) != 0, "%s reached the run's display" % who)
        run.stop()
        check_ended_by_interrupt(run)
        check_left_nothing(run, work)
        check(not os.listdir(tmp), "left in the caller's temporary directory: %r" % os.listdir(tmp))
    finally:
        run.stop()
    print("the run's display: only the run's programs; no temporary file left", flush=True)


def second_stop_leaves_nothing(source, build):
    run = Run(source, build)
    try:
        work = run.work_dir()
        run.line(r"^Client on :\d+ ")
        os.killpg(run.proc.pid, signal.SIGINT)
        # The second stop comes once the run has taken the first and is
        # stopping its programs. (The client, which Ctrl-C reaches too, may
        # be gone before the run has taken its Ctrl-C: a terminate signal
        # then would come together with it, and either could be the first.)
        run.line(r"^run\.sh: Ctrl-C; stopping the run\.$")
        try:
            os.killpg(run.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass  # the run had already ended
        check_ended_by_interrupt(run)
        check_left_nothing(run, work)
    finally:
        run.stop()
    print("a second stop: nothing left", flush=True)


def opened_by_the_store(run):
    """A program as the client starts one: with the run's sample window
    program named in its environment, and not a child of the run."""
    work = run.work_dir()
    env = dict(os.environ, ZZ_SAMPLE_WINDOW=os.path.join(work, "bin", "zz-sample-window"))
    return subprocess.Popen(["sleep", "600"], env=env, start_new_session=True)


class HeldBus:
    """A stand-in dbus-daemon for a run: started with the argument `bus`,
    it writes the run's directory to a note and then waits until a stop
    comes (up to a minute) before the real one starts, as a daemon that a
    stop reaches while it starts, after it has forked."""

    def __init__(self, scratch, bus):
        stubs = os.path.join(scratch, "held-bus")
        self.note = os.path.join(scratch, "held-bus-note")
        if os.path.exists(self.note):
            os.remove(self.note)
        write_stub(stubs, "dbus-daemon",
                   "case \"$*\" in *\"$ZZ_TEST_HELD_BUS\"*)\n"
                   "  for a; do\n"
                   "    case \"$a\" in --config-file=*) at=${a#*=} ;; --address=unix:path=*) at=${a#*path=} ;; esac\n"
                   "  done\n"
                   "  trap 'stopped=1' INT TERM HUP\n"
                   "  echo \"${at%/*}\" >\"$ZZ_TEST_HELD_NOTE.new\"\n"
                   "  mv \"$ZZ_TEST_HELD_NOTE.new\" \"$ZZ_TEST_HELD_NOTE\"\n"
                   "  stopped= n=0\n"
                   "  while [ -z \"$stopped\" ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done ;;\n"
                   "esac\n"
                   "exec /usr/bin/dbus-daemon \"$@\"\n")
        self.env = {"PATH": stubs + ":" + os.environ["PATH"], "ZZ_TEST_HELD_BUS": bus,
                    "ZZ_TEST_HELD_NOTE": self.note}
        self.stage = "the start of the bus %r" % bus

    def reached(self, run):
        """The run's directory, once the bus's start is held."""
        def note():
            check(run.proc.poll() is None, "the run ended (%s) before %s" % (run.proc.returncode, self.stage))
            try:
                with open(self.note) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None
        return wait_for(self.stage, note)


def interrupt_at(source, build, stage, held=None):
    """Seconds from Ctrl-C, right after the line `stage` (or while the bus
    start `held` is held), to the end."""
    if stage == REBUILT:
        for deb in glob.glob(os.path.join(build, "run-debs", "*.deb")):
            os.remove(deb)
    run = Run(source, build, held.env if held else None)
    opened = None
    try:
        work = [held.reached(run)] if held else []
        if not held:
            run.line(stage)
        if stage == STAGES[-1]:
            opened = opened_by_the_store(run)
        start = time.monotonic()
        os.killpg(run.proc.pid, signal.SIGINT)
        status = run.wait()
        took = time.monotonic() - start
        text = run.text()
        check(status == 130, "Ctrl-C after %r: the run exited %d, not 130" % (stage, status))
        check("run.sh: Ctrl-C; stopping the run." in text, "Ctrl-C after %r is not told" % stage)
        for words in BLAME:
            check(words not in text, "Ctrl-C after %r blames a part of the run: %r" % (stage, words))
        work += [m.group(1) for m in map(re.compile(r"^Temporary root: (.*)/root$").match, run.lines) if m]
        if work:
            check_left_nothing(run, work[0])
        if opened:
            try:
                opened.wait(60)
            except subprocess.TimeoutExpired:
                raise Failure("a program the store opened outlived the run")
        return took
    finally:
        run.stop()
        if opened and opened.poll() is None:
            opened.kill()
            opened.wait()


def interrupted_at_every_stage(source, build, scratch):
    for stage in STAGES:
        took = interrupt_at(source, build, stage)
        print("Ctrl-C after %-36r ended the run in %.1f s" % (stage, took), flush=True)
    for bus in ("--session", "--config-file="):
        held = HeldBus(scratch, bus)
        took = interrupt_at(source, build, held.stage, held)
        print("Ctrl-C while the bus %-16r starts ended the run in %.1f s" % (bus, took), flush=True)
    print("Ctrl-C at every stage: told, nothing left", flush=True)


def waiting_for_a_daemon_is_bounded(source):
    """await_line gives up on a daemon that never answers."""
    script = ('. scripts/stopping.sh; waited() { "$@"; }; sleep 600 >/dev/null 2>&1 & '
              'status=0; await_line 1 $! /nonexistent || status=$?; kill $!; echo "status $status"')
    proc = subprocess.Popen(["bash", "-c", script], cwd=source, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        out = proc.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise Failure("the wait for a daemon that never answers did not end")
    check(out.strip() == "status 2", "a daemon that never answers: %r" % out)
    print("the wait for a daemon: bounded", flush=True)


def main():
    source, build = sys.argv[1:3]
    if os.geteuid() != 0:
        print("SKIP: the run command needs root")
        return 0
    scratch = tempfile.mkdtemp(prefix="zz-run-start.")
    try:
        refuse_other_users(source, scratch)
        failing_part_explained(source, build, scratch)
        display_admits_only_the_run(source, build, scratch)
        second_stop_leaves_nothing(source, build)
        interrupted_at_every_stage(source, build, scratch)
        waiting_for_a_daemon_is_bounded(source)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
