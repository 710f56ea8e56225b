"""Reading the program's accessibility tree the way a screen reader does."""

import gi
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


def walk(node, depth=0, limit=40):
    """node and everything below it, depth first; objects that vanish while read are skipped."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def top_window(pid, name, roles=("dialog", "file chooser", "frame", "alert")):
    """The program's shown top-level window of that name (a dialog, a chooser or the main window)."""
    app = application(pid)
    if app is None:
        return None
    for i in range(app.childCount):
        try:
            child = app.getChildAtIndex(i)
            if child.name == name and child.getRoleName() in roles and showing(child):
                return child
        except Exception:
            continue
    return None


def shown_menus(pid):
    """Every popup menu of the program on screen now (the menu bar's titles are always shown: left out)."""
    app = application(pid)
    if app is None:
        return []
    found = []
    for n in walk(app):
        try:
            if n.getRoleName() == "menu" and showing(n) and n.parent.getRoleName() != "menu bar":
                found.append(n)
        except Exception:
            continue
    return found


def _relation_targets(node, kind):
    targets = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == kind:
                targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    except Exception:
        pass
    return targets


def _labelled_text(node):
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                continue
            for i in range(relation.getNTargets()):
                if relation.getTarget(i).name:
                    return relation.getTarget(i).name
    except Exception:
        pass
    return ""


def lint(window, main_window=False):
    """What a screen reader user would miss in this window: focusable objects without a real role or a
    name, a dialog shown as a frame, menus without a name. A list of readable findings; empty is clean."""
    found = []
    if not main_window and window.getRoleName() == "frame":
        found.append("window %r has the frame role" % window.name)
    for n in walk(window):
        try:
            role = n.getRoleName()
            if not showing(n):
                continue
            if role == "menu" and not n.name:
                found.append("unnamed menu")
            if role == "label":
                # A text that labels a control is read as that control's name: it must be its name.
                for target in _relation_targets(n, pyatspi.RELATION_LABEL_FOR):
                    if target.name != n.name:
                        found.append("label %r labels %s %r" % (n.name, target.getRoleName(), target.name))
            if not n.getState().contains(pyatspi.STATE_FOCUSABLE):
                continue
            if role in ("panel", "filler", "unknown", "invalid", "redundant object"):
                found.append("focusable %s %r has no real role" % (role, n.name))
            # A list row is read by its contents (GTK's list box rows carry no name of their own).
            row_text = role in ("list item", "table cell") and any(
                c.getRoleName() == "label" and c.name for c in walk(n, limit=6))
            if not n.name and not _labelled_text(n) and not row_text:
                found.append("focusable %s has no name" % role)

        except Exception:
            continue
    return found


def _extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def natural_size(node, dpi_scale):
    """(width, height) in pixels that the object's text needs on one line, laid out with Pango in the
    font the object reports, at the display's resolution times GDK_DPI_SCALE."""
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo

    text = node.queryText()
    attributes = text.getDefaultAttributeSet()
    font = Pango.FontDescription.from_string("%s %s" % (attributes.get("family-name", "Sans"),
                                                        attributes.get("size", "10")))
    font.set_weight(Pango.Weight(int(attributes.get("weight", "400"))))
    fonts = PangoCairo.FontMap.new()
    fonts.set_resolution(96.0 * dpi_scale)
    layout = Pango.Layout.new(fonts.create_context())
    layout.set_font_description(font)
    layout.set_text(text.getText(0, -1), -1)
    size = layout.get_pixel_size()
    return size.width, size.height


def clipped_text(node, dpi_scale=1.0, tolerance=1):
    """Why the text of this label or field does not fit its allocation, or None when it fits. A one-line
    label must be as wide as its text needs (an ellipsized label still reports its whole text); a field
    shorter than its line of text puts the line's box above and below the field."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    count = text.characterCount
    if count == 0:
        return None
    x, y, w, h = _extents(node)
    content = text.getText(0, -1)
    if node.getRoleName() == "label" and "\n" not in content:
        needed, _ = natural_size(node, dpi_scale)
        if needed > w + tolerance:
            return "%r: needs %d pixels, has %d" % (content, needed, w)
    for i in range(count):
        cx, cy, cw, ch = text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)
        if content[i] == "\n" or (cw == 0 and ch == 0):
            continue
        if cy < y or cy + ch > y + h:
            return "%r: line %d..%d outside the %d..%d allocated" % (content, cy, cy + ch, y, y + h)
    return None
