"""kv5 mqtt against a real broker: Debian's mosquitto on a free loopback
port, read by paho-mqtt. The discovery payloads are checked against the keys
and types of Home Assistant's MQTT sensor; the states at a slot boundary, the
will on SIGKILL, a broker restart, imports with errors and hostile payloads,
a file saved by another program, and --mqtt-remove.
"""
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import paho.mqtt.client as paho

KV5 = os.environ["KV5_TOOL"]
SOURCE = os.environ["KV5_SOURCE_DIR"]
MOSQUITTO = shutil.which("mosquitto", path="/usr/sbin:/usr/bin:" + os.environ.get("PATH", ""))
WEEK = os.path.join(SOURCE, "examples", "week.json")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        self.conf = os.path.join(folder, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        self.process = None
        self.start()

    def start(self):
        if MOSQUITTO is None:
            raise RuntimeError("mosquitto is not installed (the test command installs Debian's mosquitto)")
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("mosquitto did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Subscriber:
    """Every message on `topics`, retained ones included, in a queue."""

    def __init__(self, port, topics):
        self.messages = queue.Queue()
        self.client = paho.Client()
        self.client.on_message = lambda c, u, m: self.messages.put((m.topic, m.payload, m.retain))
        self.client.on_connect = lambda c, u, f, rc: [c.subscribe(t, qos=1) for t in topics]
        self.client.connect("127.0.0.1", port)
        self.client.loop_start()

    def wait_for(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                topic, payload, retain = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if predicate(topic, payload):
                return topic, payload, retain
        raise AssertionError("no such message in time")

    def collect(self, seconds):
        found, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                found.append(self.messages.get(timeout=0.05))
            except queue.Empty:
                pass
        return found

    def publish(self, topic, payload):
        self.client.publish(topic, payload, qos=1).wait_for_publish()

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def state(payload):
    return json.loads(payload)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def week_document():
    with open(WEEK) as f:
        return json.load(f)


class WeekOnBroker(unittest.TestCase):
    """A broker, memory.bin holding examples/week.json, and a subscriber to kv5/#."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.broker = Broker(self.folder)
        self.memory = os.path.join(self.folder, "memory.bin")
        subprocess.run([KV5, "memory", "import", WEEK, "-o", self.memory], check=True)
        self.sub = Subscriber(self.broker.port, ["kv5/#"])

    def tearDown(self):
        self.sub.close()
        self.broker.stop()
        shutil.rmtree(self.folder)


def import_room_4_on_one_slot(sub, device):
    """Sends a week whose room 4 runs a program of one slot from 00:00 (23 °C
    whatever the time) to the command topic; returns the result, room 4's
    next state at 23 °C (a front end on a unit publishes the rooms from inside
    the change, before the result), and the document's bytes."""
    document = week_document()
    document["programs"]["9"] = [{"start": "00:00", "temperature": 23, "used": True}] + [
        {"start": "00:00", "temperature": 0, "used": False}] * 7
    document["assignments"][3] = [9] * 7
    text = json.dumps(document).encode()
    sub.publish(f"kv5/{device}/memory/set", text)
    seen, deadline = {}, time.monotonic() + 10
    while len(seen) < 2 and time.monotonic() < deadline:
        for topic, payload, _ in sub.collect(0.2):
            if topic == f"kv5/{device}/memory/result":
                seen["result"] = json.loads(payload)
            elif topic == f"kv5/{device}/room/4" and state(payload)["setpoint"] == 23:
                seen["room"] = state(payload)
    return seen.get("result"), seen.get("room", {}), text


class MqttBridge(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.broker = Broker(self.folder)
        self.memory = os.path.join(self.folder, "memory.bin")
        subprocess.run([KV5, "memory", "import", WEEK, "-o", self.memory], check=True)
        self.processes = []
        self.subscribers = []

    def tearDown(self):
        for s in self.subscribers:
            s.close()
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.communicate()
        self.broker.stop()
        shutil.rmtree(self.folder)

    def subscribe(self, *topics):
        s = Subscriber(self.broker.port, topics)
        self.subscribers.append(s)
        return s

    def bridge(self, *extra, clock="2027-01-04 05:59:50"):
        p = subprocess.Popen([KV5, "mqtt", "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}", "--memory", self.memory,
                              "--id", "t1", "--clock", clock, *extra],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.processes.append(p)
        return p

    def test_discovery_then_states_that_change_at_the_slot_boundary(self):
        sub = self.subscribe("homeassistant/#", "kv5/t1/#")
        self.bridge()
        configs = {}
        while len(configs) < 8:
            topic, payload, retain = sub.wait_for(lambda t, p: t.startswith("homeassistant/"))
            configs[topic] = json.loads(payload)
        self.assertEqual(sorted(configs), [f"homeassistant/sensor/kv5_t1/room_{n}/config" for n in range(1, 9)])
        # The keys and types of an MQTT sensor in Home Assistant's documentation.
        strings = ["name", "unique_id", "state_topic", "value_template", "json_attributes_topic",
                   "availability_topic", "payload_available", "payload_not_available", "device_class",
                   "unit_of_measurement", "icon"]
        for topic, config in configs.items():
            for key in strings:
                self.assertIsInstance(config[key], str, f"{topic} {key}")
            self.assertEqual(config["device_class"], "temperature")
            self.assertEqual(config["unit_of_measurement"], "°C")
            self.assertIsInstance(config["device"]["identifiers"], list)
            self.assertTrue(all(isinstance(i, str) for i in config["device"]["identifiers"]))
            for key in ("name", "manufacturer", "model", "sw_version"):
                self.assertIsInstance(config["device"][key], str)
            self.assertIsInstance(config["origin"]["name"], str)
        self.assertEqual(len({c["unique_id"] for c in configs.values()}), 8)
        room1 = configs["homeassistant/sensor/kv5_t1/room_1/config"]["state_topic"]
        sub.wait_for(lambda t, p: t == "kv5/t1/availability" and p == b"online")
        # Monday before 06:00: Sunday's 23:00 slot carries on; at 06:00 slot 1 takes over.
        _, payload, _ = sub.wait_for(lambda t, p: t == room1)
        self.assertEqual(state(payload)["setpoint"], 17)
        self.assertTrue(state(payload)["carried"])
        # Ten seconds of the unit's clock after its start; a loaded machine may be slower to connect.
        _, payload, _ = sub.wait_for(lambda t, p: t == room1, timeout=30)
        self.assertEqual((state(payload)["setpoint"], state(payload)["slot"], state(payload)["since"]), (21, 1, "06:00"))
        # A subscriber that comes later gets the discovery, availability and states retained.
        late = self.subscribe("homeassistant/#", "kv5/t1/#")
        topics = {t for t, _, retain in late.collect(1.0) if retain}
        self.assertTrue(set(configs) | {"kv5/t1/availability", room1} <= topics, topics)

    def test_the_will_says_offline_when_the_process_is_killed(self):
        sub = self.subscribe("kv5/t1/availability")
        p = self.bridge()
        sub.wait_for(lambda t, m: m == b"online")
        p.send_signal(signal.SIGKILL)
        p.wait()
        sub.wait_for(lambda t, m: m == b"offline")

    def test_a_signal_ends_it_with_offline_and_status_0(self):
        sub = self.subscribe("kv5/t1/availability")
        p = self.bridge()
        sub.wait_for(lambda t, m: m == b"online")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(10), 0)
        sub.wait_for(lambda t, m: m == b"offline")

    def test_a_broker_restart_is_reported_once_and_the_rooms_come_back(self):
        p = self.bridge()
        sub = self.subscribe("kv5/t1/availability")
        sub.wait_for(lambda t, m: m == b"online")
        sub.close()
        self.subscribers.remove(sub)
        self.broker.stop()
        time.sleep(3)  # several retries while it is down
        self.broker.start()
        sub = self.subscribe("kv5/t1/#")
        sub.wait_for(lambda t, m: t == "kv5/t1/availability" and m == b"online", timeout=60)
        sub.wait_for(lambda t, m: t == "kv5/t1/room/1")
        p.send_signal(signal.SIGTERM)
        _, err = p.communicate(timeout=10)
        lines = [l for l in err.splitlines() if l]
        self.assertEqual(len([l for l in lines if "retrying" in l]), 1, err)
        self.assertIn("connected to the broker", err)

    def test_imports_refuse_bad_documents_and_apply_good_ones(self):
        sub = self.subscribe("kv5/t1/#")
        self.bridge()
        sub.wait_for(lambda t, m: t == "kv5/t1/availability" and m == b"online")
        before = read_bytes(self.memory)
        hostile = [
            b"not json at all",
            b'{"format": "kv5-memory/1", "assignments": "x", "programs": 5}',
            b'{"format": "kv5-memory/1", "assignments": [[1,1,1,1,1,1,1]], "programs": {"1": [{"start": 6}]}}',
            b"\xff\xfe{\x00",
            json.dumps({"format": "kv5-memory/1", "assignments": [[150] * 7] * 8, "programs": {}}).encode(),
        ]
        for payload in hostile:
            sub.publish("kv5/t1/memory/set", payload)
            _, result, retain = sub.wait_for(lambda t, m: t == "kv5/t1/memory/result")
            result = json.loads(result)
            self.assertFalse(retain)
            self.assertFalse(result["ok"], payload)
            self.assertGreaterEqual(result["total"], 1)
            self.assertLessEqual(len(result["errors"]), 100)
            self.assertTrue(all(isinstance(e, str) for e in result["errors"]))
        # Larger than the broker may send us: never delivered, nothing changes.
        sub.publish("kv5/t1/memory/set", b" " * (2 << 20))
        self.assertEqual(read_bytes(self.memory), before)
        # A good document: written as kv5 memory import writes it, and the rooms follow.
        document = week_document()
        document["assignments"][3] = [3] * 7
        text = json.dumps(document).encode()
        sub.publish("kv5/t1/memory/set", text)
        _, result, _ = sub.wait_for(lambda t, m: t == "kv5/t1/memory/result")
        self.assertEqual(json.loads(result), {"ok": True})
        expected = subprocess.run([KV5, "memory", "import", "-", "-o", "-"], input=text, capture_output=True, check=True).stdout
        self.assertEqual(read_bytes(self.memory), expected)
        _, payload, _ = sub.wait_for(lambda t, m: t == "kv5/t1/room/4" and json.loads(m)["setpoint"] is not None)
        self.assertEqual(state(payload)["program"], 3)

    def test_a_file_saved_by_another_program_is_followed(self):
        sub = self.subscribe("kv5/t1/room/5")
        self.bridge()
        _, payload, _ = sub.wait_for(lambda t, m: True)
        self.assertIsNone(state(payload)["setpoint"])
        document = week_document()
        document["assignments"][4] = [1] * 7
        subprocess.run([KV5, "memory", "import", "-", "-o", self.memory], input=json.dumps(document).encode(), check=True)
        _, payload, _ = sub.wait_for(lambda t, m: True)
        self.assertEqual(state(payload)["setpoint"], 17)

    def test_remove_clears_the_retained_discovery(self):
        sub = self.subscribe("kv5/t1/availability")
        p = self.bridge()
        sub.wait_for(lambda t, m: m == b"online")
        p.send_signal(signal.SIGTERM)
        p.wait(10)
        subprocess.run([KV5, "mqtt", "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}", "--id", "t1", "--mqtt-remove"],
                       check=True, timeout=20)
        fresh = self.subscribe("homeassistant/#", "kv5/t1/#")
        retained = [m for m in fresh.collect(1.0) if m[2]]
        self.assertEqual(retained, [])

    def test_usage_errors(self):
        cases = [
            ["--mqtt", "mqtt://user:secret@127.0.0.1:1"],
            ["--mqtt", "http://127.0.0.1:1"],
            ["--mqtt", f"mqtt://127.0.0.1:{self.broker.port}", "--id", "../x"],
            ["--memory", self.memory],
        ]
        for args in cases:
            result = subprocess.run([KV5, "mqtt", *args], capture_output=True, text=True, timeout=10)
            self.assertEqual(result.returncode, 2, args)
            self.assertTrue(result.stderr.startswith("kv5 mqtt: "), result.stderr)
            self.assertNotIn("secret", result.stderr)


if __name__ == "__main__":
    unittest.main()
