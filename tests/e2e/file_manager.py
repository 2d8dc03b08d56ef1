#!/usr/bin/python3
"""A minimal org.freedesktop.FileManager1 for the end-to-end tests.

Run with /usr/bin/python3 (it has gi); the session bus is the one in
DBUS_SESSION_BUS_ADDRESS. It owns org.freedesktop.FileManager1 and answers its
three methods without showing anything. Everything it sees goes to stdout as
one JSON object a line:

  {"event": "ready"}                                   the name is ours
  {"event": "call", "method": M, "uris": [...], "startup_id": S}
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"

XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
  </interface>
</node>
"""


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_call(_bus, _sender, _path, _iface, method, params, invocation):
        uris, startup_id = params.unpack()
        say({"event": "call", "method": method, "uris": uris, "startup_id": startup_id})
        invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)

    def lost(*_):
        say({"event": "error", "error": "cannot own " + NAME})
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: say({"event": "ready"}), lost)
    # Ends with the test: stdin closes.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN,
                      lambda *_: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
