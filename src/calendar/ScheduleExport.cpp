/*
 * Turns the week profiles of all rooms into two texts. ToIcs merges the days on which a program's
 * slot takes effect into one weekly event, while ToHaSchedule writes the steps day by day as YAML.
 * Both take a step's end from StepEnd, so a day's last step ends at minute 1440, and each writes
 * that midnight in its own way.
 */
#include "calendar/ScheduleExport.h"

#include "memory/WeekProfile.h"

#include <libical/ical.h>
#include <yaml-cpp/yaml.h>

#include <QString>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv5::calendar {

namespace {

// The end of each step of a day: the next step's start, the last at 24:00.
int StepEnd(const DayProfile& day, std::size_t i)
{
    return i + 1 < day.steps.size() ? day.steps[i + 1].start : kMinutesPerDay;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// Minutes may reach or pass 1440: the whole days move the date on, so an end at 1440 becomes 00:00
// of the next day. The null time carries no zone, which keeps the result floating.
icaltimetype LocalTime(QDate date, int minutes)
{
    const QDate d = date.addDays(minutes / kMinutesPerDay);
    const int m = minutes % kMinutesPerDay;
    icaltimetype t = icaltime_null_time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = m / 60;
    t.minute = m % 60;
    return t;
}

// iCalendar numbers weekdays from Sunday (1); ours start on Monday (1).
short IcalWeekday(int day) { return static_cast<short>(day % kDays + 1); }

// One slot of a program in one room, gathered over the days that run it. The days are in ascending
// order, because ToIcs visits them from Monday to Sunday.
struct SlotEvent {
    int start = 0;
    int end = 0;
    int temperature = 0;
    std::vector<int> days; // 1 Monday .. 7
};

} // namespace

QByteArray ToIcs(const ProgramMemory& memory, QDate weekOf)
{
    // Steps back to the Monday of that week: a Wednesday has dayOfWeek 3, so two days are taken
    // off.
    const QDate monday = weekOf.addDays(1 - weekOf.dayOfWeek());
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> cal(
        icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                            icalproperty_new_prodid("-//kv5emulator.cz//kv5 memory export//CS"),
                            icalproperty_new_calscale("GREGORIAN"), static_cast<void*>(nullptr)),
        icalcomponent_free);
    // The stamp comes from the exported week and not from the clock, so the same memory and week
    // give the same stamp. iCalendar requires DTSTAMP in UTC, hence the zone.
    icaltimetype stamp = LocalTime(monday, 0);
    stamp.zone = icaltimezone_get_utc_timezone();
    for (int room = 1; room <= kRooms; ++room) {
        const WeekProfile week = WeekProfileOf(memory, room);
        // (program, slot) -> the event; a slot lasts the same on every day of its program.
        std::map<std::pair<int, int>, SlotEvent> events;
        for (int day = 1; day <= kDays; ++day) {
            const DayProfile& profile = week[day - 1];
            for (std::size_t i = 0; i < profile.steps.size(); ++i) {
                const TemperatureStep& s = profile.steps[i];
                // A carried step continues a slot of the day before and is no start of this day's
                // own program, so it adds neither an event nor a weekday.
                if (s.carried)
                    continue;
                // The first day creates the entry. Later days write the same times and temperature
                // again and only add their weekday.
                SlotEvent& e = events[{s.program, s.slot}];
                e.start = s.start;
                e.end = StepEnd(profile, i);
                e.temperature = s.temperature;
                e.days.push_back(day);
            }
        }
        for (const auto& [key, e] : events) {
            const auto [program, slot] = key;
            icalcomponent* event = icalcomponent_new_vevent();
            // Room, program and slot together make the identifier unique within the calendar, and
            // it stays the same from one export to the next.
            const std::string uid = "kv5-room" + std::to_string(room) + "-program" + std::to_string(program) + "-slot"
                                    + std::to_string(slot) + "@kv5emulator.cz";
            icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
            icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
            // The series must begin on a day that its rule names: with days 3 and 5 the first
            // event falls on Wednesday, Monday plus 2.
            const QDate first = monday.addDays(e.days.front() - 1);
            icalcomponent_add_property(event, icalproperty_new_dtstart(LocalTime(first, e.start)));
            icalcomponent_add_property(event, icalproperty_new_dtend(LocalTime(first, e.end)));
            icalrecurrencetype rule;
            // Clearing also fills the by_day array with libical's end marker, so the list stops
            // after the last weekday written below.
            icalrecurrencetype_clear(&rule);
            rule.freq = ICAL_WEEKLY_RECURRENCE;
            // The weekdays are renumbered on the way: Monday 1 becomes 2 and Sunday 7 becomes 1.
            for (std::size_t i = 0; i < e.days.size(); ++i)
                rule.by_day[i] = IcalWeekday(e.days[i]);
            icalcomponent_add_property(event, icalproperty_new_rrule(rule));
            const std::string summary = Utf8(QStringLiteral("Místnost %1: %2 °C").arg(room).arg(e.temperature));
            icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
            const std::string description = Utf8(QStringLiteral("Program %1, úsek %2").arg(program).arg(slot));
            icalcomponent_add_property(event, icalproperty_new_description(description.c_str()));
            // From here the calendar owns the event and frees it together with itself.
            icalcomponent_add_component(cal.get(), event);
        }
    }
    // The _r variant hands over a buffer that the caller must free; QByteArray has its own copy by
    // then.
    char* text = icalcomponent_as_ical_string_r(cal.get());
    QByteArray bytes(text);
    std::free(text);
    return bytes;
}

