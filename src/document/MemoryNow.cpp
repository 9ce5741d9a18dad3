/*
 * Reports which temperature applies in the rooms at a given date and time, as Czech text or as
 * JSON. Both forms reduce the QDateTime to a weekday and a minute of the day, pass these to
 * SetpointsAt and write one entry for each room it returns. A room may have no step at that
 * moment: the text then looks up the day's first step to say when the program begins, while the
 * JSON writes nulls. The memory is only read.
 */
#include "document/MemoryDocument.h"
#include "memory/DayNames.h"
#include "memory/WeekProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv5::memdoc {

namespace {

// Minutes since midnight as HH:MM: 435 gives 435 / 60 = 7 and 435 % 60 = 15, so "07:15".
QString Clock(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

struct Moment {
    int day;    // 1 Monday .. 7
    int minute; // 0..1439
};

// Needs a valid date: Qt numbers weekdays from 1 for Monday but returns 0 for an invalid date, and
// day - 1 is used as an index later. Seconds are dropped.
Moment MomentOf(const QDateTime& at) { return {at.date().dayOfWeek(), at.time().hour() * 60 + at.time().minute()}; }

// The day's first step, for a room whose program has not started yet today.
std::optional<TemperatureStep> FirstStep(const ProgramMemory& memory, int room, int day)
{
    // Days count from 1 while the week's profiles are indexed from 0.
    const DayProfile profile = WeekProfileOf(memory, room)[day - 1];
    if (profile.steps.empty())
        return std::nullopt;
    return profile.steps.front();
}

} // namespace

QString NowText(const ProgramMemory& memory, const QDateTime& at)
{
    const Moment m = MomentOf(at);
    QStringList out;
    out << QStringLiteral("%1 %2").arg(dayNames().at(m.day - 1), at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    for (const RoomSetpoint& r : SetpointsAt(memory, m.day, m.minute)) {
        QString line = QStringLiteral("místnost %1  ").arg(r.room);
        // Without a current step two cases remain, told apart by FirstStep: the day has steps but
        // none applies yet, or it has none at all.
        if (r.step) {
            line += QStringLiteral("%1 °C  program %2, úsek %3 od %4")
                        .arg(r.step->temperature)
                        .arg(r.step->program)
                        .arg(r.step->slot)
                        .arg(Clock(r.slotStart));
            if (r.step->carried)
                line += QStringLiteral(" (z předchozího dne)");
            if (r.step->damaged)
                line += QStringLiteral("  ! mimo rozsah");
        } else if (const std::optional<TemperatureStep> first = FirstStep(memory, r.room, m.day)) {
            line += QStringLiteral("–  program %1 začíná v %2").arg(first->program).arg(Clock(first->start));
        } else {
            line += QStringLiteral("–  bez programu");
        }
        out << line;
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray NowJson(const ProgramMemory& memory, const QDateTime& at)
{
    const Moment m = MomentOf(at);
    QJsonArray rooms;
    for (const RoomSetpoint& r : SetpointsAt(memory, m.day, m.minute)) {
        QJsonObject room{{QStringLiteral("room"), r.room},
                         {QStringLiteral("assigned"), static_cast<qint64>(r.assigned)}};
        // The key is written even without a step, with null as its value, so every room has the
        // same set of keys.
        room[QStringLiteral("setpoint")] = r.step ? QJsonValue(r.step->temperature) : QJsonValue();
        room[QStringLiteral("program")] = r.step ? QJsonValue(r.step->program) : QJsonValue();
        room[QStringLiteral("slot")] = r.step ? QJsonValue(r.step->slot) : QJsonValue();
        room[QStringLiteral("since")] = r.step ? QJsonValue(Clock(r.slotStart)) : QJsonValue();
        // Unlike the fields above, these two flags become false, not null, when there is no step.
        room[QStringLiteral("carried")] = r.step && r.step->carried;
        room[QStringLiteral("damaged")] = r.step && r.step->damaged;
        rooms.append(room);
    }
    const QJsonObject doc{{QStringLiteral("at"), at.toString(QStringLiteral("yyyy-MM-dd HH:mm"))},
                          {QStringLiteral("weekday"), dayNames().at(m.day - 1)},
                          {QStringLiteral("rooms"), rooms}};
    // QJsonObject keeps its keys sorted, so the output order is at, rooms, weekday, whatever the
    // order of insertion.
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

} // namespace kv5::memdoc
