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
                                         "choose HEX" opens the path HEX (UTF-8) in the shown file
                                         dialog (GTK's: typed into its location field after Ctrl+L;
                                         Qt's: from its list of files with Shift+Tab, the arrow keys,
                                         Space and Return), and answers "ok" or why not, with a
                                         line "step" before each step meanwhile; a line
                                         "shown ROLE HEX" waits until a shown widget of that role
                                         named HEX (UTF-8) is on the desktop, and answers the same.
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
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["choose"]:
            print(choose(bytes.fromhex(words[1]).decode(), notify), flush=True)
            continue
        if words[:1] == ["shown"]:
            print(await_shown(words[1].replace("_", " "), bytes.fromhex(words[2]).decode()), flush=True)
            continue
        keys(words, notify)
        print("ok", flush=True)


KEY_TAB, KEY_HOME, KEY_UP, KEY_DOWN, KEY_SPACE, KEY_ENTER, KEY_SHIFT = 15, 102, 103, 108, 57, 28, 42
KEY_CTRL, KEY_L = 29, 38
# The characters of the us layout: evdev code, and whether Shift goes with it.
US_KEYS = {}
for row, first in (("1234567890-=", 2), ("qwertyuiop[]", 16), ("asdfghjkl;'", 30), ("zxcvbnm,./", 44)):
    US_KEYS.update((c, (first + i, False)) for i, c in enumerate(row))
for row, first in (("!@#$%^&*()_+", 2), ("QWERTYUIOP{}", 16), ('ASDFGHJKL:"', 30), ("ZXCVBNM<>?", 44)):
    US_KEYS.update((c, (first + i, True)) for i, c in enumerate(row))
US_KEYS.update({"`": (41, False), "~": (41, True), "\\": (43, False), "|": (43, True), " ": (57, False)})
# Unshifted keys of the us layout, for typing the start of a name into a list (case does not matter there).
NAME_KEYS = dict(zip("1234567890-", range(2, 13)))
NAME_KEYS.update(zip("qwertyuiop", range(16, 26)))
NAME_KEYS.update(zip("asdfghjkl", range(30, 39)))
NAME_KEYS.update(zip("zxcvbnm", range(44, 51)))
NAME_KEYS["."] = 52


def wait(condition, timeout=10, reporting=False):
    """What condition() gives once it is not None, or None after timeout seconds; reporting, it tells
    the caller every few seconds that it is still waiting."""
    end = time.monotonic() + timeout
    told = time.monotonic()
    while time.monotonic() < end:
        result = condition()
        if result is not None:
            return result
        if reporting and time.monotonic() - told > 5:
            progress()
            told = time.monotonic()
        time.sleep(0.01)
    return None


def choose(path, notify):
    """Opens path in the shown file dialog: GTK's (Qt's GTK theme on GNOME) or Qt's own."""
    import pyatspi
    chooser = wait(lambda: shown_chooser(pyatspi) or files_shown(pyatspi, "/") or None)
    if chooser is None:
        return "no file dialog was shown"
    if chooser.getRoleName() == "file chooser":
        return choose_in_gtk(pyatspi, chooser, path, notify)
    return choose_in_qt(pyatspi, path, notify)


def shown_chooser(pyatspi):
    """GTK's file dialog, where one is shown."""
    for window in desktop_windows(pyatspi):
        try:
            if window.getRoleName() == "file chooser" and window.getState().contains(pyatspi.STATE_SHOWING):
                return window
        except Exception:  # a window that went away
            pass
    return None


