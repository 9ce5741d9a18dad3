"""The kv5 Python module against the kv5 tool it shares the unit with."""

import ast
import datetime
import os
import pathlib
import subprocess
import sys
import threading
from xml.etree import ElementTree

import pytest

import kv5

pytest_plugins = ["pytester"]

KV5_TOOL = os.environ["KV5_TOOL"]
SOURCE_DIR = pathlib.Path(os.environ["KV5_SOURCE_DIR"])

# A1 -> B1 -> B2, program 1 for room 1 on Monday, as Python calls and as a script.
WALK = [("press", 1), ("wait", "4s"), ("hold", 1.5), ("wait", "1s"), ("press", 3), ("wait", "1s")]
WALK_SCRIPT = "press 1\nwait 4s\nhold 1\nwait 1s\npress 3\nwait 1s\n"


def walk(unit):
    for op, arg in WALK:
        if op == "press":
            unit.press(3 if arg == 3 else 1)
        elif op == "hold":
            unit.hold(1, arg)
        else:
            unit.wait(arg)


def framed_rows(show_output):
    """The 8 rows of a `show` frame printed by kv5 run."""
    rows = [line.split("|")[1] for line in show_output.splitlines() if line.count("|") == 2]
    return [row.rstrip(" ") for row in rows]


def test_calls_give_what_kv5_run_gives_on_the_same_script(tmp_path):
    unit = kv5.Unit()
    walk(unit)
    script = tmp_path / "walk.kv5"
    script.write_text(WALK_SCRIPT + "show\nsnapshot walk.png scale 2\n")
    run = subprocess.run([KV5_TOOL, "run", str(script)], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert framed_rows(run.stdout) == unit.rows
    assert unit.screen == "B2"
    assert "  Nastaveny program: 1" in unit.rows
    assert (tmp_path / "walk.png").read_bytes() == unit.image(2)


def test_a_saved_state_goes_on_exactly_as_the_unit_it_came_from(tmp_path):
    unit = kv5.Unit()
    unit.press(1)
    unit.wait("250ms")  # mid-way through B1's walk, the typing effect running
    path = tmp_path / "b1.kv5state"
    unit.save_state(path)
    copies = [kv5.Unit.from_state(path), kv5.Unit(state=str(path))]
    for other in [unit] + copies:
        other.wait("3s")
        other.hold(1, 1.5)
        other.wait("1s")
    for copy in copies:
        assert (copy.rows, copy.panel, copy.memory, copy.now) == (unit.rows, unit.panel, unit.memory, unit.now)
        assert copy.image(2) == unit.image(2)
    # The same state in a unit that was somewhere else already.
    elsewhere = kv5.Unit()
    elsewhere.hold(1, 1.5)
    elsewhere.load_state(path)
    elsewhere.wait("3s")
    elsewhere.hold(1, 1.5)
    elsewhere.wait("1s")
    assert elsewhere.rows == unit.rows


def test_a_refused_state_names_the_file_and_changes_nothing(tmp_path):
    unit = kv5.Unit()
    unit.press(1)
    unit.wait("1s")
    before = (unit.rows, unit.now, unit.memory)
    memory_file = tmp_path / "memory.bin"
    memory_file.write_bytes(bytes(4976))
    for path in (memory_file, tmp_path / "missing.kv5state"):
        with pytest.raises(kv5.StateError) as refused:
            unit.load_state(path)
        assert str(path) in str(refused.value)
        assert (unit.rows, unit.now, unit.memory) == before
    with pytest.raises(kv5.StateError):
        kv5.Unit.from_state(memory_file)
    with pytest.raises(kv5.FileError):
        unit.save_state(tmp_path / "no-such-folder" / "x.kv5state")


def test_a_script_goes_on_from_where_the_unit_stands(tmp_path):
    unit = kv5.Unit()
    unit.press(1)
    before = unit.now
    result = unit.run_script("hold 1\nwait 1s\nexpect screen B2\nsnapshot b2.png\n", base_dir=tmp_path)
    assert result.passed, result.report
    assert unit.screen == "B2"
    assert unit.now == pytest.approx(before + 1.504 + 1.0)
    assert (tmp_path / "b2.png").read_bytes() == unit.image()


def test_a_failed_expectation_is_a_result_with_the_screen():
    result = kv5.Unit().run_script('wait 1s\nexpect row 2 "NOTHING"\n', name="check.kv5")
    assert not result.passed and result.status == 1
    assert result.failures == ['check.kv5:2: expectation failed: expect row 2 "NOTHING"']
    assert "RIDICI JEDNOTKA KV5" in result.report


def test_a_script_stops_at_its_timeout_as_kv5_run_stops_it():
    unit = kv5.Unit()
    result = unit.run_script("wait 24h\nwait 24h\nexpect screen A1\n", timeout=0.001, name="long.kv5")
    assert result.status == 4
    assert result.failures[0].startswith("long.kv5:") and "time limit ran out" in result.failures[0]
    assert unit.now < 86400 * 2


def test_a_script_that_does_not_parse_lists_every_error():
    unit = kv5.Unit()
    start = unit.now
    with pytest.raises(kv5.ScriptError) as error:
        unit.run_script("press 9\nwait 1s\nwait 5x\n", name="bad.kv5")
    assert [e.split(":")[:2] for e in error.value.errors] == [["bad.kv5", "1"], ["bad.kv5", "3"]]
    assert unit.now == start


@pytest.mark.parametrize("call, error", [
    (lambda u: u.press(0), ValueError),
    (lambda u: u.press(5), ValueError),
    (lambda u: u.hold(2, -1), ValueError),
    (lambda u: u.hold(2, 0), ValueError),
    (lambda u: u.wait("5x"), ValueError),
    (lambda u: u.wait("25h"), ValueError),
    (lambda u: u.wait(86400.5), ValueError),
    (lambda u: u.wait(float("nan")), ValueError),
    (lambda u: u.wait(True), TypeError),
    (lambda u: u.wait(None), TypeError),
    (lambda u: u.image(0), ValueError),
    (lambda u: u.pixels(9), ValueError),
    (lambda u: u.load_memory(5), TypeError),
    (lambda u: u.set_clock("2024-01-01"), TypeError),
])
def test_bad_arguments_are_refused_and_take_no_time(call, error):
    unit = kv5.Unit()
    start = unit.now
    with pytest.raises(error):
        call(unit)
    assert unit.now == start


@pytest.mark.parametrize("duration, seconds", [("250ms", 0.25), ("1m30s", 90), (2, 2), (0.5, 0.5), (0, 0)])
def test_a_wait_takes_seconds_or_a_duration(duration, seconds):
    unit = kv5.Unit()
    start = unit.now
    unit.wait(duration)
    assert unit.now - start == pytest.approx(seconds)


def test_the_clock_starts_where_it_is_given():
    unit = kv5.Unit(clock=datetime.datetime(2025, 3, 4, 6, 30, 0))
    assert "06 30" in unit.text or "06:30" in unit.text
    unit.set_clock(datetime.datetime(2025, 3, 4, 21, 45, 0))
    unit.wait("2s")
    assert "21" in unit.rows[3] and "45" in unit.rows[3]


def memory_with_program(tmp_path):
    subprocess.run([KV5_TOOL, "memory", "import", str(SOURCE_DIR / "examples/week.json"),
                    "-o", str(tmp_path / "week.bin")], check=True, capture_output=True)
    return (tmp_path / "week.bin").read_bytes()


def test_memory_from_a_file_bytes_or_a_document_is_the_same(tmp_path):
    image = memory_with_program(tmp_path)
    from_file = kv5.Unit(memory=tmp_path / "week.bin")
    from_bytes = kv5.Unit(memory=image)
    from_document = kv5.Unit()
    from_document.load_memory((SOURCE_DIR / "examples/week.json").read_text())
    assert len(image) == 4976
    assert from_file.memory == image and from_bytes.memory == image and from_document.memory == image
    assert from_document.memory_document() == (SOURCE_DIR / "examples/week.json").read_text()
    # The file is only read.
    assert (tmp_path / "week.bin").read_bytes() == image


@pytest.mark.parametrize("memory, error, message", [
    (b"\0" * 4975, kv5.DocumentError, "4976 bytes, not 4975"),
    ("{\"format\": \"kv5-memory/1\"}", kv5.DocumentError, "\"assignments\" is missing"),
    ("not a document", kv5.DocumentError, "format"),
])
def test_a_refused_memory_lists_its_errors_and_changes_nothing(tmp_path, memory, error, message):
    unit = kv5.Unit(memory=memory_with_program(tmp_path))
    before = unit.memory
    with pytest.raises(error) as raised:
        unit.load_memory(memory)
    assert any(message in e for e in raised.value.errors), raised.value.errors
    assert unit.memory == before


@pytest.mark.parametrize("memory, error", [
    ("missing.bin", kv5.FileError),
    (".", kv5.FileError),
    (b"\0" * 10, kv5.DocumentError),
])
def test_a_unit_refuses_memory_it_cannot_take(tmp_path, memory, error):
    if isinstance(memory, str):
        memory = tmp_path / memory
    with pytest.raises(error) as raised:
        kv5.Unit(memory=memory)
    assert isinstance(raised.value, kv5.Error)


def test_pixels_are_the_pictures_dots_enlarged():
    numpy = pytest.importorskip("numpy")
    unit = kv5.Unit()
    one, two = unit.pixels(1), unit.pixels(2)
    assert one.dtype == numpy.uint8 and one.shape[2] == 3
    assert (two == one.repeat(2, axis=0).repeat(2, axis=1)).all()
    png = unit.image(1)
    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and (height, width) == one.shape[:2]


def test_a_long_wait_lets_other_threads_run():
    unit = kv5.Unit()
    started, finished = threading.Event(), threading.Event()

    def day():
        started.set()
        unit.wait("24h")
        finished.set()

    thread = threading.Thread(target=day)
    thread.start()
    started.wait()
    sum(range(100000))
    ran_meanwhile = not finished.is_set()
    thread.join()
    assert ran_meanwhile
    assert unit.now == pytest.approx(86400.004)


def test_the_module_needs_no_display_and_no_widgets():
    program = ("import kv5\nu = kv5.Unit()\nu.press(1)\nu.wait('1s')\nprint(u.rows[1])\n"
               "print(any('libQt6Widgets' in line for line in open('/proc/self/maps')))\n")
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         env={"PATH": "/usr/bin:/bin", "PYTHONPATH": os.environ["PYTHONPATH"],
                              **{k: v for k, v in os.environ.items() if k in ("LD_PRELOAD", "ASAN_OPTIONS")}})
    assert run.returncode == 0, run.stderr
    assert run.stdout == "     RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY\nFalse\n"
    assert run.stderr == ""


