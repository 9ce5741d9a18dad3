"""pytest fixtures for KV5 units (loaded through the pytest11 entry point).

kv5_unit          a fresh unit for each test, showing A1
kv5_unit_factory  makes units with arguments: kv5_unit_factory(memory=..., clock=...)

When a test that used them fails, the report gets each unit's LCD rows as a
section, and its picture: a PNG file under the test's tmp_path, named in the
report, and base64 in the report's ``kv5_pictures`` (for report plugins).
"""

import base64

import pytest

import kv5

_UNITS = pytest.StashKey()


def _units(request):
    return request.node.stash.setdefault(_UNITS, [])


@pytest.fixture
def kv5_unit_factory(request):
    """Makes kv5.Unit objects whose screens are reported when the test fails."""

    def make(*args, **kwargs):
        unit = kv5.Unit(*args, **kwargs)
        _units(request).append(unit)
        return unit

    return make


@pytest.fixture
def kv5_unit(kv5_unit_factory):
    """A fresh kv5.Unit, started and showing A1."""
    return kv5_unit_factory()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    units = item.stash.get(_UNITS, [])
    if report.when != "call" or not report.failed or not units:
        return
    pictures = []
    for number, unit in enumerate(units, 1):
        label = "kv5 unit" if len(units) == 1 else f"kv5 unit {number}"
        rule = "+" + "-" * 50 + "+"
        rows = "\n".join(f"{r} |{row:<50}|" for r, row in enumerate(unit.rows, 1))
        lines = [f"screen {unit.screen}, {unit.now:.3f} s of unit time", "  " + rule, rows, "  " + rule]
        png = unit.image(2)
        path = _picture_path(item, number)
        if path is not None:
            path.write_bytes(png)
            lines.append(f"picture: {path}")
            # As a property, --junitxml's report names the picture too.
            item.user_properties.append((label.replace(" ", "_") + "_picture", str(path)))
        pictures.append(base64.b64encode(png).decode("ascii"))
        report.sections.append((label, "\n".join(lines)))
    report.kv5_pictures = pictures


def _picture_path(item, number):
    factory = getattr(item.config, "_tmp_path_factory", None)
    if factory is None:
        return None
    folder = factory.mktemp("kv5-failed", numbered=True)
    name = "".join(c if c.isalnum() or c in "-_." else "_" for c in item.name)
    return folder / f"{name}-{number}.png"
