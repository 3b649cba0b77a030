#!/usr/bin/python3
"""Talks to the mock services of the power test on a given bus.

  bus_tool.py ADDRESS inhibitors          one "what mode who" line per inhibitor
  bus_tool.py ADDRESS sleep true|false    the login manager emits PrepareForSleep
  bus_tool.py ADDRESS calls NAME PATH METHOD   the arguments of each call so far
"""
import sys

import dbus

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
elif command == 'calls':
    mock = bus.get_object(sys.argv[3], sys.argv[4])
    for _, args in mock.GetMethodCalls(sys.argv[5], dbus_interface='org.freedesktop.DBus.Mock'):
        print(' '.join(str(a) for a in args))
else:
    sys.exit(2)