QByteArray ToHaSchedule(const ProgramMemory& memory)
{
    static const char* const kDayKeys[kDays] = {"monday", "tuesday",  "wednesday", "thursday",
                                                "friday", "saturday", "sunday"};
    // Minute 390 gives 06:30:00 and 1440 gives 24:00:00. Unlike LocalTime, it does not roll over,
    // so a block's end stays within its own day.
    const auto clock = [](int minutes) {
        return QStringLiteral("%1:%2:00")
            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
            .arg(minutes % 60, 2, 10, QLatin1Char('0'))
            .toStdString();
    };
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "schedule" << YAML::Value << YAML::BeginMap;
    for (int room = 1; room <= kRooms; ++room) {
        const WeekProfile week = WeekProfileOf(memory, room);
        out << YAML::Key << ("kv5_room_" + std::to_string(room)) << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "name" << YAML::Value << Utf8(QStringLiteral("KV5 místnost %1").arg(room));
        out << YAML::Key << "icon" << YAML::Value << "mdi:thermometer";
        for (int day = 1; day <= kDays; ++day) {
            const DayProfile& profile = week[day - 1];
            // A day without steps gets no key at all, rather than an empty list.
            if (profile.steps.empty())
                continue;
            out << YAML::Key << kDayKeys[day - 1] << YAML::Value << YAML::BeginSeq;
            // Carried steps are written too, unlike in ToIcs, because each day's list stands alone
            // and would otherwise lack its morning.
            for (std::size_t i = 0; i < profile.steps.size(); ++i) {
                const TemperatureStep& s = profile.steps[i];
                // Quoted: a YAML 1.1 reader takes a bare 06:00:00 for a number.
                out << YAML::BeginMap << YAML::Key << "from" << YAML::Value << YAML::DoubleQuoted << clock(s.start)
                    << YAML::Key << "to" << YAML::Value << YAML::DoubleQuoted << clock(StepEnd(profile, i)) << YAML::Key
                    << "data" << YAML::Value << YAML::BeginMap << YAML::Key << "temperature" << YAML::Value
                    << s.temperature << YAML::Key << "program" << YAML::Value << s.program << YAML::Key << "slot"
                    << YAML::Value << s.slot << YAML::EndMap << YAML::EndMap;
            }
            out << YAML::EndSeq;
        }
        out << YAML::EndMap;
    }
    // Closes the map of rooms, then the outer map that holds the schedule key.
    out << YAML::EndMap << YAML::EndMap;
    return QByteArray(out.c_str()) + '\n';
}

} // namespace kv5::calendar
