"""The KV5 room-thermostat unit for Python programs and tests.

    import kv5
    u = kv5.Unit()
    u.press(1)
    u.wait("1s")
    print(u.rows[0])

A unit runs headless on virtual time, exactly as `kv5 run` runs scripts: the
same presses give the same screens. Under pytest, the fixtures ``kv5_unit``
and ``kv5_unit_factory`` give fresh units (see kv5.pytest_plugin).
"""

from kv5._kv5 import (
    DocumentError,
    Error,
    FileError,
    FirmwareError,
    ScriptError,
    ScriptResult,
    StateError,
    Unit,
)

__all__ = [
    "DocumentError",
    "Error",
    "FileError",
    "FirmwareError",
    "ScriptError",
    "ScriptResult",
    "StateError",
    "Unit",
]
