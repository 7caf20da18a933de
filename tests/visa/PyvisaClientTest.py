"""Our VISA library as a standard client sees it: Debian's pyvisa loads the
shared object of our library and talks to znr-simulator through the low-level
calls of its visalib, the ones our library has.

Environment: ZNR_TEST_VISA_LIBRARY (the shared object), ZNR_TEST_SIMULATOR
(the znr-simulator program).
"""

import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from pyvisa import constants, errors, highlevel

SERIAL = "1234567"
USB_METER = "USB0::0x2C5E::0x6B2C::%s::INSTR" % SERIAL
USB_METER_CANONICAL = "USB0::0x2C5E::0x6B2C::%s::0::INSTR" % SERIAL
TCPIP_METER = "TCPIP0::192.168.1.50::inst0::INSTR"
ALIAS = "RQ6713-%s" % SERIAL
BOX = "USB0::0x2C5E::0x4A37::1::RAW"
BOX_CANONICAL = "USB0::0x2C5E::0x4A37::1::0::RAW"
CAMERA = "ASRL101::INSTR"

VI_ATTR_TMO_VALUE = constants.ResourceAttribute.timeout_value
MAV = 0x10


class SimulatorRun:
    """znr-simulator serving a teslameter, the remote box and the camera,
    with its sockets and resource table in a directory of its own."""

    def __init__(self, program):
        self.dir = tempfile.mkdtemp(prefix="znr-pyvisa-")
        self.table = os.path.join(self.dir, "resources")
        config = os.path.join(self.dir, "simulator.conf")
        with open(config, "w") as out:
            out.write("[rq6713]\nserial = %s\nsocket_directory = %s\nresource_table = %s\n"
                      "[remote_box]\nenabled = yes\nserial = 1\n"
                      % (SERIAL, self.dir, self.table))
        os.environ["ZNR_VISA_RESOURCES"] = self.table
        self.process = subprocess.Popen([program, "--config", config], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.served = self._read_until_ready(30)

    def _read_until_ready(self, seconds):
        """The names the simulator prints, up to the line naming its table."""
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(l) for l in self.process.stdout],
                                  daemon=True)
        reader.start()
        served = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                line = lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line.startswith("resource table:"):
                return served
            served.append(line.split()[0])
        self.process.kill()
        _, error = self.process.communicate()
        self.stop()
        raise RuntimeError("znr-simulator did not start: %s" % error)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class PyvisaClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.simulator = SimulatorRun(os.environ["ZNR_TEST_SIMULATOR"])
        cls.lib = highlevel.open_visa_library(os.environ["ZNR_TEST_VISA_LIBRARY"] + "@ivi")
        cls.rm, status = cls.lib.open_default_resource_manager()
        assert status == constants.StatusCode.success

    @classmethod
    def tearDownClass(cls):
        cls.lib.close(cls.rm)
        cls.simulator.stop()

    def open(self, name, mode=constants.AccessModes.no_lock, timeout_ms=1000):
        session, status = self.lib.open(self.rm, name, mode, timeout_ms)
        self.assertEqual(constants.StatusCode.success, status)
        self.addCleanup(self.close_quietly, session)
        self.lib.set_attribute(session, VI_ATTR_TMO_VALUE, 2000)
        return session

    def close_quietly(self, session):
        try:
            self.lib.close(session)
        except errors.VisaIOError:
            pass  # closed by the test already

    def assertVisaError(self, code, call, *args):
        with self.assertRaises(errors.VisaIOError) as raised:
            call(*args)
        self.assertEqual(code, raised.exception.error_code)

    def query(self, session, text):
        self.lib.write(session, text.encode() + b"\n")
        data, _ = self.lib.read(session, 1024)
        return data.decode()

    def wait_for_answer(self, session):
        """The status byte's message-available bit, polled until it is set."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            stb, _ = self.lib.read_stb(session)
            if stb & MAV:
                return stb
            time.sleep(0.02)
        self.fail("the answer never became available")

    def test_list_reports_the_served_names(self):
        listed = self.lib.list_resources(self.rm, "?*")
        for name in (USB_METER, TCPIP_METER, BOX, CAMERA):
            self.assertIn(name, listed)
        self.assertEqual(sorted(listed), sorted(set(listed)))
        # Either form of a USB name finds the one resource, as listed.
        self.assertEqual((USB_METER,), self.lib.list_resources(self.rm, USB_METER_CANONICAL))
        self.assertEqual((BOX,), self.lib.list_resources(self.rm, "USB?*::0::RAW"))
        self.assertEqual((), self.lib.list_resources(self.rm, "USB?*::1::INSTR"))

    def test_parse_gives_one_resource_for_every_name_form(self):
        cases = [
            (USB_METER, constants.InterfaceType.usb, "INSTR", USB_METER, ""),
            (USB_METER_CANONICAL, constants.InterfaceType.usb, "INSTR", USB_METER, ""),
            (BOX_CANONICAL, constants.InterfaceType.usb, "RAW", BOX, ""),
            (TCPIP_METER, constants.InterfaceType.tcpip, "INSTR", TCPIP_METER, ALIAS),
            (ALIAS, constants.InterfaceType.tcpip, "INSTR", TCPIP_METER, ALIAS),
            (CAMERA, constants.InterfaceType.asrl, "INSTR", CAMERA, ""),
        ]
        for name, interface, resource_class, expanded, alias in cases:
            with self.subTest(name=name):
                info, status = self.lib.parse_resource_extended(self.rm, name)
                self.assertEqual(constants.StatusCode.success, status)
                self.assertEqual(interface, info.interface_type)
                self.assertEqual(0 if interface != constants.InterfaceType.asrl else 101,
                                 info.interface_board_number)
                self.assertEqual(resource_class, info.resource_class)
                self.assertEqual(expanded, info.resource_name)
                self.assertEqual(alias or None, info.alias or None)

    def test_query_status_byte_and_clear_by_every_name(self):
        for name in (USB_METER, USB_METER_CANONICAL, ALIAS, TCPIP_METER):
            with self.subTest(name=name):
                session = self.open(name)
                self.lib.write(session, b"*IDN?\n")
                self.wait_for_answer(session)
                data, _ = self.lib.read(session, 1024)
                self.assertEqual(["Kestrova", "RQ6713", SERIAL], data.decode().split(",")[:3])
                stb, _ = self.lib.read_stb(session)
                self.assertEqual(0, stb & MAV)
                # A cleared instrument drops the answer it had ready.
                self.lib.write(session, b"*IDN?\n")
                self.wait_for_answer(session)
                self.lib.clear(session)
                stb, _ = self.lib.read_stb(session)
                self.assertEqual(0, stb & MAV)
                self.lib.set_attribute(session, VI_ATTR_TMO_VALUE, 300)
                self.assertVisaError(constants.StatusCode.error_timeout, self.lib.read, session, 1024)
                self.lib.set_attribute(session, VI_ATTR_TMO_VALUE, 2000)
                self.assertIn("RQ6713", self.query(session, "*IDN?"))
                self.lib.close(session)
                self.assertVisaError(constants.StatusCode.error_invalid_object, self.lib.read_stb,
                                     session)

    def test_serial_camera_and_raw_box_open_by_their_names(self):
        camera = self.open(CAMERA)
        self.lib.write(camera, b"VER\r\n")
        data, _ = self.lib.read(camera, 1024)
        self.assertIn("ZNR", data.decode())
        for name in (BOX, BOX_CANONICAL):
            with self.subTest(name=name):
                self.lib.close(self.open(name))
        self.assertVisaError(constants.StatusCode.error_resource_not_found, self.lib.open,
                             self.rm, "USB0::0x2C5E::0x4A37::1::1::RAW")
        self.assertVisaError(constants.StatusCode.error_resource_not_found, self.lib.open,
                             self.rm, "USB0::0x2C5E::0x6B2C::%s::1::INSTR" % SERIAL)

    def test_exclusive_lock_from_two_sessions(self):
        first = self.open(USB_METER_CANONICAL)
        second = self.open(USB_METER)
        self.lib.lock(first, constants.AccessModes.exclusive_lock, 1000)
        self.assertVisaError(constants.StatusCode.error_timeout, self.lib.lock, second,
                             constants.AccessModes.exclusive_lock, 50)
        self.assertVisaError(constants.StatusCode.error_resource_locked, self.lib.write, second,
                             b"*IDN?\n")
        self.assertIn(SERIAL, self.query(first, "*IDN?"))
        self.lib.unlock(first)
        self.lib.lock(second, constants.AccessModes.exclusive_lock, 1000)
        self.assertIn(SERIAL, self.query(second, "*IDN?"))
        self.lib.unlock(second)
        # A session opened with the lock bars an exclusive open by the other form.
        held = self.open(USB_METER, constants.AccessModes.exclusive_lock)
        self.assertVisaError(constants.StatusCode.error_resource_locked, self.lib.open, self.rm,
                             USB_METER_CANONICAL, constants.AccessModes.exclusive_lock, 100)
        self.lib.close(held)
        self.lib.close(self.open(USB_METER_CANONICAL, constants.AccessModes.exclusive_lock))


if __name__ == "__main__":
    unittest.main()
