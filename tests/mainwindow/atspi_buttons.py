"""What a screen reader sees of the player: atspi_buttons.py PID [CAPTION]

Prints every push button and every unnamed filler of the main window ("Zuno收音机") of the
program with that process id, one per line: role, name and actions, tab-separated. With a
caption, then presses that button through its AT-SPI action and prints the names of the
program's windows that are shown afterwards ("shown<TAB>name")."""
import sys
import time

import pyatspi


def main_window(app):
    return next((w for w in app if w is not None and w.name == "Zuno收音机"), None)


def application(pid):
    # The program registers on the bus before its window is shown: wait for both.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid and main_window(app):
                return app
        time.sleep(0.2)
    sys.exit("no application with process id %d and its window on the accessibility bus" % pid)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def actions(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    window = main_window(app)
    for node in descendants(window):
        role = node.getRoleName()
        if role == "push button" or (role == "filler" and not node.name):
            print("%s\t%s\t%s" % (role, node.name, ",".join(actions(node))))
    if len(sys.argv) > 2:
        button = next(n for n in descendants(window)
                      if n.getRoleName() == "push button" and n.name == sys.argv[2])
        a = button.queryAction()
        a.doAction([a.getName(i) for i in range(a.nActions)].index("Press"))
        deadline = time.monotonic() + 10
        while True:
            shown = [w.name for w in app
                     if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
            if len(shown) > 1 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for name in shown:
            print("shown\t%s" % name)


main()
