#!/usr/bin/python3
"""Talks to the mock services of the power test on a given bus.

  bus_tool.py ADDRESS inhibitors          one "what mode who" line per inhibitor
  bus_tool.py ADDRESS sleep true|false    the login manager emits PrepareForSleep
  bus_tool.py ADDRESS shutdown true|false the login manager emits PrepareForShutdown
  bus_tool.py ADDRESS calls NAME PATH METHOD   the arguments of each call so far
                                          (a line each; lists as [a, b])
  bus_tool.py ADDRESS clear NAME PATH      forgets the calls so far
  bus_tool.py ADDRESS forge true|false    a PrepareForSleep that does not come from
                                          the login manager, sent to every other
                                          connection of the bus and broadcast
"""
import sys

import dbus
import dbus.lowlevel

bus = dbus.bus.BusConnection(sys.argv[1])
command = sys.argv[2]
if command == 'inhibitors':
    manager = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
    for what, who, why, mode, uid, pid in manager.ListInhibitors(
            dbus_interface='org.freedesktop.login1.Manager'):
        print(what, mode, who)
elif command == 'sleep':
    manager = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
    manager.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b',
                       [dbus.Boolean(sys.argv[3] == 'true')],
                       dbus_interface='org.freedesktop.DBus.Mock')
elif command == 'shutdown':
    manager = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
    manager.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForShutdown', 'b',
                       [dbus.Boolean(sys.argv[3] == 'true')],
                       dbus_interface='org.freedesktop.DBus.Mock')
elif command == 'calls':
    mock = bus.get_object(sys.argv[3], sys.argv[4])
    def text(value):
        if isinstance(value, (list, tuple)):
            return '[' + ', '.join(text(v) for v in value) + ']'
        return str(value)
    for _, args in mock.GetMethodCalls(sys.argv[5], dbus_interface='org.freedesktop.DBus.Mock'):
        print(' '.join(text(a) for a in args))
elif command == 'clear':
    bus.get_object(sys.argv[3], sys.argv[4]).ClearCalls(dbus_interface='org.freedesktop.DBus.Mock')
elif command == 'forge':
    args = [dbus.Boolean(sys.argv[3] == 'true')]
    driver = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    names = driver.ListNames(dbus_interface='org.freedesktop.DBus')
    targets = [n for n in names if n.startswith(':') and n != bus.get_unique_name()]
    for target in targets + [None]:
        signal = dbus.lowlevel.SignalMessage('/org/freedesktop/login1',
                                             'org.freedesktop.login1.Manager',
                                             'PrepareForSleep')
        signal.append(*args, signature='b')
        if target:
            signal.set_destination(target)
        bus.send_message(signal)
    bus.flush()
    print(len(targets))
else:
    sys.exit(2)
