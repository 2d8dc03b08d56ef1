#!/usr/bin/python3
"""A minimal org.kde.StatusNotifierWatcher for the end-to-end tests.

Run with /usr/bin/python3 (it has gi); the session bus is the one in
DBUS_SESSION_BUS_ADDRESS. It owns org.kde.StatusNotifierWatcher, takes
registrations and forgets an item when its bus name leaves. Everything it sees
goes to stdout as one JSON object a line:

  {"event": "ready"}                                   the watcher name is ours
  {"event": "registered", "service": S, "bus_name": B, "path": P}
  {"event": "unregistered", "service": S, "bus_name": B, "path": P}

It also lets a test talk to the last registered item: one JSON command a line
on stdin, answered on stdout as {"seq": N, "ok": true, "result": ...} or
{"seq": N, "ok": false, "error": TEXT}:

  {"seq": N, "op": "props"}   all org.kde.StatusNotifierItem properties; each
                              pixmap list becomes [[width, height, bytes, sha256]]
  {"seq": N, "op": "call", "target": "item" | "menu", "interface": I,
   "method": M, "signature": "(ii)", "args": [0, 0]}
                              a method call on the item, or on the object its
                              Menu property names; the reply unpacked
  {"seq": N, "op": "event", "id": ID, "event": "clicked"}
                              com.canonical.dbusmenu Event on the menu, as a
                              tray host sends it when the user picks an item
"""

import hashlib
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def plain(value):
    """GVariant.unpack() output made fit for JSON (byte arrays as their length)."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def pixmaps(value):
    out = []
    for width, height, data in value:
        data = bytes(data)
        out.append([width, height, len(data), hashlib.sha256(data).hexdigest()])
    return out


class Watcher:
    def __init__(self, loop):
        self.loop = loop
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = {}  # bus name + path -> (bus_name, path, watch id, service)
        self.last = None
        self.pending = b""
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object(
            WATCHER_PATH, node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(
            self.bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
            lambda *_: say({"event": "ready"}), self.on_name_lost)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                          GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self.on_stdin)

    def on_name_lost(self, *_):
        say({"event": "error", "error": "cannot own " + WATCHER})
        self.loop.quit()

    # ---- the watcher interface ----

    def on_get(self, _bus, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            if service.startswith("/"):
                bus_name, path = sender, service
            else:
                bus_name, path = service, "/StatusNotifierItem"
            key = bus_name + path
            invocation.return_value(None)
            if key in self.items:
                return
            watch = Gio.bus_watch_name_on_connection(
                self.bus, bus_name, Gio.BusNameWatcherFlags.NONE, None,
                lambda *_: self.forget(key))
            self.items[key] = (bus_name, path, watch, service)
            self.last = key
            self.bus.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (key,)))
            say({"event": "registered", "service": service, "bus_name": bus_name, "path": path})
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def forget(self, key):
        entry = self.items.pop(key, None)
        if entry is None:
            return
        Gio.bus_unwatch_name(entry[2])
        if self.last == key:
            self.last = None
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemUnregistered",
                             GLib.Variant("(s)", (key,)))
        say({"event": "unregistered", "service": entry[3], "bus_name": entry[0],
             "path": entry[1]})

    # ---- commands from the test ----

    def on_stdin(self, fd, condition):
        chunk = os.read(fd, 65536) if condition & GLib.IO_IN else b""
        if not chunk:
            self.loop.quit()
            return False
        self.pending += chunk
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            if not line.strip():
                continue
            cmd = {}
            try:
                cmd = json.loads(line)
                self.command(cmd)
            except Exception as e:  # a bad command must not end the watcher
                say({"seq": cmd.get("seq"), "ok": False, "error": repr(e)})
        return True

    def command(self, cmd):
        seq = cmd.get("seq")

        def fail(message):
            say({"seq": seq, "ok": False, "error": message})

        def reply(shape):
            """A call's completion: the reply, shaped for JSON, or the error."""
            def done(bus, result):
                try:
                    value = bus.call_finish(result).unpack()
                    say({"seq": seq, "ok": True, "result": plain(shape(value))})
                except Exception as e:  # noqa: BLE001  (GLib.Error or a malformed reply)
                    fail(getattr(e, "message", repr(e)))
            return done

        if self.last is None:
            return fail("no item registered")
        bus_name, path = self.items[self.last][:2]
        op = cmd.get("op")

        if op == "props":
            def shape(value):
                (props,) = value
                for key in ("IconPixmap", "OverlayIconPixmap", "AttentionIconPixmap"):
                    if key in props:
                        props[key] = pixmaps(props[key])
                if "ToolTip" in props:
                    icon, pix, title, text = props["ToolTip"]
                    props["ToolTip"] = [icon, pixmaps(pix), title, text]
                return props

            self.bus.call(bus_name, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_IFACE,)), None, Gio.DBusCallFlags.NONE,
                          5000, None, reply(shape))
            return

        if op == "event":
            target, iface, method = "menu", "com.canonical.dbusmenu", "Event"
            args = GLib.Variant("(isvu)", (cmd["id"], cmd["event"], GLib.Variant("i", 0), 0))
        elif op == "call":
            target, iface, method = cmd.get("target", "item"), cmd["interface"], cmd["method"]
            args = GLib.Variant(cmd.get("signature", "()"), tuple(cmd.get("args", [])))
        else:
            return fail("unknown op %r" % op)

        def call(target_path):
            self.bus.call(bus_name, target_path, iface, method, args, None,
                          Gio.DBusCallFlags.NONE, 5000, None, reply(lambda v: v))

        if target == "item":
            return call(path)

        def got_menu(bus, result):
            try:
                (menu,) = bus.call_finish(result).unpack()
            except GLib.Error as e:
                return fail(e.message)
            call(menu)

        self.bus.call(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (ITEM_IFACE, "Menu")), None,
                      Gio.DBusCallFlags.NONE, 5000, None, got_menu)


def main():
    loop = GLib.MainLoop()
    Watcher(loop)
    loop.run()


if __name__ == "__main__":
    main()