def choose_in_gtk(pyatspi, chooser, path, notify):
    """Ctrl+L opens GTK's location field; the path is typed there and Return opens it. GNOME 43 hands a
    key to the program with the modifiers held when the input method gives it back, so each key waits
    until the field shows the one before, and a modifier is let go once its key has arrived."""
    if not wait(lambda: True if chooser.getState().contains(pyatspi.STATE_ACTIVE) else None):
        return "GTK's file dialog did not become active"
    field = held(KEY_CTRL, KEY_L, lambda: focused_text(pyatspi, chooser), notify)
    if field is None:
        return "Ctrl+L did not focus the location field of GTK's file dialog"
    if field_text(field):
        return "GTK's location field was not empty: %r" % field_text(field)
    for i, c in enumerate(path):
        if c not in US_KEYS:
            return "the path holds %r, which the test's us keyboard cannot type" % c
        code, shifted = US_KEYS[c]
        progress()
        # Completion adds the rest of a name it knows, selected, which the next key replaces: the field
        # may show the character before its key has arrived; the selection moves on only once it has.
        shows = lambda: True if typed_to(field, path[:i + 1]) else None
        if shifted:
            seen = held(KEY_SHIFT, code, shows, notify)
        else:
            keys([str(code)], notify)
            seen = wait(shows)
        if seen is None:
            return "GTK's location field shows %r after typing %r" % (field_text(field), path[:i + 1])
    if wait(lambda: True if field_text(field) == path else None) is None:
        return "GTK's location field shows %r instead of %r" % (field_text(field), path)
    keys([str(KEY_ENTER)], notify)
    return "ok"


def held(modifier, code, arrived, notify):
    """Presses code with modifier held, and lets the modifier go once arrived() answers; its answer."""
    keys(["+%d" % modifier, str(code)], notify)
    result = wait(arrived)
    keys(["-%d" % modifier], notify)
    return result


def focused_text(pyatspi, window):
    path = focused_path(pyatspi, window)
    if path is None:
        return None
    node = window
    for i in path:
        node = node[i]
    return node if node.getRoleName() == "text" else None


def typed_to(field, text):
    """Whether what was typed into the field is text: its text up to the cursor, or up to the selection a
    completion added."""
    try:
        shown = field.queryText()
        end = shown.getSelection(0)[0] if shown.getNSelections() > 0 else shown.caretOffset
        return end == len(text) and shown.getText(0, end) == text
    except Exception:  # the dialog went away
        return False


def field_text(field):
    try:
        text = field.queryText()
        return text.getText(0, text.characterCount)
    except Exception:  # the dialog went away
        return None


def choose_in_qt(pyatspi, path, notify):
    """In Qt's file dialog, opens each folder of path and then the file from the dialog's list of files
    with Shift+Tab, the arrow keys, Space and Return, each key once the dialog shows the one before:
    nothing is typed, so no completion popup comes and goes."""
    folder = ""
    for name in path.strip("/").split("/"):
        progress()
        # The list shows the folder (its "Look in" box names it) and has all its rows.
        # A folder of thousands of entries can take long to open in a loaded program, as a user sees.
        files = wait(lambda: files_shown(pyatspi, folder or "/"), timeout=60, reporting=True)
        if files is None or not rows_settled(files):
            return "the dialog's list of %r did not show that folder" % (folder or "/")
        if not focus_list(pyatspi, files, notify):
            return "Shift+Tab did not bring the focus to the dialog's list"
        # In a long folder a user types the start of the name and the list jumps to it (and selects it);
        # the arrows do the rest.
        if not jump_to(pyatspi, files, name, notify):
            if wait(lambda: True if name in row_names(files) else None) is None:
                return "the dialog's list of %r does not show %r" % (folder or "/", name)
            problem = move_to(pyatspi, files, name, notify)
            if problem:
                return problem
        keys([str(KEY_ENTER)], notify)
        folder += "/" + name
    return "ok"


def progress():
    """Tells the caller that choosing goes on: its limit on an answer is for each step (a folder, a key),
    as a folder of thousands of entries takes long to list in a loaded program."""
    print("step", flush=True)


