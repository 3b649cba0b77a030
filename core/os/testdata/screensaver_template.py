'''A desktop screen-saver service for the power test: Inhibit answers cookie 7.'''

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Inhibit', 'ss', 'u', 'ret = 7'),
        ('UnInhibit', 'u', '', ''),
        ('SimulateUserActivity', '', '', ''),
    ])
