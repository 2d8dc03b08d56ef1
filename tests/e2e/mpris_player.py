#!/usr/bin/python3
"""A scripted MPRIS media player for the end-to-end tests.

Run with /usr/bin/python3 (it has gi); the session bus is the one in
DBUS_SESSION_BUS_ADDRESS. Usage:

  mpris_player.py SUFFIX TITLE ARTIST MODE

It owns org.mpris.MediaPlayer2.SUFFIX and plays the one item TITLE by ARTIST. Its
Metadata is answered at once; how it answers for its PlaybackStatus ("Playing")
is the MODE:

  error   always with a D-Bus error
  slow    after 1.5 s
  flaky   every other read of each property (Metadata included) is never answered

Every read it sees goes to stdout as one JSON object a line:

  {"event": "ready"}                                   the name is ours
  {"event": "get", "property": P, "answer": A}         A: "value", "error", "slow" or "none"
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

XML = """
<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Next"/>
    <method name="Previous"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
  </interface>
</node>
"""


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    suffix, title, artist, mode = sys.argv[1:5]
    name = "org.mpris.MediaPlayer2." + suffix
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reads = {"PlaybackStatus": 0, "Metadata": 0}
    unanswered = []  # kept, so that no reply is ever sent for them

    def value(prop):
        if prop == "PlaybackStatus":
            return GLib.Variant("s", "Playing")
        return GLib.Variant(
            "a{sv}",
            {
                "mpris:trackid": GLib.Variant("o", "/org/mpris/MediaPlayer2/Track/1"),
                "xesam:title": GLib.Variant("s", title),
                "xesam:artist": GLib.Variant("as", [artist]),
            },
        )

    def answer(invocation, prop):
        invocation.return_value(GLib.Variant("(v)", (value(prop),)))
        return GLib.SOURCE_REMOVE

    def on_call(_bus, _sender, _path, iface, method, params, invocation):
        if iface != "org.freedesktop.DBus.Properties":
            invocation.return_value(None)
            return
        if method != "Get":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", method)
            return
        prop = params.unpack()[1]
        if prop not in reads:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", prop)
            return
        reads[prop] += 1
        how = "value"
        if mode == "flaky" and reads[prop] % 2 == 0:
            how = "none"
            unanswered.append(invocation)
        elif mode == "error" and prop == "PlaybackStatus":
            how = "error"
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "no playback information")
        elif mode == "slow" and prop == "PlaybackStatus":
            how = "slow"
            GLib.timeout_add(1500, answer, invocation, prop)
        else:
            answer(invocation, prop)
        say({"event": "get", "property": prop, "answer": how})

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    # Without a property getter the Properties calls come to on_call, which may answer late.
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)

    def lost(*_):
        say({"event": "error", "error": "cannot own " + name})
        loop.quit()

    Gio.bus_own_name_on_connection(
        bus, name, Gio.BusNameOwnerFlags.NONE, lambda *_: say({"event": "ready"}), lost
    )
    loop.run()


if __name__ == "__main__":
    main()
