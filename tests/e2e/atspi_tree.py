"""Reading the program's accessibility tree the way a screen reader does."""

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find_all(pid, role):
    """Every object of that role in the program's accessibility tree."""
    app = application(pid)
    found = []
    stack = [app] if app else []
    while stack:
        node = stack.pop()
        try:
            if node.getRoleName() == role:
                found.append(node)
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return found


def status_texts(pid):
    """The texts of the status bar's labels, in order, as a screen reader reads them."""
    bars = find_all(pid, "status bar")
    if not bars:
        return None
    texts = []
    stack = [bars[0]]
    while stack:
        node = stack.pop(0)
        try:
            if node.getRoleName() == "label":
                texts.append(node.name)
            stack = [node.getChildAtIndex(i) for i in range(node.childCount)] + stack
        except Exception:
            continue
    return texts
