#!/usr/bin/env python3
"""The Windows build (build/windows from tools/build-windows.sh) run under Wine.

    wine_tests.py sheet-parity --linux-sheet PATH --corpus DIR --data DIR
    wine_tests.py window
    wine_tests.py workflow|focus-guard --data DIR
    wine_tests.py workflow-repeated --data DIR --linux-sheet PATH --desktop-runner PATH [--starts N] [--jobs J]
    wine_tests.py native [--timeout S] [-- GTEST_ARGUMENTS]
    wine_tests.py typing-bench --data DIR --linux-sheet PATH      (prints the typing speed)
    wine_tests.py read-bench      (prints what Wine's accessibility answers for an Edit, and the time per read)
    common options: --dist DIR --programs DIR --template DIR

Each test gets a Wine prefix of its own, copied from a template prefix that is made once (wineboot takes
a while). window and workflow need an X desktop with a window manager (tools/with-desktop.sh): Wine
shows each Win32 top-level window as an X window, so xdotool clicks and types as a user would, while
quenlo-window-probe.exe and the Win32 test form report what Windows itself says.

quenlo.exe runs with its output in a log. A crash makes Wine print the exception there and start the
prefix's debugger, quenlo-crash-hold.exe, which holds the crashed program while the test takes the
backtraces of its threads with winedbg; a wait that runs out while the tool still runs takes them too.
Either fails the test with those backtraces in its output.
"""
import argparse
import concurrent.futures
import ctypes
import ctypes.util
import fcntl
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TITLE = "Brisvane Quenlo (Form Filling)"
FORM_TITLE = "Quenlo Test Form"
DIALOG_TITLE = "Open Workbook"

# Points of the tool's client area (logical pixels of the design).
BROWSE = (117, 119)
FIRST_ENTRY = (60, 218)
NEXT = (47, 490)
START = (143, 490)
DELAY = (121, 449)
LABEL = (117, 30)
FORM_FIELD1 = (60, 20)


class Failed(Exception):
    details = ""


class TimedOut(Failed):
    pass


class Crashed(Failed):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


# The quenlo.exe of the current test, watched by every wait.
tool_process = None


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while True:
        if tool_process:
            tool_process.check()
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise TimedOut("timed out waiting for " + what)
        time.sleep(0.05)


def windows_path(path):
    """The Wine path of a Linux path: the Z: drive maps the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# The program Wine starts for a crashed program (main sets it from --programs).
crash_hold = None


class Wine:
    """A Wine prefix of its own, copied from the template, with a wineserver kept running meanwhile."""

    def __init__(self, template):
        ensure_template(template)
        self.dir = tempfile.mkdtemp(prefix="quenlo-wine-")
        self.prefix = os.path.join(self.dir, "prefix")
        copy_prefix(template, self.prefix)
        # Wine's server folders (where no /run/user folder is) go in TMPDIR, and the server leaves them.
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        TMPDIR=tmp)
        self.children = []
        # The server and Wine's background services outlive the programs that start them and keep the
        # standard handles they inherit: started with none, they cannot hold a caller's pipes open.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, **quiet)
        try:
            subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, timeout=120, **quiet)
            if crash_hold:
                subprocess.run(["wine", "reg", "add",
                                "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                                "/v", "Debugger", "/t", "REG_SZ", "/d", windows_path(crash_hold), "/f"],
                               env=self.env, check=True, timeout=120, **quiet)
        except BaseException:
            self.close()
            raise

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def run(self, args, timeout=120):
        return subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)

    def start(self, args):
        child = subprocess.Popen(["wine"] + args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def start_logged(self, args, log_path):
        """Starts a program with its standard output and error, Wine's included, in log_path."""
        with open(log_path, "wb") as log:
            child = subprocess.Popen(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT)
        self.children.append(child)
        return child

    def backtraces(self, program):
        """winedbg's backtrace of every thread of the running program (by its file name)."""
        out = subprocess.run(["winedbg", "--command", "bt all"], env=self.env, capture_output=True,
                             timeout=120).stdout.decode(errors="replace")
        blocks = re.split(r"\n(?=Backtracing for thread )", out)
        mine = [b for b in blocks if b.startswith("Backtracing") and program.lower() in b.split("\n")[0].lower()]
        return "\n".join(mine) if mine else "winedbg found no thread of %s:\n%s" % (program, out[-3000:])

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, trace):
        global tool_process
        try:
            if isinstance(failure, Failed) and tool_process:
                failure.details = tool_process.diagnose(failure)
        finally:
            tool_process = None
            self.close()

    def close(self):
        # Ends this prefix's wineserver and with it every program started in the prefix; its folders go with
        # this one once it has exited.
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
        for child in self.children:
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def copy_prefix(template, prefix):
    """The registry files copied, drive_c hard-linked: Wine replaces the files it changes there rather
    than writing into them, and a full copy would be some 700 MB per test."""
    os.makedirs(prefix)
    for name in os.listdir(template):
        source, target = os.path.join(template, name), os.path.join(prefix, name)
        if name == "drive_c":
            shutil.copytree(source, target, symlinks=True, copy_function=os.link)
        elif name == "dosdevices":
            shutil.copytree(source, target, symlinks=True)
        elif os.path.isfile(source) and name != "wineserver":
            shutil.copy2(source, target)