def files_shown(pyatspi, folder):
    """The list of files (Qt's detail view: a tree of cells) of the shown dialog that is in folder."""
    for window in desktop_windows(pyatspi):
        try:
            if not window.getState().contains(pyatspi.STATE_SHOWING):
                continue
            files = find_shown(pyatspi, window, "tree", "Files")
            if files is not None and find_shown(pyatspi, window, "combo box", folder) is not None:
                return files
        except Exception:  # a window that went away
            pass
    return None


def rows_settled(files):
    """True once the list has rows and their number has stayed the same for half a second; None if it
    had none, or stopped growing with none, for 10 s. A folder of thousands of entries fills for as long
    as it keeps growing."""
    end = time.monotonic() + 10
    before = -1
    while time.monotonic() < end:
        try:
            count = files.queryTable().nRows
        except Exception:  # the list went away
            return None
        if count > 0 and count == before:
            return True
        if count != before:
            end = time.monotonic() + 10
            progress()
        before = count
        time.sleep(0.5)
    return None


def jump_to(pyatspi, files, name, notify):
    """Types the start of name into the list, as a user does in a long folder; whether the list then
    selects the row of that name. The list searches for what is typed within its input interval (400 ms),
    which a loaded program may not take in time: then it starts again with each key. Its first letter
    pressed again and again moves to each next row that starts with it, however slowly it comes, so that
    follows, each press once the selection has moved, reading only the selected row."""
    prefix = ""
    for c in name.lower():
        if c not in NAME_KEYS:
            break
        prefix += c
    if not prefix:
        return False
    keys([str(NAME_KEYS[c]) for c in prefix], notify)
    if wait(lambda: True if selected_name(files) == name else None, timeout=2) is not None:
        return True
    # Once the program has taken the keys typed (its selection still for a second, longer than the input
    # interval), the next key starts a search of its own.
    wait(lambda: still(lambda: selected_name(files), 1.0))
    seen = set()
    while True:
        before = selected_name(files)
        if before == name:
            return True
        if before in seen:  # once round every row that starts with that letter
            return False
        seen.add(before)
        progress()
        keys([str(NAME_KEYS[prefix[0]])], notify)
        if wait(lambda: (lambda now: True if now not in (None, before) else None)(selected_name(files))) is None:
            return False


def still(read, seconds):
    """True if read() gives the same for seconds."""
    before = read()
    time.sleep(seconds)
    return True if read() == before else None


def selected_name(files):
    rows = selected_rows(files)
    return row_name(files, rows[0]) if rows else None


def move_to(pyatspi, files, name, notify):
    """Moves the list's cursor (its current row) to name with Up and Down, each once the cursor has
    moved, and selects that row; None, or why not. The cursor is followed, not the selection: focused
    from the keyboard, the list has a current row that is not selected, and a key that would move the
    cursor onto the row it is on (Home on the first) changes nothing. A folder just opened has no
    cursor until a key puts it on a row. Each step reads only the row the cursor should reach, so a
    folder of thousands of entries costs no more per key; where the list changed under the cursor (it
    may still be filling and sorting, or files come and go) the rows are read again."""
    at = current_row(pyatspi, files)
    if at is None:
        keys([str(KEY_HOME)], notify)
        at = wait(lambda: current_row(pyatspi, files))
    target = None
    for _ in range(5):
        rows = wait(lambda: row_names(files) or None)
        if not rows or name not in rows:
            return "the dialog's list no longer holds %r" % name
        target = rows.index(name)
        while at is not None and at != target:
            step = 1 if at < target else -1
            progress()
            keys([str(KEY_DOWN if step > 0 else KEY_UP)], notify)
            if wait(lambda: True if cell_focused(pyatspi, files, at + step) else None) is None:
                at = current_row(pyatspi, files)
                break
            at += step
        if at == target and row_name(files, target) == name:
            break
    if at != target:
        return "the arrow keys did not bring the cursor to %r in the dialog's list (at row %r)" % (name, at)
    if target not in selected_rows(files):
        keys([str(KEY_SPACE)], notify)
        if wait(lambda: True if target in selected_rows(files) else None) is None:
            return "Space did not select %r in the dialog's list" % name
    return None


