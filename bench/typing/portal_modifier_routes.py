#!/usr/bin/env python3
"""Measures routes for typing characters that need Shift or AltGr through the RemoteDesktop portal,
into GTK 3, GTK 4, Qt and browser fields, and prints, per route and target, how many characters came
out wrong. Run inside a headless desktop:

  [XKB_DEFAULT_LAYOUT=de QUENLO_LAYOUT=de] tools/with-portal-desktop.sh gnome bench/typing/portal_modifier_routes.py [--rounds N]
      [--routes keysym,keysym-held,keycode,keycode-pause20,keycode-gated] [--targets gtk3,gtk4,qt,firefox,chromium]
      [--qt PROGRAM] [--load N]

Routes:
  keysym           the keysym alone; the desktop adds Shift or AltGr itself
  keysym-held      the modifier pressed by key code around the keysym
  keycode          modifier and key by key code, each call awaited
  keycode-pauseMS  the same with a pause of MS ms after pressing and before releasing the modifier
  keycode-gated    the same, but the modifier changes only once the field shows every key sent before

  target <kind>    (internal) a one-field GTK 3, GTK 4 or Qt 5 window that prints its text on each change
"""
import ctypes
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))

KEY_SHIFT = 42
# The printable keys of the main block, as evdev codes: no keypad.
MAIN_BLOCK = set(range(2, 14)) | set(range(16, 28)) | set(range(30, 42)) | set(range(43, 54)) | {86}


# ---- the layout, as libxkbcommon compiles it ----

class RuleNames(ctypes.Structure):
    _fields_ = [(n, ctypes.c_char_p) for n in ("rules", "model", "layout", "variant", "options")]


def layout_keys(layout):
    """{character: (evdev code, level)} for levels 0-3 of the layout's first group, lowest level first,
    and the evdev code of its ISO_Level3_Shift key (None when it has none)."""
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(RuleNames), ctypes.c_int]
    for f in ("xkb_keymap_min_keycode", "xkb_keymap_max_keycode"):
        getattr(xkb, f).argtypes = [ctypes.c_void_p]
    xkb.xkb_keymap_num_levels_for_key.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
    xkb.xkb_keymap_key_get_syms_by_level.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                     ctypes.c_uint32, ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
    xkb.xkb_keysym_to_utf32.argtypes = [ctypes.c_uint32]
    ctx = xkb.xkb_context_new(0)
    names = RuleNames(b"evdev", b"pc105", layout.encode(), b"", b"")
    keymap = xkb.xkb_keymap_new_from_names(ctx, ctypes.byref(names), 0)
    chars, level3 = {}, None
    for key in range(xkb.xkb_keymap_min_keycode(keymap), xkb.xkb_keymap_max_keycode(keymap) + 1):
        levels = min(xkb.xkb_keymap_num_levels_for_key(keymap, key, 0), 4)
        for level in range(levels):
            syms = ctypes.POINTER(ctypes.c_uint32)()
            n = xkb.xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, ctypes.byref(syms))
            for i in range(n):
                if syms[i] == 0xfe03 and level == 0 and (level3 is None or key - 8 == 100):  # ISO_Level3_Shift
                    level3 = key - 8  # right Alt where it is one
                cp = xkb.xkb_keysym_to_utf32(syms[i])
                if cp >= 0x21 and cp != 0x7f and key - 8 in MAIN_BLOCK:
                    c = chr(cp)
                    if c not in chars or chars[c][1] > level:
                        chars[c] = (key - 8, level)
    return chars, level3


def modifier_codes(level, level3):
    return {0: [], 1: [KEY_SHIFT], 2: [level3], 3: [KEY_SHIFT, level3]}[level]


# ---- targets ----

