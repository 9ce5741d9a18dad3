// Ranges, start times and day names shared by the document readers and reports.

#include "internal/MemoryFields.h"

#include "base/TextInput.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace kv5::memdoc {

// Tests the rule's own range first; with allowDamaged a value outside it still passes if it lies
// in storedMin to storedMax. An empty result means the value is accepted, and the text of a
// refusal is ready for an error message.
std::optional<QString> RangeError(const FieldRule& rule, std::int64_t value, bool allowDamaged)
{
    if (value >= rule.min && value <= rule.max)
        return std::nullopt;
    const QString name = QString::fromLatin1(rule.name);
    if (allowDamaged) {
        if (value >= rule.storedMin && value <= rule.storedMax)
            return std::nullopt;
        return QStringLiteral("%1 %2 does not fit in %3 (%4 to %5)")
            .arg(name)
            .arg(value)
            .arg(QString::fromLatin1(rule.width))
            .arg(rule.storedMin)
            .arg(rule.storedMax);
    }
    // Compares addresses, so only a caller that passes kUsedRule itself gets this wording; a copy
    // of the rule would get the general one below.
    if (&rule == &kUsedRule)
        return QStringLiteral("used flag %1 is neither true (-1) nor false (0); other numbers "
                              "need --allow-damaged")
            .arg(value);
    return QStringLiteral("%1 %2 is outside %3–%4").arg(name).arg(value).arg(rule.min).arg(rule.max);
}

QString WholeNumberMessage(const FieldRule& rule)
{
    return QStringLiteral("must be a whole number (%1 %2–%3)")
        .arg(QString::fromLatin1(rule.name))
        .arg(rule.min)
        .arg(rule.max);
}

std::optional<StartTime> ParseStart(const QString& text)
{
    // Only the shape is tested here: "24:75" matches and returns hour 24, minute 75, so the caller
    // must check both against their rules before storing them. Seconds are accepted only as ":00".
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3}):(\\d{1,3})(?::00)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return StartTime{m.captured(1).toLongLong(), m.captured(2).toLongLong()};
}

std::optional<StartTime> ParseSheetStart(const QString& text)
{
    if (std::optional<StartTime> t = ParseStart(text))
        return t;
    // h:mm[:00] AM|PM (also am, a.m.), hours 1 to 12: 12 AM is midnight, 12 PM noon.
    static const QRegularExpression twelve(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::00)? ?([AaPp])\\.?[Mm]\\.?$"));
    const QRegularExpressionMatch m = twelve.match(text.trimmed());
    // No match gives hour 0, so the single test below turns away unmatched text as well as "0:30
    // AM" and "13:00 PM".
    const int hour = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool pm = m.captured(3).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
    // The remainder turns 12 into 0 before the afternoon's 12 is added: 12:30 AM gives 0:30, 12:30
    // PM gives 12:30 and 7:05 PM gives 19:05.
    return StartTime{hour % 12 + (pm ? 12 : 0), m.captured(2).toLongLong()};
}

QString QuotedValue(const QString& text)
{
    constexpr qsizetype kShown = 40;
    return QLatin1Char('"') + (text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text)
           + QLatin1Char('"');
}

QString StartText(int hour, int minute)
{
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

QByteArrayView WithoutByteOrderMark(QByteArrayView text)
{
    // Offsets into the result count from after the mark, so parsing and position lookup must both
    // use this same shortened view.
    return text.startsWith("\xEF\xBB\xBF") ? text.sliced(3) : text;
}

QByteArray UsedText(Bool16 used)
{
    if (used == True16)
        return "true";
    if (used == False16)
        return "false";
    // Any other stored number is written as digits, so a damaged flag keeps its value instead of
    // being turned into true or false.
    return QByteArray::number(used);
}

bool HasNonZeroByte(const ProgramMemory& memory, int program)
{
    // Slots count from 1. One slot that differs from a default TimeSlot is enough; ToJson leaves
    // out a program that has none.
    for (int slot = 1; slot <= kSlotsPerProgram; ++slot)
        if (memory.tSlots(program, slot) != TimeSlot{})
            return true;
    return false;
}

bool MemoryBuilder::check(const FieldRule& rule, std::int64_t value, int line, int column, const QString& where)
{
    // A refusal is recorded here, so on false the caller only has to skip storing the value.
    if (const std::optional<QString> e = RangeError(rule, value, m_options.allowDamaged)) {
        error(line, column, where, *e);
        return false;
    }
    return true;
}

ReadResult MemoryBuilder::finish()
{
    ReadResult result;
    // Errors are not recorded in text order: the JSON reader reports duplicate keys before
    // anything else. Stability keeps the recorded order at equal positions, such as a bad hour and
    // a bad minute of one start time.
    std::stable_sort(m_errors.begin(), m_errors.end(), [](const DocumentError& a, const DocumentError& b) {
        return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
    // The memory is handed over only when there are no errors, never half filled beside them. The
    // error list is moved out, so this is the last call on a builder.
    if (m_errors.empty())
        result.memory = memory;
    else
        result.errors = std::move(m_errors);
    return result;
}

QString DocumentError::text() const
{
    if (line == 0)
        return EscapeControls(message);
    QString place = QString::number(line);
    if (column > 0)
        place += QLatin1Char(':') + QString::number(column);
    if (where.isEmpty())
        return EscapeControls(QStringLiteral("%1: %2").arg(place, message));
    // All parts are filled in by one arg call, so a "%1" inside a key or message is not taken for
    // a placeholder.
    return EscapeControls(QStringLiteral("%1: %2: %3").arg(place, where, message));
}

QString DocumentError::textIn(const QString& name) const
{
    return line == 0 ? QStringLiteral("%1: %2").arg(name, text()) : QStringLiteral("%1:%2").arg(name, text());
}

std::optional<DocumentError> InputLimitError(QByteArrayView text)
{
    // The size comes first, so the scans after it run only on input of bounded length. Only the
    // first limit broken is reported.
    if (text.size() > kMaxInputBytes)
        return DocumentError{0, 0, {}, OversizedTextMessage()};
    if (LooksLikeUtf16(text))
        return DocumentError{0, 0, {}, Utf16Message()};
    if (const int line = FirstOverlongLine(text))
        return DocumentError{line, 0, {}, OverlongLineMessage(line)};
    return std::nullopt;
}

} // namespace kv5::memdoc
