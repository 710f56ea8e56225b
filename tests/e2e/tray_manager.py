"""A minimal notification area for the tests: owns the X system-tray selection of screen 0, announces
itself as the freedesktop protocol asks, embeds the icons that ask to dock (XEmbed) and prints a line
"DOCK <window id>" for each request, so a test can count the icons a program adds.

Run as a program: prints "READY" once it owns the selection; ends when its standard input closes."""

import select
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0


def main():
    d = display.Display()
    screen = d.screen()
    root = screen.root
    selection = d.intern_atom("_NET_SYSTEM_TRAY_S%d" % d.get_default_screen())
    opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    manager = d.intern_atom("MANAGER")
    xembed = d.intern_atom("_XEMBED")
    orientation = d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION")

    tray = root.create_window(0, 0, 200, 32, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                              background_pixel=screen.white_pixel,
                              event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    tray.change_property(orientation, Xatom.CARDINAL, 32, [0])
    tray.map()
    tray.set_selection_owner(selection, X.CurrentTime)
    d.flush()
    if d.get_selection_owner(selection) != tray:
        print("NOT OWNER", flush=True)
        return 1
    # Tell clients waiting for a tray that one is here.
    root.send_event(event.ClientMessage(window=root, client_type=manager,
                                        data=(32, [X.CurrentTime, selection, tray.id, 0, 0])),
                    event_mask=X.StructureNotifyMask)
    d.flush()
    print("READY", flush=True)

    x = 0
    while True:
        readable, _, _ = select.select([d.fileno(), sys.stdin], [], [], 0.5)
        if sys.stdin in readable and not sys.stdin.readline():
            return 0
        while d.pending_events():
            e = d.next_event()
            if e.type != X.ClientMessage or e.client_type != opcode:
                continue
            data = e.data[1]
            if data[1] != SYSTEM_TRAY_REQUEST_DOCK:
                continue
            icon = d.create_resource_object("window", data[2])
            print("DOCK %d" % data[2], flush=True)
            try:
                icon.reparent(tray, x, 0)
                icon.configure(width=24, height=24)
                icon.map()
                icon.send_event(event.ClientMessage(window=icon, client_type=xembed,
                                                    data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, tray.id, 0])))
                d.flush()
                x += 24
            except Exception as error:  # the icon may already be gone
                print("EMBED FAILED %s" % error, flush=True)


if __name__ == "__main__":
    sys.exit(main())
