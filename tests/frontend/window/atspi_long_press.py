"""The keys' actions as a screen reader finds them through AT-SPI.

Runs the emulator on the X display and D-Bus session it is given (CTest
starts it under dbus-run-session and xvfb-run) and, through pyatspi:
- every key offers "Press" and "Dlouhý stisk", neither bound to a keyboard
  key, and no key takes the keyboard focus;
- "Press" on Tl. 1 opens B1, whose Tl. 1 has only a long-press function;
- "Dlouhý stisk" on it holds the key: B1 stays while it is held, then B2
  opens, which only a long press leads to.

Usage: atspi_long_press.py EMULATOR
"""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

DEADLINE_S = 30


def wait_for(what, probe):
    """The first true result of probe() before the deadline, else a failure naming `what`."""
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        try:
            found = probe()
        except Exception:  # the tree changes under the walk while the window starts
            found = None
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"FAIL: {what}")


def find(node, predicate):
    if predicate(node):
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            hit = find(child, predicate)
            if hit is not None:
                return hit
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Kv5_emulator":
            return app
    return None


def key(app, k):
    return find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and (n.name == f"Tl. {k}" or n.name.startswith(f"Tl. {k}:")))


def main():
    emulator = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        proc = subprocess.Popen([emulator, "--memory", os.path.join(work, "memory.bin")], cwd=work, env=env)
        try:
            app = wait_for("the emulator on the accessibility bus", application)
            keys = [wait_for(f"the key Tl. {k}", lambda k=k: key(app, k)) for k in range(1, 5)]
            for k, button in enumerate(keys, 1):
                action = button.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                if names != ["Press", "Dlouhý stisk"]:
                    sys.exit(f"FAIL: Tl. {k} offers {names}")
                bindings = [action.getKeyBinding(i) for i in range(action.nActions)]
                if any(bindings):
                    sys.exit(f"FAIL: Tl. {k}'s actions are bound to keys {bindings}")
                if button.getState().contains(pyatspi.STATE_FOCUSABLE):
                    sys.exit(f"FAIL: Tl. {k} takes the keyboard focus")

            first = keys[0].queryAction()
            first.doAction(0)
            wait_for("B1 after Press on Tl. 1",
                     lambda: key(app, 1).name == "Tl. 1: dlouhý stisk: NASTAVENI")
            key(app, 1).queryAction().doAction(1)
            # The release comes a second later: the screen has not changed yet.
            if key(app, 1).name != "Tl. 1: dlouhý stisk: NASTAVENI":
                sys.exit(f"FAIL: the long press acted at once: {key(app, 1).name}")
            wait_for("B2 after Dlouhý stisk on Tl. 1", lambda: key(app, 1).name == "Tl. 1: MISTNOST +1")
        finally:
            proc.terminate()
            proc.wait(30)
    print("ok")


if __name__ == "__main__":
    main()
