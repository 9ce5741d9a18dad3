#!/usr/bin/env python3
"""The costs of driving the unit from programs, measured in one run.

  1. A day of the unit: kv5.Unit().wait("24h") from Python beside `kv5 run`
     on a script of the same wait (a new process, as a user runs it).
     Goal: Python within 1.1x of kv5 run.
  2. A press from Python: u.press(1) one call at a time beside the same
     presses run inside one call (`press 1 999` in a script on that unit);
     the difference is what a call from Python adds. Goal: <= 20 us.
  3. An MCP tool call round trip: a `press` and a `screen` call through
     kv5 mcp's pipes, answer read back, beside a `ping`. Goal: <= 5 ms.

Each figure is the fastest of several rounds, taken in turns, so that a load
on a shared machine meets them alike.

Run: PYTHONPATH=build/python python3 bench/bench_agents.py build/kv5
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import kv5

ROUNDS = 5


def best(work, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def day(tool):
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "day.kv5")
        with open(script, "w") as f:
            f.write("wait 24h\n")
        python_s, tool_s = [], []
        for _ in range(3):
            start = time.perf_counter()
            kv5.Unit().wait("24h")
            python_s.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run([tool, "run", "--quiet", script], check=True)
            tool_s.append(time.perf_counter() - start)
    p, t = min(python_s), min(tool_s)
    print(f"a day of the unit: Python {p:.3f} s, kv5 run {t:.3f} s, ratio {p / t:.3f} (goal <= 1.1)")


def press():
    count = 999  # the most one script command presses
    calls, inside = [], []
    for _ in range(ROUNDS):
        unit = kv5.Unit()
        unit.press(1)
        start = time.perf_counter()
        for _ in range(count):
            unit.press(1)
        calls.append((time.perf_counter() - start) / count)
        unit = kv5.Unit()
        unit.press(1)
        start = time.perf_counter()
        result = unit.run_script(f"press 1 {count}\n")
        inside.append((time.perf_counter() - start) / count)
        assert result.passed
    c, i = min(calls), min(inside)
    print(f"a press: from Python {c * 1e6:.1f} us, inside one call {i * 1e6:.1f} us, "
          f"overhead {(c - i) * 1e6:.1f} us (goal <= 20 us), ratio {c / i:.3f}")


class Server:
    def __init__(self, tool):
        self.process = subprocess.Popen([tool, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.id = 0
        self.call("initialize", {"protocolVersion": "2025-11-25", "capabilities": {},
                                 "clientInfo": {"name": "bench", "version": "1"}})

    def call(self, method, params=None):
        self.id += 1
        message = {"jsonrpc": "2.0", "id": self.id, "method": method}
        if params is not None:
            message["params"] = params
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        assert "result" in answer, answer
        return answer["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def mcp(tool):
    count = 200
    server = Server(tool)
    figures = {}
    try:
        for name, method, params in [("ping", "ping", None),
                                     ("press", "tools/call", {"name": "press", "arguments": {"key": 1}}),
                                     ("screen", "tools/call", {"name": "screen", "arguments": {}})]:
            figures[name] = best(lambda: [server.call(method, params) for _ in range(count)]) / count
    finally:
        server.close()
    print("an MCP round trip: " + ", ".join(f"{n} {t * 1e3:.3f} ms" for n, t in figures.items())
          + " (goal <= 5 ms)")


if __name__ == "__main__":
    tool = sys.argv[1] if len(sys.argv) > 1 else "kv5"
    day(tool)
    press()
    mcp(tool)
