'''fprintd stand-in for the console's tests: one fingerprint reader.

Parameters: "device" (false: fprintd has no reader), "fingers" (the enrolled fingers; empty:
none), "statuses" (the VerifyStatus signals VerifyStart sends, as [result, done] pairs; empty:
the reader waits forever).
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'


def error(name, text):
    return f"raise dbus.exceptions.DBusException({text!r}, name='net.reactivated.Fprint.Error.{name}')"


def load(mock, parameters):
    if not parameters.get('device', True):
        mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o', error('NoSuchDevice', 'No devices available'))
        mock.AddMethod(MAIN_IFACE, 'GetDevices', '', 'ao', 'ret = []')
        return
    mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o', f'ret = dbus.ObjectPath({DEVICE!r})')
    mock.AddMethod(MAIN_IFACE, 'GetDevices', '', 'ao', f'ret = [dbus.ObjectPath({DEVICE!r})]')

    mock.AddObject(DEVICE, DEVICE_IFACE, {'name': 'Soft reader'}, [])
    device = mockobject.objects[DEVICE]
    fingers = parameters.get('fingers', ['right-index-finger'])
    listed = f'ret = {fingers!r}' if fingers else error('NoEnrolledPrints', 'No enrolled prints')
    device.AddMethod(DEVICE_IFACE, 'ListEnrolledFingers', 's', 'as', listed)
    device.AddMethods(DEVICE_IFACE, [
        ('Claim', 's', '', ''),
        ('Release', '', '', ''),
        ('VerifyStop', '', '', ''),
    ])
    emit = ''.join(
        f"self.EmitSignal({DEVICE_IFACE!r}, 'VerifyStatus', 'sb', [{result!r}, {bool(done)!r}])\n"
        for result, done in parameters.get('statuses', [['verify-match', True]]))
    if not fingers:
        emit = error('NoEnrolledPrints', 'No enrolled prints')
    device.AddMethod(DEVICE_IFACE, 'VerifyStart', 's', '', emit or 'pass')
