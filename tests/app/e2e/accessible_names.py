#!/usr/bin/python3
"""Walks the main window of a running tocsinel through AT-SPI, as a screen reader does, and
checks that every field is named by its label's text and that every button, check box and radio
button is named by its caption.

Usage: accessible_names.py PID    (the program's process; the AT-SPI bus of the session is used)
Exit codes: 0 passed, 1 failed, 77 skipped (no pyatspi).
"""
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: pyatspi is not installed (scripts/setup.sh installs python3-pyatspi)")
    sys.exit(77)

# The fields of the main window by their labels' texts, with the role a screen reader announces.
# The two dial lists share their label's text, so "Dial List:" names two fields.
FIELDS = [
    ("Air Conditioner IP List:", pyatspi.ROLE_TEXT),
    ("Alarm Temperature (°C):", pyatspi.ROLE_SPIN_BUTTON),
    ("Dial List:", pyatspi.ROLE_TEXT),
    ("Ping Hostname List:", pyatspi.ROLE_TEXT),
    ("Dial List:", pyatspi.ROLE_TEXT),
    ("Check Interval (s):", pyatspi.ROLE_SPIN_BUTTON),
    ("Connection Timeout (s):", pyatspi.ROLE_TEXT),
    ("Retry on Failure:", pyatspi.ROLE_TEXT),
    ("Wait before Retry (s):", pyatspi.ROLE_TEXT),
    ("Alarm Script:", pyatspi.ROLE_TEXT),
    ("Modem Port:", pyatspi.ROLE_COMBO_BOX),
    ("Call Duration (s):", pyatspi.ROLE_SPIN_BUTTON),
    ("Mail Server:", pyatspi.ROLE_TEXT),
    ("Mail From:", pyatspi.ROLE_TEXT),
    ("Mail To:", pyatspi.ROLE_TEXT),
    ("Mail User:", pyatspi.ROLE_TEXT),
    ("Mail Password:", pyatspi.ROLE_PASSWORD_TEXT),
    ("Alertmanager URL:", pyatspi.ROLE_TEXT),
    ("Room Name:", pyatspi.ROLE_TEXT),
    ("Ping Interval (ms):", pyatspi.ROLE_TEXT),
]
# The captioned controls: their accessible name is their caption.
CAPTIONED = [
    ("Discover Local Devices", pyatspi.ROLE_PUSH_BUTTON),
    ("Discover Local Devices", pyatspi.ROLE_PUSH_BUTTON),
    ("Single Room", pyatspi.ROLE_CHECK_BOX),
    ("Enabled", pyatspi.ROLE_CHECK_BOX),
    ("Dial Fax/Modem", pyatspi.ROLE_CHECK_BOX),
    ("Play alarm.wav", pyatspi.ROLE_CHECK_BOX),
    ("Restart Periodically", pyatspi.ROLE_CHECK_BOX),
    ("Desktop Notification", pyatspi.ROLE_CHECK_BOX),
    ("Ping all hosts at once", pyatspi.ROLE_CHECK_BOX),
    ("Classic", pyatspi.ROLE_RADIO_BUTTON),
    ("Dark", pyatspi.ROLE_RADIO_BUTTON),
    ("Manual Check", pyatspi.ROLE_PUSH_BUTTON),
    ("Show Logs...", pyatspi.ROLE_PUSH_BUTTON),
    ("Send Feedback...", pyatspi.ROLE_PUSH_BUTTON),
    ("About...", pyatspi.ROLE_PUSH_BUTTON),
    ("Help...", pyatspi.ROLE_PUSH_BUTTON),
    # The mail's "Test" button says what it tests.
    ("Send a test mail", pyatspi.ROLE_PUSH_BUTTON),
]
# Roles of the controls a user operates: each one must have a name.
CONTROL_ROLES = {
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB,
}
CAPTION = "ZUNBRIK - Tocsinel"


def role_name(role):
    return pyatspi.Atspi.role_get_name(role)


def find_window(pid, deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                for window in app:
                    if window is not None and window.name == CAPTION:
                        return window
            except Exception:  # an application that went away while being read
                continue
        time.sleep(0.2)
    return None


def walk(node, found, parent_role=None, depth=0):
    if node is None or depth > 40:
        return
    try:
        if not node.getState().contains(pyatspi.STATE_SHOWING):
            return
        role = node.getRole()
        found.append((role, node.name or "", node, parent_role))
        for child in node:
            walk(child, found, role, depth + 1)
    except Exception:
        return


def labelled_fields(label):
    """The fields a label names (its label-for relation, which Qt makes from the buddy)."""
    fields = []
    for relation in label.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
            fields += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return fields


def main():
    pid = int(sys.argv[1])
    window = find_window(pid, time.monotonic() + 60)
    if window is None:
        print(f"FAIL: no accessible window \"{CAPTION}\" of process {pid} within 60 s")
        return 1
    found = []
    walk(window, found)
    problems = []
    # The options' other pages: each page tab is pressed as a screen reader user would, and the
    # controls it shows are read too.
    tabs = [node for role, _, node, _ in found if role == pyatspi.ROLE_PAGE_TAB]
    for tab in tabs[1:]:
        try:
            tab.queryAction().doAction(0)
        except Exception as error:
            problems.append(f"the page tab \"{tab.name}\" cannot be pressed: {error}")
            continue
        time.sleep(0.5)
        page = []
        walk(window, page)
        seen = {id(node) for _, _, node, _ in found}
        found += [entry for entry in page if id(entry[2]) not in seen and
                  entry[0] != pyatspi.ROLE_PAGE_TAB]

    # Each field found by its label, as a screen reader finds it: the label names the field,
    # and the field's own name is the label's text. (A combo box is the exception the
    # toolkit makes on this bus: its name is its current text, and its label is told by the
    # relation alone.)
    labels = [node for role, _, node, _ in found if role == pyatspi.ROLE_LABEL]
    used = set()
    for text, role in FIELDS:
        for label in labels:
            if label.name != text or id(label) in used:
                continue
            targets = [f for f in labelled_fields(label) if f.getRole() == role]
            if not targets:
                continue
            used.add(id(label))
            field = targets[0]
            if role != pyatspi.ROLE_COMBO_BOX and field.name != text:
                problems.append(f"the {role_name(role)} labelled \"{text}\" is named "
                                f"\"{field.name}\"")
            break
        else:
            problems.append(f"no {role_name(role)} labelled \"{text}\"")

    captioned = [(role, name) for role, name, _, _ in found]
    for name, role in CAPTIONED:
        if (role, name) in captioned:
            captioned.remove((role, name))
        else:
            problems.append(f"no {role_name(role)} named \"{name}\"")

    # Every other control a user can reach has a name too (the line inside an editable combo
    # box is the combo box's own part).
    for role, name, _, parent_role in found:
        if role in CONTROL_ROLES and not name.strip() and parent_role != pyatspi.ROLE_COMBO_BOX:
            problems.append(f"a {role_name(role)} without an accessible name")

    if problems:
        print("FAIL: " + "; ".join(problems))
        print("-- controls seen:")
        for role, name, _, _ in found:
            if role in CONTROL_ROLES or role == pyatspi.ROLE_LABEL:
                print(f"   {role_name(role)}: \"{name}\"")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
