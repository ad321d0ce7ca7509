#!/usr/bin/python3
"""Reads the accessibility tree of the running `korvanta --demo` window through AT-SPI, as a
screen reader does, and checks it page by page: every control has a name, no two buttons of a
page share one, and the filters are radio buttons. Prints what it found; exits 1 on a fault."""
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_RADIO_BUTTON: "radio button",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_ENTRY: "text field",
    pyatspi.ROLE_PASSWORD_TEXT: "password field",
    pyatspi.ROLE_TABLE: "table",
    pyatspi.ROLE_LIST: "list",
}
PAGES = ["Variables", "Vault", "Activity", "Sources"]
FILTERS = ["All", "Needs review", "Shared values"]


def application(deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or (app.name or "").lower() != "korvanta":
                continue
            for window in app:
                if window is not None and window.getRole() == pyatspi.ROLE_FRAME:
                    return window
        time.sleep(0.2)
    return None


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def walk(node, depth=0):
    """Every showing object under node; the cells of tables and lists are not walked."""
    if node is None or depth > 40 or not showing(node):
        return
    yield node
    if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_MENU_BAR):
        return
    for child in node:
        yield from walk(child, depth + 1)


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for index in range(relation.getNTargets()):
                names.append(relation.getTarget(index).name)
    return names


def find(window, role, name):
    for node in walk(window):
        if node.getRole() == role and node.name == name:
            return node
    return None


def open_page(window, title):
    """Chooses the page's row in the sidebar through its Toggle action, as a reader can."""
    sidebar = find(window, pyatspi.ROLE_LIST, "Pages")
    if sidebar is None:
        return False
    for row in sidebar:
        if row is not None and row.name == title:
            action = row.queryAction()
            for index in range(action.nActions):
                if action.getName(index).lower() == "toggle":
                    if not row.getState().contains(pyatspi.STATE_SELECTED):
                        action.doAction(index)
                    break
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if (window.name or "").startswith(title):
                    return True
                time.sleep(0.1)
    return False


def check_page(window, title):
    faults = []
    buttons = {}
    controls = 0
    for node in walk(window):
        role = node.getRole()
        if role == pyatspi.ROLE_TEXT and node.getState().contains(pyatspi.STATE_EDITABLE):
            role = pyatspi.ROLE_ENTRY
        if role not in CONTROLS:
            continue
        controls += 1
        name = (node.name or "").strip()
        print(f"  {CONTROLS[role]}: {name!r}")
        if not name:
            faults.append(f"{title}: a {CONTROLS[role]} has no name")
        if role == pyatspi.ROLE_PUSH_BUTTON and name:
            buttons[name] = buttons.get(name, 0) + 1
        if role == pyatspi.ROLE_COMBO_BOX:
            # Qt gives a combo box its value as its name on Linux; a reader names it by the
            # label it is labelled by.
            labels = labelled_by(node)
            print(f"    labelled by {labels!r}")
            if not labels:
                faults.append(f"{title}: the combo box {name!r} has no label")
    for name, count in buttons.items():
        if count > 1:
            faults.append(f"{title}: {count} buttons are all named {name!r}")
    if controls == 0:
        faults.append(f"{title}: no controls found")
    if title == "Variables":
        for name in FILTERS:
            segment = find(window, pyatspi.ROLE_RADIO_BUTTON, name)
            if segment is None:
                faults.append(f"Variables: the filter {name!r} is no radio button")
            elif segment.getState().contains(pyatspi.STATE_CHECKED) != (name == "All"):
                faults.append(f"Variables: the filter {name!r} reads the wrong checked state")
    return faults


def main():
    window = application(time.monotonic() + 30)
    if window is None:
        names = [f"{app.name}: {[w.name for w in app if w is not None]}"
                 for app in pyatspi.Registry.getDesktop(0) if app is not None]
        print("accessibility tree: the window never appeared in the tree; it holds "
              + "; ".join(names), file=sys.stderr)
        return 1
    faults = []
    for title in PAGES:
        if not open_page(window, title):
            faults.append(f"{title}: the sidebar did not open the page")
            continue
        print(f"{title}:")
        faults += check_page(window, title)
    for fault in faults:
        print("accessibility tree: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
