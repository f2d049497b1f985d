#!/usr/bin/env python3
"""A StatusNotifierItem watcher and host on a private session bus, as a
desktop panel would run one: it owns org.kde.StatusNotifierWatcher, says a
host is registered, and for every item that registers prints one line with
the item's service and, each time the item announces a change, its title,
status and tooltip:

  registered <service> <path>
  item title=<title> status=<status> tooltip=<tooltip title> | <tooltip text>
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
</node>"""


def say(line):
    print(line, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        name = dbus.service.BusName(WATCHER, bus)
        super().__init__(name, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its bus name or its object path.
        path = "/StatusNotifierItem"
        if service.startswith("/"):
            path, service = service, sender
        self.items.append(service + path)
        say("registered %s %s" % (service, path))
        self.StatusNotifierItemRegistered(service + path)
        for signal in ("NewTitle", "NewToolTip", "NewStatus", "NewIcon"):
            self.bus.add_signal_receiver(
                lambda *args, s=service, p=path: self.show(s, p),
                signal_name=signal, dbus_interface=ITEM, bus_name=service, path=path)
        self.show(service, path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Qt reads IsStatusNotifierHostRegistered through an interface built from
    # this description, so the properties must be in it.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def show(self, service, path):
        try:
            item = dbus.Interface(self.bus.get_object(service, path), dbus.PROPERTIES_IFACE)
            props = item.GetAll(ITEM)
            tooltip = props.get("ToolTip", ("", [], "", ""))
            say("item title=%s status=%s tooltip=%s | %s" %
                (props.get("Title", ""), props.get("Status", ""), tooltip[2], tooltip[3]))
        except dbus.DBusException as error:
            say("item unreadable: %s" % error)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Watcher(bus)
    say("watching")
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
