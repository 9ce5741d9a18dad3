"""A pytest example: from A1 to B2, then program 1 for room 1 on Monday.

Run it with the kv5 Python module installed (or PYTHONPATH=build/python):

    python3 -m pytest examples/test_b2.py

The kv5_unit fixture gives each test a fresh unit, showing A1. When an
assertion fails, pytest's report shows the LCD's rows and names a PNG of it.
"""

import kv5


def test_a_long_press_on_b1_opens_b2(kv5_unit):
    assert kv5_unit.screen == "A1"
    kv5_unit.press(1)          # "INFORMACE": B1
    kv5_unit.wait("1s")
    assert kv5_unit.screen == "B1"
    kv5_unit.hold(1)           # "NASTAVENI" (long press): B2
    kv5_unit.wait("1s")
    assert kv5_unit.screen == "B2"


def test_program_plus_one_sets_program_1(kv5_unit):
    kv5_unit.press(1)
    kv5_unit.hold(1)
    kv5_unit.wait("1s")
    kv5_unit.press(3)          # "PROGRAM +1"
    kv5_unit.wait("1s")
    assert "  Nastaveny program: 1" in kv5_unit.rows


def test_a_script_runs_on_the_same_unit(kv5_unit_factory):
    unit = kv5_unit_factory()
    result = unit.run_script("press 1\nhold 1\nwait 1s\nexpect screen B2\n")
    assert result.passed, result.report
    assert unit.screen == "B2"


def test_a_document_with_an_error_changes_nothing(kv5_unit):
    before = kv5_unit.memory
    try:
        kv5_unit.load_memory('{"format": "kv5-memory/1", "assignments": [], "programs": {}}')
    except kv5.DocumentError as error:
        assert error.errors
    else:
        raise AssertionError("the document was taken")
    assert kv5_unit.memory == before
