"""The emulator window with --mqtt URL against Debian's mosquitto, read by
paho-mqtt: the rooms of the unit's memory are published under the device id
of its memory file; a document sent to the command topic goes into the unit
and memory.bin is saved as after any change; a bad one changes nothing; the
window's end says "offline".
"""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mqtt_bridge import KV5, WeekOnBroker, import_room_4_on_one_slot, read_bytes  # noqa: E402

EMULATOR = os.environ["KV5_EMULATOR"]


class WindowMqtt(WeekOnBroker):
    def setUp(self):
        super().setUp()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.folder)
        self.window = subprocess.Popen([EMULATOR, "--memory", self.memory, "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}"],
                                       cwd=self.folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def tearDown(self):
        if self.window.poll() is None:
            self.window.kill()
        self.window.communicate()
        super().tearDown()

    def wait_for_file(self, expected, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if read_bytes(self.memory) == expected:
                return
            time.sleep(0.05)
        self.fail("memory.bin was not saved as expected")

    def test_rooms_imports_and_offline_at_the_end(self):
        topic, _, _ = self.sub.wait_for(lambda t, m: t.endswith("/availability") and m == b"online")
        device = topic.split("/")[1]
        self.assertRegex(device, r"^kv5_[0-9a-f]{8}$")
        self.sub.wait_for(lambda t, m: t == f"kv5/{device}/room/1")
        before = read_bytes(self.memory)

        self.sub.publish(f"kv5/{device}/memory/set", b'{"format": "kv5-memory/1", "assignments": "x"}')
        _, result, _ = self.sub.wait_for(lambda t, m: t == f"kv5/{device}/memory/result")
        self.assertFalse(json.loads(result)["ok"])
        time.sleep(1.5)
        self.assertEqual(read_bytes(self.memory), before)

        result, room, text = import_room_4_on_one_slot(self.sub, device)
        self.assertEqual(result, {"ok": True})
        self.assertEqual(room.get("program"), 9)
        expected = subprocess.run([KV5, "memory", "import", "-", "-o", "-"], input=text, capture_output=True, check=True).stdout
        self.wait_for_file(expected)

        # kv5 mqtt gives the same file the same device.
        tool = subprocess.Popen([KV5, "mqtt", "--memory", self.memory, "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.sub.wait_for(lambda t, m: t == f"kv5/{device}/availability" and m == b"online")
        finally:
            tool.terminate()
            tool.wait(10)
        self.sub.wait_for(lambda t, m: t == f"kv5/{device}/availability" and m == b"offline")
        # The window's end: offline once more (its stop at exit, or else its will).
        self.window.send_signal(signal.SIGTERM)
        self.window.wait(15)
        self.sub.wait_for(lambda t, m: t == f"kv5/{device}/availability" and m == b"offline")


if __name__ == "__main__":
    unittest.main()