def ensure_template(template):
    """Makes the template prefix once (under a lock, as tests run side by side)."""
    os.makedirs(os.path.dirname(os.path.abspath(template)), exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(template, ".ready")):
            return
        shutil.rmtree(template, ignore_errors=True)
        with tempfile.TemporaryDirectory(prefix="quenlo-wine-") as tmp:
            env = dict(os.environ, WINEPREFIX=os.path.abspath(template), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=", TMPDIR=tmp)
            env.pop("DISPLAY", None)
            subprocess.run(["wineboot", "--init"], env=env, check=True, capture_output=True, timeout=600)
            subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=600)
        open(os.path.join(template, ".ready"), "w").close()


# ---- quenlo-sheet.exe against the Linux quenlo-sheet -----------------------------------------------

# Every n-th workbook of each corpus folder (sorted), so the sample is the same on every run.
CORPUS_SAMPLE = {"poi": 25, "exceldatareader": 15, "exceldatareader/strict": 17, "calamine": 12, "roo": 14,
                 "xlnt": 6, "other-formats": 3}


def corpus_workbooks(corpus):
    chosen = []
    for folder, step in CORPUS_SAMPLE.items():
        names = sorted(n for n in os.listdir(os.path.join(corpus, folder))
                       if os.path.isfile(os.path.join(corpus, folder, n)))
        chosen += [os.path.join(corpus, folder, n) for n in names[::step]]
    return chosen


def sheet_cases(args, scratch):
    """(label, workbook, extra arguments) of every comparison."""
    cases = [(os.path.relpath(p, args.corpus), p, []) for p in corpus_workbooks(args.corpus)]
    app = os.path.join(args.data, "..", "app")
    reader = os.path.join(args.data, "..", "reader")
    rows = os.path.join(args.data, "rows.xlsx")
    # A file name beyond the ANSI code page, and entries and names that only the wide command line keeps.
    unicode_name = os.path.join(scratch, "Zoë 東京 😀.xlsx")
    shutil.copy(rows, unicode_name)
    cases += [
        ("rows", rows, []),
        ("rows by Greek column", rows, ["--column", "Greek"]),
        ("rows, entry W2", rows, ["--key", "ID", "--entry", "W2"]),
        ("no_id, entry Chloé", os.path.join(app, "no_id.xlsx"), ["--key", "Name", "--entry", "Chloé"]),
        ("id_first, second 102", os.path.join(app, "id_first.xlsx"),
         ["--key", "ID", "--entry", "102", "--occurrence", "2"]),
        ("id_first, no such entry", os.path.join(app, "id_first.xlsx"), ["--key", "ID", "--entry", "999"]),
        ("reserved", os.path.join(app, "reserved.xlsx"), []),
        ("no Sheet1", os.path.join(app, "no_sheet1.xlsx"), []),
        ("other sheet", os.path.join(app, "id_first.xlsx"), ["--sheet", "Other"]),
        ("unicode file name", unicode_name, []),
        ("missing file", os.path.join(scratch, "missing.xlsx"), []),
        ("usage", rows, ["--occurrence", "0"]),
    ]
    # The reader's fixtures, refusals included; hand_sparse.xlsx spans a million rows, too many to print.
    for name in sorted(os.listdir(reader)):
        if name.endswith((".xlsx", ".xls")) and name != "hand_sparse.xlsx":
            cases.append(("reader/" + name, os.path.join(reader, name), []))
    return cases