def run_target(kind):
    """A window with one multi-line field; prints its text as JSON on each change."""
    def report(text):
        print(json.dumps(text), flush=True)

    if kind == "qt5":
        from PyQt5.QtWidgets import QApplication, QPlainTextEdit
        app = QApplication(sys.argv)
        edit = QPlainTextEdit()
        edit.setWindowTitle("routes-qt5")
        edit.textChanged.connect(lambda: report(edit.toPlainText()))
        edit.show()
        app.exec_()
        return
    import gi
    gi.require_version("Gtk", "3.0" if kind == "gtk3" else "4.0")
    from gi.repository import GLib, Gtk
    view = Gtk.TextView()
    buf = view.get_buffer()
    buf.connect("changed", lambda b: report(b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
    if kind == "gtk3":
        win = Gtk.Window(title="routes-gtk3")
        win.add(view)
        win.connect("destroy", Gtk.main_quit)
        win.set_default_size(600, 300)
        win.show_all()
        Gtk.main()
    else:
        win = Gtk.Window(title="routes-gtk4")
        win.set_child(view)
        win.set_default_size(600, 300)
        loop = GLib.MainLoop()
        win.connect("close-request", lambda w: loop.quit())
        win.present()
        loop.run()


class Target:
    """The latest text of the target's field, and how to empty it."""

    def __init__(self):
        self.text = ""
        self.changed = threading.Condition()
        self.process = None

    def set_text(self, text):
        with self.changed:
            self.text = text
            self.changed.notify_all()

    def wait_for(self, predicate, timeout):
        with self.changed:
            return self.changed.wait_for(lambda: predicate(self.text), timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


class ProgramTarget(Target):
    def __init__(self, kind, program=None):
        super().__init__()
        args = [program] if program else [sys.executable, os.path.abspath(__file__), "target", kind]
        self.qt6 = program is not None
        stdin = subprocess.PIPE if self.qt6 else subprocess.DEVNULL
        self.process = subprocess.Popen(args + (["--fields", "1"] if self.qt6 else []), stdin=stdin,
                                        stdout=subprocess.PIPE, text=True)
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if self.qt6:
            threading.Thread(target=self._poll, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            line = line.strip()
            if line.startswith("ready"):
                self.ready.set()
            elif line.startswith("{"):
                self.set_text(json.loads(line)["fields"][0])
            elif line.startswith('"'):
                self.set_text(json.loads(line))

    def _poll(self):
        while self.process.poll() is None:
            try:
                self.process.stdin.write("dump\n")
                self.process.stdin.flush()
            except (BrokenPipeError, ValueError):
                return
            time.sleep(0.005)


PAGE = b"""<!doctype html><title>routes-web</title><textarea id=f rows=10 cols=60 autofocus></textarea>
<script>
const f = document.getElementById('f');
let n = 0;
f.addEventListener('input', () => fetch('/t', {method: 'POST', body: ++n + '\\n' + f.value}));
</script>"""


class BrowserTarget(Target):
    def __init__(self, kind):
        super().__init__()
        self.seen = 0
        target = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(PAGE)

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"] or 0)).decode()
                self.send_response(204)
                self.end_headers()
                # Reports can overtake each other: the latest input wins.
                n, text = body.split("\n", 1)
                with target.changed:
                    if int(n) > target.seen:
                        target.seen = int(n)
                        target.text = text
                        target.changed.notify_all()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.profile = tempfile.mkdtemp()
        if kind == "firefox":
            os.makedirs(self.profile + "/p")
            with open(self.profile + "/p/user.js", "w") as prefs:
                prefs.write('user_pref("browser.shell.checkDefaultBrowser", false);\n'
                            'user_pref("browser.aboutwelcome.enabled", false);\n'
                            'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n')
            args = ["firefox-esr", "--no-remote", "--new-instance", "--profile", self.profile + "/p", url]
            env = dict(os.environ, MOZ_ENABLE_WAYLAND="1")
        else:
            args = ["chromium", "--user-data-dir=" + self.profile + "/p", "--no-first-run",
                    "--no-default-browser-check", "--disable-background-networking", "--password-store=basic",
                    "--ozone-platform=wayland"] + os.environ.get("QUENLO_CHROMIUM_ARGS", "").split() + [url]
            env = os.environ
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_target(kind, qt_program):
    if kind in ("firefox", "chromium"):
        return BrowserTarget(kind)
    if kind == "qt" and qt_program:
        return ProgramTarget("qt6", qt_program)
    return ProgramTarget("qt5" if kind == "qt" else kind)


# ---- the desktop ----

def shell_eval(script):
    import dbus
    shell = dbus.Interface(dbus.SessionBus().get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
    ok, result = shell.Eval(script)
    return result if ok else None


def focus(pid):
    return shell_eval("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                      ".find(w => w.get_pid() === %d); if (!w) return false; "
                      "w.activate(global.get_current_time()); return true; })()" % pid) == "true"


def focused_pid():
    return int(shell_eval("(() => { const w = global.display.focus_window; return w ? w.get_pid() : 0; })()") or 0)


class Portal:
    def __init__(self):
        import dbus
        import portal_desktop
        self.dbus = dbus
        keycode = portal_desktop.portal_session()
        # The session object the helper made: reach its keysym call through the same portal.
        bus = dbus.SessionBus()
        self.portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                                     "org.freedesktop.portal.RemoteDesktop")
        sender = bus.get_unique_name()[1:].replace(".", "_")
        self.session = dbus.ObjectPath("/org/freedesktop/portal/desktop/session/%s/helper" % sender)
        self.keycode = keycode

    def keysym(self, sym, pressed):
        self.portal.NotifyKeyboardKeysym(self.session, {}, self.dbus.Int32(sym), self.dbus.UInt32(pressed))


def keysym_of(c):
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    return xkb.xkb_utf32_to_keysym(ord(c))


# ---- routes ----

def type_text(route, text, keys, level3, portal, target, sent):
    """Types text by route; sent is the text the field held before plus what has gone out so far."""
    gate_timeout = 5
    for c in text:
        code, level = keys[c]
        mods = modifier_codes(level, level3)
        if route == "keysym":
            sym = keysym_of(c)
            portal.keysym(sym, True)
            portal.keysym(sym, False)
        elif route == "keysym-held":
            for m in mods:
                portal.keycode(m, True)
            sym = keysym_of(c)
            portal.keysym(sym, True)
            portal.keysym(sym, False)
            for m in reversed(mods):
                portal.keycode(m, False)
        else:
            pause = int(route[len("keycode-pause"):]) / 1000 if route.startswith("keycode-pause") else 0
            gated = route == "keycode-gated"
            if mods and gated:
                target.wait_for(lambda t, s=sent: t == s, gate_timeout)
            for m in mods:
                portal.keycode(m, True)
            if mods and pause:
                time.sleep(pause)
            portal.keycode(code, True)
            portal.keycode(code, False)
            if mods and gated:
                target.wait_for(lambda t, s=sent + c: t == s, gate_timeout)
            if mods and pause:
                time.sleep(pause)
            for m in reversed(mods):
                portal.keycode(m, False)
        sent += c
    return sent


def sample(keys, rounds):
    """Every character of the layout that needs a modifier, each after and before a plain letter, in
    lines of about 60; rounds times."""
    shifted = [c for c, (_, level) in sorted(keys.items()) if level > 0]
    plain = [c for c, (_, level) in sorted(keys.items()) if level == 0 and c.isalpha()]
    text = "".join(plain[i % len(plain)] + c for i, c in enumerate(shifted)) + plain[0]
    return [text[i:i + 60] for i in range(0, len(text), 60)] * rounds, len(shifted)


def errors(expected, got):
    wrong = sum(1 for a, b in zip(expected, got) if a != b) + abs(len(expected) - len(got))
    return wrong


def load(n):
    procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(n)]
    return procs


def main():
    args = sys.argv[1:]
    if args[:1] == ["target"]:
        run_target(args[1])
        return
    opts = {"--rounds": "3", "--routes": "keysym,keysym-held,keycode,keycode-pause20,keycode-gated",
            "--targets": "gtk3,gtk4,qt,firefox,chromium", "--qt": "", "--load": "0"}
    while args:
        opts[args[0]] = args[1]
        args = args[2:]
    layout = os.environ.get("QUENLO_LAYOUT", "us")  # as XKB_DEFAULT_LAYOUT gave it to the desktop
    keys, level3 = layout_keys(layout)
    if level3 is None:
        keys = {c: v for c, v in keys.items() if v[1] < 2}
    lines, distinct = sample(keys, int(opts["--rounds"]))
    if os.environ.get("QUENLO_TEXT"):
        lines = os.environ["QUENLO_TEXT"].split("|") * int(opts["--rounds"])
    print("layout %s: %d characters need a modifier (%s), level3 key %s" %
          (layout, distinct, "".join(c for c, v in sorted(keys.items()) if v[1] > 0), level3), flush=True)
    portal = Portal()
    # The portal's first keys on a new device can be lost: one throwaway key first.
    stress = load(int(opts["--load"]))
    try:
        for kind in opts["--targets"].split(","):
            target = make_target(kind, opts["--qt"] or None)
            try:
                measure(kind, target, opts["--routes"].split(","), lines, keys, level3, portal)
            finally:
                target.stop()
    finally:
        for p in stress:
            p.kill()
            p.wait()


def measure(kind, target, routes, lines, keys, level3, portal):
    end = time.monotonic() + 60
    while time.monotonic() < end and not (target.process.pid and focus(target.process.pid)
                                          and focused_pid() == target.process.pid):
        time.sleep(0.2)
    time.sleep(2 if kind in ("firefox", "chromium") else 0.5)
    # Make sure the field takes keys: a plain key, then BackSpace.
    portal.keycode(30, True)
    portal.keycode(30, False)
    if not target.wait_for(lambda t: t.endswith("a"), 20):
        print("%-9s no key arrived (focused pid %d, target %d)" % (kind, focused_pid(), target.process.pid))
        return
    for route in routes:
        total = wrong = lost_lines = 0
        start = time.monotonic()
        examples = []
        for line in lines:
            before = target.text
            type_text(route, line, keys, level3, portal, target, before)
            portal.keycode(28, True)  # Return
            portal.keycode(28, False)
            target.wait_for(lambda t, s=before + line + "\n": t == s, 3)
            got = target.text[len(before):].rstrip("\n")
            if not target.text.startswith(before):
                got = target.text
            w = errors(line, got)
            total += len(line)
            wrong += w
            if w:
                lost_lines += 1
                if len(examples) < 2:
                    examples.append(got)
        seconds = time.monotonic() - start
        print("%-9s %-16s %5d chars  %4d wrong  %3d/%d lines wrong  %5.0f chars/s%s" %
              (kind, route, total, wrong, lost_lines, len(lines), total / seconds,
               ("  e.g. " + repr(examples[0][:60])) if examples else ""), flush=True)


if __name__ == "__main__":
    main()
