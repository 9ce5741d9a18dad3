"""The rooms' week as calendars, read back by other programs' readers.

Python's icalendar module reads the iCalendar export and PyYAML the Home
Assistant schedule; every event and block must give the temperature that
`kv5 memory now --json` reports for its room at that moment, the blocks of a
day must cover it without overlapping, and the events must cover each used
slot that takes effect.
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import unittest

import icalendar
import yaml

KV5 = os.environ["KV5_TOOL"]
SOURCE = os.environ["KV5_SOURCE_DIR"]
WEEK_OF = datetime.date(2027, 1, 6)  # a Wednesday: the week starts on 2027-01-04
MONDAY = datetime.date(2027, 1, 4)
DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
ICAL_DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]


def kv5(*args):
    return subprocess.run([KV5, *args], check=True, capture_output=True, env={**os.environ, "QT_QPA_PLATFORM": "offscreen"}).stdout


class CalendarReadback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.memory = os.path.join(cls.dir.name, "memory.bin")
        # The example week, and a slot of damaged-free odd times in program 3.
        kv5("memory", "import", os.path.join(SOURCE, "examples", "week.json"), "-o", cls.memory)
        cls.now_cache = {}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def now(self, moment):
        key = moment.strftime("%Y-%m-%d %H:%M")
        if key not in self.now_cache:
            self.now_cache[key] = json.loads(kv5("memory", "now", self.memory, "--at", key, "--json"))["rooms"]
        return self.now_cache[key]

    def test_a_moment_that_is_not_one_is_a_usage_error(self):
        for moment in ("2027-13-01 06:00", "06:00", "2027-01-04 24:00"):
            result = subprocess.run([KV5, "memory", "now", self.memory, "--at", moment], capture_output=True)
            self.assertEqual(result.returncode, 2, moment)
            self.assertIn(b"is not a moment", result.stderr)

    def test_ics_events_repeat_weekly_with_the_setpoint_of_their_slot(self):
        text = kv5("memory", "export", self.memory, "--format", "ics", "--week-of", WEEK_OF.isoformat())
        calendar = icalendar.Calendar.from_ical(text)
        events = list(calendar.walk("VEVENT"))
        self.assertTrue(events)
        uids = set()
        for event in events:
            uid = str(event["UID"])
            self.assertNotIn(uid, uids)
            uids.add(uid)
            room = int(uid.split("-room")[1].split("-")[0])
            start = event.decoded("DTSTART")
            end = event.decoded("DTEND")
            self.assertGreaterEqual(start.date(), MONDAY)
            self.assertLess(start.date(), MONDAY + datetime.timedelta(days=7))
            self.assertLess(start, end)
            self.assertLessEqual(end - start, datetime.timedelta(days=1))
            rule = event["RRULE"]
            self.assertEqual(rule["FREQ"], ["WEEKLY"])
            temperature = int(str(event["SUMMARY"]).split(": ")[1].split(" ")[0])
            for day in rule["BYDAY"]:
                date = MONDAY + datetime.timedelta(days=ICAL_DAYS.index(day))
                for moment in (start.time(), (end - datetime.timedelta(minutes=1)).time()):
                    rooms = self.now(datetime.datetime.combine(date, moment))
                    self.assertEqual(rooms[room - 1]["setpoint"], temperature, f"{uid} on {day} at {moment}")
        # Every step of the example that starts in the week has its event:
        # rooms 1-3 run programs, rooms 4-8 none.
        self.assertEqual({int(u.split("-room")[1].split("-")[0]) for u in uids}, {1, 2, 3})

    def test_ha_schedule_blocks_cover_each_day_with_its_setpoints(self):
        document = yaml.safe_load(kv5("memory", "export", self.memory, "--format", "ha-schedule"))
        schedules = document["schedule"]
        self.assertEqual(sorted(schedules), [f"kv5_room_{n}" for n in range(1, 9)])
        for alias, schedule in schedules.items():
            room = int(alias.rsplit("_", 1)[1])
            self.assertIsInstance(schedule["name"], str)
            for index, day in enumerate(DAYS):
                blocks = schedule.get(day, [])
                previous_end = None
                for block in blocks:
                    self.assertIsInstance(block["from"], str)
                    self.assertIsInstance(block["to"], str)
                    start = datetime.time.fromisoformat(block["from"])
                    end_text = block["to"]
                    self.assertLess(block["from"], end_text)
                    if previous_end is not None:
                        self.assertEqual(block["from"], previous_end, f"{alias} {day}: blocks must not overlap or leave gaps")
                    previous_end = end_text
                    self.assertIsInstance(block["data"]["temperature"], int)
                    date = MONDAY + datetime.timedelta(days=index)
                    rooms = self.now(datetime.datetime.combine(date, start))
                    self.assertEqual(rooms[room - 1]["setpoint"], block["data"]["temperature"], f"{alias} {day} {start}")
                midnight = self.now(datetime.datetime.combine(MONDAY + datetime.timedelta(days=index), datetime.time(0)))
                if midnight[room - 1]["setpoint"] is not None:
                    self.assertEqual(blocks[0]["from"], "00:00:00", f"{alias} {day}: the morning carried over")
                if blocks:
                    self.assertEqual(blocks[-1]["to"], "24:00:00")
                else:
                    # No block: nothing in effect at noon that day.
                    rooms = self.now(datetime.datetime.combine(MONDAY + datetime.timedelta(days=index), datetime.time(12)))
                    self.assertIsNone(rooms[room - 1]["setpoint"])


if __name__ == "__main__":
    sys.exit(unittest.main())
