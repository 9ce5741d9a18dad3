"""kv5 serve --memory FILE --mqtt URL against Debian's mosquitto, read by
paho-mqtt: the shared unit's rooms under the file's device id, a document
from the command topic imported into the shared unit and saved at the end,
a bad one refused, "offline" and status 0 on SIGTERM, and --mqtt without
--memory refused.
"""
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mqtt_bridge import KV5, WeekOnBroker, import_room_4_on_one_slot, read_bytes  # noqa: E402


class ServeMqtt(WeekOnBroker):
    def setUp(self):
        super().setUp()
        self.serve = None

    def tearDown(self):
        if self.serve and self.serve.poll() is None:
            self.serve.kill()
        if self.serve:
            self.serve.communicate()
        super().tearDown()

    def test_the_shared_units_rooms_and_imports(self):
        self.serve = subprocess.Popen([KV5, "serve", "--listen", "127.0.0.1:0", "--memory", self.memory,
                                       "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}"],
                                      cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        topic, _, _ = self.sub.wait_for(lambda t, m: t.endswith("/availability") and m == b"online")
        device = topic.split("/")[1]
        self.assertRegex(device, r"^kv5_[0-9a-f]{8}$")
        self.sub.wait_for(lambda t, m: t == f"kv5/{device}/room/1")

        self.sub.publish(f"kv5/{device}/memory/set", b"[1, 2")
        _, result, _ = self.sub.wait_for(lambda t, m: t == f"kv5/{device}/memory/result")
        self.assertFalse(json.loads(result)["ok"])

        result, room, text = import_room_4_on_one_slot(self.sub, device)
        self.assertEqual(result, {"ok": True})
        self.assertEqual(room.get("program"), 9)

        self.serve.send_signal(signal.SIGTERM)
        self.assertEqual(self.serve.wait(15), 0)
        self.sub.wait_for(lambda t, m: t == f"kv5/{device}/availability" and m == b"offline")
        expected = subprocess.run([KV5, "memory", "import", "-", "-o", "-"], input=text, capture_output=True, check=True).stdout
        self.assertEqual(read_bytes(self.memory), expected)

    def test_mqtt_needs_a_shared_unit(self):
        r = subprocess.run([KV5, "serve", "--listen", "127.0.0.1:0", "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}"],
                           capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--mqtt needs --memory", r.stderr)


if __name__ == "__main__":
    unittest.main()
