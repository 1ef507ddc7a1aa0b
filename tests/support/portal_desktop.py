#!/usr/bin/env python3
"""What the GNOME and KDE portal tests need from their headless desktop, as a user's desk would give it.

  portal_desktop.py accept-consent LOG   answer every "Remote desktop" consent dialog the way a user
                                         does (tick "Allow remote interaction", press "Share"), through
                                         AT-SPI; one line in LOG per dialog. Runs until stopped.
  portal_desktop.py keyboard             (GNOME) hold a keyboard device open on the seat, as a desk has;
                                         headless, the seat has none until a device sends a key.
  portal_desktop.py keys KEY...          on a keyboard of the desktop's own (GNOME: mutter's remote
                                         desktop, which asks no consent; KDE: the portal, which asks
                                         none for a keyboard): CODE presses and releases that evdev key
                                         code, +CODE only presses it, -CODE only releases it.
  portal_desktop.py serve                the same keyboard held open: reads lines of KEYs on standard
                                         input and answers each with "ok" once its keys are out; a line
                                         "read HEX" waits until the focused text field (AT-SPI; the
                                         same field from then on) holds the UTF-8 text HEX (or, in a
                                         file dialog, what follows its last
                                         folder), and answers "ok" or what the
                                         field holds.
"""
import os
import sys
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def mutter_session():
    bus = dbus.SessionBus()
    rd = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
    path = dbus.Interface(rd, "org.gnome.Mutter.RemoteDesktop").CreateSession()
    session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                             "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()
    return lambda code, pressed: session.NotifyKeyboardKeycode(dbus.UInt32(code), dbus.Boolean(pressed))


def portal_session():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                            "org.freedesktop.portal.RemoteDesktop")
    sender = bus.get_unique_name()[1:].replace(".", "_")
    answer = {}

    def request(n, call):
        token = "helper%d" % n
        loop = GLib.MainLoop()

        def on_response(code, results):
            answer["code"], answer["results"] = code, results
            loop.quit()

        bus.add_signal_receiver(on_response, "Response", "org.freedesktop.portal.Request",
                                path="/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token))
        call({"handle_token": token})
        loop.run()
        if answer["code"] != 0:
            sys.exit("portal request refused: %d" % answer["code"])
        return answer["results"]

    session = request(1, lambda o: portal.CreateSession(dict(o, session_handle_token="helper")))["session_handle"]
    request(2, lambda o: portal.SelectDevices(session, dict(o, types=dbus.UInt32(1))))
    request(3, lambda o: portal.Start(session, "", o))
    return lambda code, pressed: portal.NotifyKeyboardKeycode(session, {}, dbus.Int32(code), dbus.UInt32(pressed))


def own_keyboard():
    return mutter_session() if os.environ.get("QUENLO_DESKTOP") == "gnome" else portal_session()


def keys(tokens, notify=None):
    notify = notify or own_keyboard()
    for token in tokens:
        code = int(token.lstrip("+-"))
        if not token.startswith("-"):
            notify(code, True)
        if not token.startswith("+"):
            notify(code, False)


def serve():
    notify = own_keyboard()
    field = FocusedText()
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["read"]:
            print(field.wait_for(bytes.fromhex(words[1] if len(words) > 1 else "").decode()), flush=True)
            continue
        keys(words, notify)
        print("ok", flush=True)


class FocusedText:
    """The text of the focused text field, as a user sees what they typed."""

    def __init__(self):
        self.node = None

    def wait_for(self, expected, timeout=10):
        import pyatspi
        text = None
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            text = self.read(pyatspi)
            # A file dialog moves into a typed folder and keeps only what follows it in the field.
            if text is not None and expected.endswith(text) and expected[:len(expected) - len(text)][-1:] in ("", "/"):
                return "ok"
            time.sleep(0.01)
        return "field holds %r" % text

    def read(self, pyatspi):
        # Once found, the field is read while a completion popup of its own has the focus.
        try:
            if self.node is not None:
                t = self.node.queryText()
                return t.getText(0, t.characterCount)
        except Exception:  # the field went away
            pass
        self.node = None
        for app in pyatspi.Registry.getDesktop(0):
            self.node = find_focused_text(pyatspi, app)
            if self.node is not None:
                break
        return None


def find_focused_text(pyatspi, node, depth=0):
    if node is None or depth > 30:
        return None
    try:
        state = node.getState()
        if node.getRoleName() == "text" and state.contains(pyatspi.STATE_FOCUSED):
            return node
        if depth > 0 and not state.contains(pyatspi.STATE_SHOWING):
            return None
        for child in node:
            found = find_focused_text(pyatspi, child, depth + 1)
            if found is not None:
                return found
    except Exception:  # a window that went away while it was walked
        return None
    return None


def hold_keyboard():
    notify = mutter_session()
    # Shift alone types nothing; it makes the seat's keyboard appear.
    notify(42, True)
    notify(42, False)
    print("keyboard ready", flush=True)
    GLib.MainLoop().run()


def find(node, role, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        # GTK 4 names a button by its mnemonic and its label: "_Share Share".
        if node.getRoleName() == role and (name is None or name in (node.name, node.name.split(" ")[-1])):
            return node
        for child in node:
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    except Exception:  # a window that went away while it was walked
        return None
    return None


def accept_consent(log):
    import pyatspi
    while True:
        for app in pyatspi.Registry.getDesktop(0):
            for window in app or []:
                if window is not None and window.name == "Remote desktop" and answer(pyatspi, window):
                    with open(log, "a") as f:
                        f.write("consent\n")
        time.sleep(0.1)


def act(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    action.doAction(0)


def answer(pyatspi, window):
    allow = find(window, "check box", "Allow remote interaction")
    share = find(window, "push button", "Share")
    if allow is None or share is None:
        return False
    if not allow.getState().contains(pyatspi.STATE_CHECKED):
        act(allow, "toggle")
    # GTK 4 sets no "showing" on these buttons; "Share" becomes sensitive once the box is ticked.
    for _ in range(100):
        if share.getState().contains(pyatspi.STATE_SENSITIVE):
            break
        time.sleep(0.05)
    act(share, "click")
    # Counted once: wait until the dialog has gone.
    for _ in range(100):
        if find(window, "push button", "Share") is None or not window.getState().contains(pyatspi.STATE_VISIBLE):
            break
        time.sleep(0.05)
    return True


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "accept-consent":
        accept_consent(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "keyboard":
        hold_keyboard()
    elif len(sys.argv) == 2 and sys.argv[1] == "serve":
        serve()
    elif len(sys.argv) >= 3 and sys.argv[1] == "keys":
        keys(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