def await_shown(role, name):
    import pyatspi

    def shown():
        for window in desktop_windows(pyatspi):
            try:
                if find_shown(pyatspi, window, role, name) is not None:
                    return True
            except Exception:  # a window that went away
                pass
        return None

    return "ok" if wait(shown) else "no %s %r was shown" % (role, name)


def focus_list(pyatspi, files, notify):
    """Shift+Tab until the list has the focus, each once the focus has moved."""
    window = files
    while window.parent is not None and window.parent.getRoleName() != "application":
        window = window.parent
    for _ in range(30):
        if focused_in(pyatspi, files):
            return True
        before = focused_path(pyatspi, window)
        progress()
        keys(["+%d" % KEY_SHIFT, str(KEY_TAB), "-%d" % KEY_SHIFT], notify)
        if wait(lambda: (lambda now: now if now not in (None, before) else None)(focused_path(pyatspi, window))) is None:
            return False
    return False


def focused_path(pyatspi, node, path=()):
    """Where the focused widget is in the window: the child indices that lead to it."""
    try:
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return path
        for i, child in enumerate(node):
            if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
                found = focused_path(pyatspi, child, path + (i,))
                if found is not None:
                    return found
    except Exception:  # a widget that went away
        pass
    return None


def desktop_windows(pyatspi):
    """The windows of every application on the desktop. One that ends while they are read is skipped:
    the desktop's list of applications is read before their windows, and an application that has gone
    answers with an error, or with a child count of -1."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            windows = [] if app is None else list(app)
        except (GLib.GError, ValueError):
            continue
        yield from (window for window in windows if window is not None)


def find_shown(pyatspi, node, role, name, depth=0):
    if node is None or depth > 30 or not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if node.getRoleName() == role and node.name == name:
        return node
    for child in node:
        found = find_shown(pyatspi, child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def cells(files):
    return [child for child in files if child.getRoleName() == "table cell"]


def focused_in(pyatspi, files):
    try:
        return files.getState().contains(pyatspi.STATE_FOCUSED) or any(
            cell.getState().contains(pyatspi.STATE_FOCUSED) for cell in cells(files))
    except Exception:  # the list went away
        return False


def row_names(files):
    """The name of each row: its first cell."""
    try:
        table = files.queryTable()
        return [table.getAccessibleAt(row, 0).name for row in range(table.nRows)]
    except Exception:  # the list went away
        return []


def row_name(files, row):
    try:
        return files.queryTable().getAccessibleAt(row, 0).name
    except Exception:  # the list went away or changed
        return None


def cell_focused(pyatspi, files, row):
    """Whether the list's cursor is on row: Qt marks its current cell focused."""
    try:
        return files.queryTable().getAccessibleAt(row, 0).getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:  # the list went away or changed
        return False


def current_row(pyatspi, files):
    """The row of the list's cursor: Qt marks its current cell focused."""
    try:
        table = files.queryTable()
        for row in range(table.nRows):
            if table.getAccessibleAt(row, 0).getState().contains(pyatspi.STATE_FOCUSED):
                return row
    except Exception:  # the list went away
        pass
    return None


def selected_rows(files):
    try:
        return list(files.queryTable().getSelectedRows())
    except Exception:  # the list went away
        return []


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
        for window in desktop_windows(pyatspi):
            try:
                if window.name != "Remote desktop" or not answer(pyatspi, window):
                    continue
            except GLib.GError:  # the dialog went away before it was answered
                continue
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
    # Counted once: wait until the dialog has gone (a window that answers no more has).
    for _ in range(100):
        try:
            if find(window, "push button", "Share") is None or not window.getState().contains(pyatspi.STATE_VISIBLE):
                break
        except GLib.GError:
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