def astuple(run):
    return (run.returncode, run.stdout, run.stderr)


def sheet_parity(args):
    exe = os.path.abspath(os.path.join(args.dist, "quenlo-sheet.exe"))
    failures = []
    with Wine(args.template) as wine:
        cases = sheet_cases(args, wine.dir)
        for label, workbook, extra in cases:
            linux = subprocess.run([args.linux_sheet, workbook] + extra, capture_output=True, timeout=120)
            windows = wine.run([exe, windows_path(workbook)] + extra)
            expected = astuple(linux)
            if astuple(windows) != expected:
                # Not a retry: the case fails either way. How often it differs again tells a fault of the
                # reader (every time) from one of a single start.
                again = sum(1 for _ in range(10)
                            if astuple(wine.run([exe, windows_path(workbook)] + extra)) != expected)
                failures.append("%s: exit %d/%d, stdout %s, stderr %r / %r; differed again in %d of 10 runs" % (
                    label, windows.returncode, linux.returncode,
                    "same" if windows.stdout == linux.stdout else "differs (%d/%d bytes)" % (
                        len(windows.stdout), len(linux.stdout)),
                    windows.stderr[:300], linux.stderr[:300], again))
        refusals = sum(1 for _, w, e in cases if subprocess.run([args.linux_sheet, w] + e,
                                                                 capture_output=True).returncode != 0)
        print("compared %d runs (%d refusals or usage errors)" % (len(cases), refusals))
    check(not failures, "quenlo-sheet.exe differs from quenlo-sheet:\n  " + "\n  ".join(failures))


# ---- the window and the workflow on a desktop --------------------------------------------------------

def xdo(*arguments):
    result = subprocess.run(["xdotool"] + [str(a) for a in arguments], capture_output=True, text=True, timeout=20)
    return result.stdout.strip() if result.returncode == 0 else ""


def x_window(title):
    """The X window Wine made for the visible top-level window of that title, or None."""
    found = xdo("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$").split()
    return found[0] if found else None


def x_states(window):
    out = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return set(re.findall(r"_NET_WM_STATE_\w+", out))


def x_size(window):
    out = xdo("getwindowgeometry", window)
    match = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(match.group(1)), int(match.group(2))) if match else None


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int)]