def test_the_stubs_name_what_the_module_has():
    stubs = ast.parse((pathlib.Path(kv5.__file__).parent / "__init__.pyi").read_text())
    classes = {node.name: {f.name for f in node.body if isinstance(f, ast.FunctionDef)}
               for node in stubs.body if isinstance(node, ast.ClassDef)}
    assert set(classes) == set(kv5.__all__)
    for name in ("Unit", "ScriptResult"):
        public = {n for n in dir(getattr(kv5, name)) if not n.startswith("_")}
        assert classes[name] - {"__init__", "__bool__"} == public
    assert kv5.Unit.press.__doc__ and kv5.Unit.__doc__


def test_the_plugin_reports_the_lcd_of_a_failed_test(pytester):
    pytester.makepyfile(test_failing="""
        def test_walk(kv5_unit):
            kv5_unit.press(1)
            kv5_unit.wait("1s")
            assert kv5_unit.screen == "B4"

        def test_passes(kv5_unit_factory):
            assert kv5_unit_factory().screen == "A1"
    """)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--junitxml=report.xml")
    result.assert_outcomes(failed=1, passed=1)
    text = result.stdout.str()
    assert "kv5 unit" in text and "screen B1" in text
    assert "RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY" in text
    picture = pathlib.Path(next(line.split("picture: ")[1] for line in text.splitlines() if "picture: " in line))
    assert picture.read_bytes().startswith(b"\x89PNG")
    report = ElementTree.parse(pytester.path / "report.xml")
    properties = {p.get("name"): p.get("value") for p in report.iter("property")}
    assert properties == {"kv5_unit_picture": str(picture)}