@functools.lru_cache(maxsize=None)
def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11"))
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XGetPixel.restype = ctypes.c_ulong
    lib.XGetPixel.argtypes = [ctypes.POINTER(_XImage), ctypes.c_int, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def darkest_pixel(window, point, half_width, half_height=5):
    """The lowest channel value in a box around point of the X window (24-bit colour), None if unread."""
    lib = _xlib()
    display = lib.XOpenDisplay(None)
    if not display:
        return None
    try:
        all_planes, z_pixmap = ctypes.c_ulong(-1).value, 2
        image = lib.XGetImage(display, int(window), point[0] - half_width, point[1] - half_height,
                              2 * half_width, 2 * half_height, all_planes, z_pixmap)
        if not image:
            return None
        try:
            return min(min((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)
                       for p in (lib.XGetPixel(image, x, y) for x in range(2 * half_width)
                                 for y in range(2 * half_height)))
        finally:
            lib.XDestroyImage(image)
    finally:
        lib.XCloseDisplay(display)


# A button's label: black while it takes clicks, grey while it is disabled.
LABEL_HALF_WIDTHS = {NEXT: 10, START: 40}


def looks_enabled(window, button):
    darkest = darkest_pixel(window, button, LABEL_HALF_WIDTHS[button])
    return darkest is not None and darkest < 60


def click_when_enabled(window, button, what):
    """Clicks a button of the tool once it takes clicks, as a user waits for it to turn from grey."""
    wait_for(lambda: looks_enabled(window, button), 30, what + " to be enabled")
    click(window, button)


def click(window, point):
    xdo("mousemove", "--window", window, point[0], point[1], "click", "1")
    time.sleep(0.3)


def key(name):
    xdo("key", "--clearmodifiers", name)
    time.sleep(0.2)


def probe(wine, args, mode):
    exe = os.path.join(args.programs, "quenlo-window-probe.exe")
    out = wine.run([exe, mode, TITLE, "30000"], timeout=60).stdout.decode()
    return json.loads(out.strip().splitlines()[-1])


def probe_first(wine, args):
    """Starts a probe that reports the window as it was when it first became visible."""
    return wine.start([os.path.join(args.programs, "quenlo-window-probe.exe"), "first", TITLE, "60000"])


class ToolProcess:
    """A program (quenlo.exe unless told) with its output in a log, checked for a crash by every wait."""

    CRASH = re.compile(r"^wine: Unhandled|^Unhandled exception", re.M)

    def __init__(self, wine, exe, arguments=(), may_end=False):
        self.wine = wine
        self.may_end = may_end
        self.name = os.path.basename(exe)
        self.log_path = os.path.join(wine.dir, self.name + ".log")
        self.child = wine.start_logged([exe] + list(arguments), self.log_path)

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def check(self):
        if self.CRASH.search(self.output()):
            raise Crashed("%s crashed" % self.name)
        if self.child.poll() is not None and not self.may_end:
            raise Crashed("%s ended (exit status %d)" % (self.name, self.child.returncode))

    def diagnose(self, failure):
        """Wine's output of the program, and for a wait that ran out the backtraces of its threads."""
        crashed = bool(self.CRASH.search(self.output()))
        text = "---- %s output (Wine's) ----\n%s" % (self.name, self.output()[-20000:])
        if (crashed or isinstance(failure, TimedOut)) and self.child.poll() is None:
            text += "\n---- %s %s: its threads (winedbg) ----\n%s" % (
                self.name, "crashed, held" if crashed else "still running", self.wine.backtraces(self.name))
        return text


def start_tool(wine, args):
    global tool_process
    first = probe_first(wine, args)
    time.sleep(1)  # the probe is watching before the window exists
    tool_process = ToolProcess(wine, os.path.join(args.dist, "quenlo.exe"))
    window = wait_for(lambda: x_window(TITLE), 60, "the tool's window")
    out, _ = first.communicate(timeout=60)
    time.sleep(1)
    return window, json.loads(out.decode().strip().splitlines()[-1])


def window_test(args):
    with Wine(args.template) as wine:
        window, first = start_tool(wine, args)
        check(first["found"], "the probe never saw the window")
        check(first["topmost"], "not topmost from its first visible moment: %s" % first)
        check(not first["taskbarButton"], "a taskbar button at first show: %s" % first)
        now = probe(wine, args, "now")
        check((now["clientWidth"], now["clientHeight"]) == (233, 560), "client area %s" % now)
        check(now["topmost"] and now["owned"] and not now["appWindow"] and not now["taskbarButton"],
              "topmost without a taskbar button: %s" % now)
        check(now["foreground"] == TITLE, "the tool starts in the foreground: %s" % now)
        check(x_size(window) == (233, 560), "X window size %s" % (x_size(window),))
        states = x_states(window)
        check({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"} <= states, "X states %s" % states)
        # "Browse File" has the focus: Space presses it and the open dialog comes up.
        key("space")
        wait_for(lambda: x_window(DIALOG_TITLE), 20, "the open dialog after Space")
        key("Escape")
        wait_for(lambda: not x_window(DIALOG_TITLE), 20, "the dialog to close")
        # The tool still runs (wait_for checks it); under load its window was not found shown at the
        # moment the dialog had gone, in 2 of 4 runs, so it is waited for.
        wait_for(lambda: x_window(TITLE), 10, "the tool's window after the dialog closed")
        print("window: %s" % now)


class TestForm:
    def __init__(self, wine, args, fields=6):
        self.state_path = wine.drive_c("form-state.json")
        wine.start([os.path.join(args.programs, "quenlo-test-form.exe"), "C:\\form-state.json", str(fields)])
        self.window = wait_for(lambda: x_window(FORM_TITLE), 60, "the test form")
        wait_for(lambda: (self.state() or {}).get("focus") == 1, 20, "the form's first field to take the focus")

    def state(self):
        try:
            with open(self.state_path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def clear(self):
        open(self.state_path + ".clear", "w").close()
        wait_for(lambda: not os.path.exists(self.state_path + ".clear"), 10, "the form to clear")
        time.sleep(0.1)


def type_row(form, tool):
    """Start Auto Typing, the form's first field clicked during the countdown, until the fifth Tab."""
    form.clear()
    click_when_enabled(tool, START, "Start Auto Typing")
    click(form.window, FORM_FIELD1)
    # The window manager activates the form once it has handled the click, which under load takes a
    # while; the countdown gives it three seconds.
    wait_for(lambda: xdo("getactivewindow") == form.window, 2, "the form to be active during the countdown")
    try:
        state = wait_for(lambda: (s := form.state()) and s["focus"] == 6 and s, 30, "five Tabs")
    except TimedOut as failure:
        failure.args = ("%s (the tool's Start Auto Typing looks %s, its >> %s)" % (
            failure, *("enabled" if looks_enabled(tool, b) else "disabled" for b in (START, NEXT))),)
        raise
    # From the first character to the fifth Tab, as the form saw them arrive.
    return state, (state["lastFocusMs"] - state["firstInputMs"]) / 1000


def expect_row(state, cells):
    check(state["fields"][:5] == cells, "typed %r, expected %r" % (state["fields"][:5], cells))
    check(state["fields"][5] == "", "nothing beyond the fifth field: %r" % state["fields"][5])


def visible_windows():
    """The names of the visible X windows with a name, the active one marked."""
    active = xdo("getactivewindow")
    names = []
    for window in xdo("search", "--onlyvisible", "--name", ".").split():
        name = xdo("getwindowname", window)
        if name:
            names.append(("*" if window == active else "") + name)
    return names


def x_windows(title):
    return xdo("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$").split()


def open_tool_with(wine, args, workbook):
    """The form and the tool started, the workbook chosen in the open dialog as a user would."""
    os.makedirs(wine.drive_c("data"), exist_ok=True)
    shutil.copy(os.path.join(args.data, workbook), wine.drive_c("data", workbook))
    form = TestForm(wine, args)
    tool, _ = start_tool(wine, args)
    click(tool, BROWSE)
    wait_for(lambda: x_window(DIALOG_TITLE), 30, "the open dialog")
    time.sleep(1)
    xdo("type", "--delay", "20", "C:\\data\\" + workbook)
    time.sleep(0.3)
    key("Return")
    wait_for(lambda: not x_window(DIALOG_TITLE), 20, "the dialog to take the file")
    time.sleep(2)  # the entries are read
    click(tool, FIRST_ENTRY)
    return form, tool


def choose_delay(tool, which):
    """Opens the pause list and takes its first ("Home": 10 ms) or last ("End": 10 s) choice."""
    click(tool, DELAY)
    key(which)
    key("Return")


def workflow_test(args):
    with Wine(args.template) as wine:
        form, tool = open_tool_with(wine, args, "rows.xlsx")
        rows = [["Plain ASCII 42", "{+}^%~()[] {TAB}", "Zoë Ångström, ça", "Ελληνικά γράμματα", "Кириллица ёЖ"],
                ["東京都 漢字", "😀 🎉 a𝄞b", "", "naïve ¿qué?", "end"]]
        for i, cells in enumerate(rows):
            if i:
                click_when_enabled(tool, NEXT, ">>")
            state, elapsed = type_row(form, tool)
            expect_row(state, cells)
            chars = sum(len(c) for c in cells)
            print("row %d: %d characters and 5 Tabs in %.2f s (pauses included), exact" % (i + 1, chars, elapsed))
            # Several keep-on-top raises later the form still has the keyboard.
            time.sleep(2.5)
            check(form.state()["foreground"], "the form lost the foreground to a raise")
            check(probe(wine, args, "now")["foreground"] == FORM_TITLE, "foreground after the raises")
            check(xdo("getactivewindow") == form.window, "the form is still the active X window")


def focus_guard_test(args):
    with Wine(args.template) as wine:
        form, tool = open_tool_with(wine, args, "rows.xlsx")
        # The tool keeps the focus through the countdown: nothing is typed, a box says why.
        form.clear()
        click(tool, START)
        wait_for(lambda: len(x_windows(TITLE)) == 2, 15, "the message box")
        check(form.state()["fields"] == [""] * 6, "typed with the tool's own window focused: %s" % form.state())
        key("Return")
        wait_for(lambda: len(x_windows(TITLE)) == 1, 10, "the box to close")
        # The focus leaves the form after the first cell (10 s pauses): the run stops there.
        choose_delay(tool, "End")
        form.clear()
        click(tool, START)
        click(form.window, FORM_FIELD1)
        wait_for(lambda: form.state()["focus"] == 2, 15, "the first cell and its Tab")
        click(tool, LABEL)
        wait_for(lambda: len(x_windows(TITLE)) == 2, 20, "the message box after the focus left")
        fields = form.state()["fields"]
        check(fields == ["Plain ASCII 42"] + [""] * 5, "typing went on after the focus left: %s" % fields)


def sheet_rows(args, workbook):
    """The typed cells of each data row, as the Linux quenlo-sheet prints them (the key column first)."""
    out = subprocess.run([args.linux_sheet, os.path.join(args.data, workbook)], capture_output=True,
                         check=True).stdout.decode()
    escapes = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}
    unescape = lambda cell: re.sub(r"\\(.)", lambda m: escapes[m.group(1)], cell)
    return [[unescape(c) for c in line.split("\t")[1:6]] for line in out.splitlines()[1:]]


# ---- the whole workflow, started again and again ------------------------------------------------------

def workflow_start(args):
    """One start of the tool in a fresh prefix: every row of repeat.xlsx typed in turn, ">>" between them.
    Odd starts pause the shortest choice (10 ms) after each cell, even ones the default. Ends with a line
    "RESULT {json}" for workflow-repeated."""
    rows = sheet_rows(args, "repeat.xlsx")
    result = {"start": args.index, "rows": 0, "outcome": "exact", "detail": ""}
    began = time.monotonic()
    try:
        with Wine(args.template) as wine:
            form, tool = open_tool_with(wine, args, "repeat.xlsx")
            if args.index % 2:
                choose_delay(tool, "Home")
            try:
                for i, cells in enumerate(rows):
                    if i:
                        click_when_enabled(tool, NEXT, ">>")
                    state, _ = type_row(form, tool)
                    expect_row(state, cells)
                    result["rows"] += 1
            except Failed as failure:
                failure.args = ("%s; the form holds %s; the windows: %s" % (
                    failure, json.dumps(form.state(), ensure_ascii=False)[:600], visible_windows()),)
                raise
    except Failed as failure:
        crashed = isinstance(failure, Crashed) or "wine: Unhandled" in failure.details
        result["outcome"] = ("crash" if crashed else
                             "hang" if isinstance(failure, TimedOut) else "wrong")
        result["detail"] = "%s\n%s" % (failure, failure.details)
    result["seconds"] = round(time.monotonic() - began, 1)
    print("RESULT " + json.dumps(result))
    return result["outcome"] == "exact"


def workflow_repeated(args):
    """Starts the tool args.starts times, args.jobs at a time, each in a desktop and a prefix of its own."""
    def one(index):
        command = [args.desktop_runner, sys.executable, os.path.abspath(__file__), "workflow-start",
                   "--index", str(index), "--dist", args.dist, "--programs", args.programs, "--template",
                   args.template, "--data", args.data, "--linux-sheet", args.linux_sheet]
        run = subprocess.run(command, capture_output=True, timeout=900)
        lines = [l for l in run.stdout.decode(errors="replace").splitlines() if l.startswith("RESULT ")]
        if not lines:
            return {"start": index, "rows": 0, "outcome": "wrong", "seconds": 0,
                    "detail": "no result (exit %d):\n%s" % (run.returncode, run.stderr.decode(errors="replace"))}
        return json.loads(lines[-1][len("RESULT "):])

    ensure_template(args.template)
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = sorted(pool.map(one, range(args.starts)), key=lambda r: r["start"])
    counts = {k: sum(1 for r in results if r["outcome"] == k) for k in ("exact", "crash", "hang", "wrong")}
    rows_per_start = len(sheet_rows(args, "repeat.xlsx"))
    for r in results:
        print("start %2d: %-5s %d of %d rows exact, %.0f s" % (r["start"], r["outcome"], r["rows"],
                                                            rows_per_start, r["seconds"]))
    print("%d starts (%d at a time, %.0f s): %d of %d rows exact; %d crashes, %d hangs, %d wrong" % (
        args.starts, args.jobs, time.monotonic() - began, sum(r["rows"] for r in results),
        args.starts * rows_per_start, counts["crash"], counts["hang"], counts["wrong"]))
    failed = [r for r in results if r["outcome"] != "exact"]
    for r in failed:
        print("==== start %d: %s ====\n%s" % (r["start"], r["outcome"], r["detail"]), file=sys.stderr)
    check(not failed, "%d of %d starts failed" % (len(failed), args.starts))


# ---- the Windows test program ------------------------------------------------------------------------

def native_tests(args):
    """quenlo-windows-tests.exe (GoogleTest) on the desktop, its output passed on; a crash or a run longer
    than args.timeout fails with Wine's backtrace."""
    global tool_process
    with Wine(args.template) as wine:
        tests = ToolProcess(wine, os.path.join(args.programs, "quenlo-windows-tests.exe"), args.gtest,
                            may_end=True)
        tool_process = tests
        wait_for(lambda: tests.child.poll() is not None, args.timeout, "quenlo-windows-tests.exe to finish")
        tool_process = None
        print(tests.output())
        check(tests.child.returncode == 0, "quenlo-windows-tests.exe: exit status %d" % tests.child.returncode)


# ---- typing speed ---------------------------------------------------------------------------------

def typing_bench(args):
    """Prints the typing speed into the Win32 form of quenlo.exe and of a plain SendInput typist, on the
    same cells (five of 300 characters) and the same 10 ms pause after each Tab."""
    cells = sheet_rows(args, "long_rows.xlsx")[0]
    with Wine(args.template) as wine:
        form, tool = open_tool_with(wine, args, "long_rows.xlsx")
        choose_delay(tool, "Home")
        state, tool_s = type_row(form, tool)
        tool_exact = sum(1 for typed, cell in zip(state["fields"], cells) if typed == cell)
        with open(wine.drive_c("cells.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(cells))
        form.clear()
        click(form.window, FORM_FIELD1)
        typist = wine.run([os.path.join(args.programs, "quenlo-plain-typist.exe"), "C:\\cells.txt", "10"])
        check(typist.returncode == 0, "the plain typist failed: %r" % typist.stdout[-300:])
        state = wait_for(lambda: (s := form.state()) and s["focus"] == 6 and s, 60, "the typist's five Tabs")
        plain_s = (state["lastFocusMs"] - state["firstInputMs"]) / 1000
        plain_exact = sum(1 for typed, cell in zip(state["fields"], cells) if typed == cell)
    chars = sum(len(c) for c in cells)
    units = sum(len(c.encode("utf-16-le")) // 2 for c in cells)
    print("typing into the Win32 form, %d characters (%d UTF-16 units) and 5 Tabs, 10 ms pauses:" % (chars, units))
    print("  quenlo.exe:          %.2f s, %.0f chars/s, %d of 5 cells exact" % (tool_s, chars / tool_s, tool_exact))
    print("  plain SendInput:     %.2f s, %.0f chars/s, %d of 5 cells exact" % (plain_s, chars / plain_s, plain_exact))
    print("  quenlo.exe's speed:  %.2f x the plain typist's" % (plain_s / tool_s))
    check(tool_exact == 5 and plain_exact == 5, "not every cell arrived exactly")


def read_bench(args):
    """The field reader's figures from quenlo-windows-tests.exe: what each call of UI Automation, MSAA and
    WM_GETTEXT answers for the Win32 form's Edit controls, and the time per read."""
    args.gtest = ["--gtest_filter=FieldReaderForm.DISABLED_Figures", "--gtest_also_run_disabled_tests"]
    native_tests(args)


def main():
    parser = argparse.ArgumentParser()
    tests = {"sheet-parity": sheet_parity, "window": window_test, "workflow": workflow_test,
             "focus-guard": focus_guard_test, "workflow-start": workflow_start,
             "workflow-repeated": workflow_repeated, "native": native_tests, "typing-bench": typing_bench,
             "read-bench": read_bench}
    parser.add_argument("test", choices=tests)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--linux-sheet")
    parser.add_argument("--corpus")
    parser.add_argument("--data")
    parser.add_argument("--desktop-runner", help="runs a command on a desktop of its own (with-desktop.sh)")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--index", type=int, default=0, help="workflow-start: which start this is")
    parser.add_argument("--timeout", type=int, default=600, help="native: the longest run, in seconds")
    argv = sys.argv[1:]
    cut = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:cut])
    args.gtest = argv[cut + 1:]  # native: arguments for the test program
    global crash_hold
    crash_hold = os.path.abspath(os.path.join(args.programs, "quenlo-crash-hold.exe"))
    try:
        if tests[args.test](args) is False:
            return 1
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        if failure.details:
            print(failure.details, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
