// The JSON form of the program memory. Qt's JSON classes parse the text; a
// small locator then walks the text Qt has accepted to find where each value
// lies (Qt keeps no positions) and to catch keys given twice (Qt keeps one
// of them silently).

#include "internal/MemoryFields.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace kv5::memdoc {

QByteArray ToJson(const ProgramMemory& memory)
{
    QByteArray out = "{\n  \"format\": \"" + QByteArray(kFormatName) + "\",\n  \"assignments\": [\n";
    for (int room = 1; room <= kRooms; ++room) {
        out += "    [";
        for (int day = 1; day <= kDays; ++day) {
            out += QByteArray::number(memory.lAssignment(room, day));
            if (day < kDays)
                out += ", ";
        }
        out += room < kRooms ? "],\n" : "]\n";
    }
    out += "  ],\n  \"programs\": {";
    bool first = true;
    for (int program = 1; program <= kPrograms; ++program) {
        if (!HasNonZeroByte(memory, program))
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "    \"" + QByteArray::number(program) + "\": [\n";
        for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
            const TimeSlot& s = memory.tSlots(program, slot);
            out += "      {\"start\": \"" + StartText(s.Hour, s.Minute).toLatin1()
                   + "\", \"temperature\": " + QByteArray::number(s.Temperature) + ", \"used\": " + UsedText(s.Used)
                   + (slot < kSlotsPerProgram ? "},\n" : "}\n");
        }
        out += "    ]";
    }
    out += first ? "}\n}\n" : "\n  }\n}\n";
    return out;
}

namespace {

// Line and column (1-based, counted in characters) of byte offsets in a
// text. A checkpoint every kStep bytes keeps the counts up to it, so each
// position costs at most kStep bytes of counting and the whole table a few
// bytes per kStep: the positions of every error of a long one-line document
// take linear time, and a text of empty lines no more memory than others.
class TextPositions {
public:
    explicit TextPositions(QByteArrayView text) : m_text(text)
    {
        Count counts;
        for (qsizetype i = 0;; ++i) {
            if (i % kStep == 0)
                m_checkpoints.push_back(counts);
            if (i == text.size())
                break;
            counts.Step(text[i]);
        }
    }
    std::pair<int, int> At(qsizetype offset) const
    {
        offset = std::clamp<qsizetype>(offset, 0, m_text.size());
        const qsizetype k = offset / kStep;
        Count counts = m_checkpoints[static_cast<std::size_t>(k)];
        for (qsizetype i = k * kStep; i < offset; ++i)
            counts.Step(m_text[i]);
        return {static_cast<int>(counts.lineBreaks + 1), static_cast<int>(counts.chars - counts.lineStartChars + 1)};
    }

private:
    static constexpr qsizetype kStep = 256;
    struct Count {
        qsizetype lineBreaks = 0;     // before the position
        qsizetype chars = 0;          // characters before it (UTF-8 lead bytes)
        qsizetype lineStartChars = 0; // characters before its line
        void Step(char c)
        {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++chars;
            if (c == '\n') {
                ++lineBreaks;
                lineStartChars = chars;
            }
        }
    };
    QByteArrayView m_text;
    std::vector<Count> m_checkpoints;
};

// At most this many values are read (counted as the commas, arrays and
// objects outside strings): a complete document has about 3300, and Qt's
// tree of a text of nothing but tiny values would take many times its size.
constexpr qsizetype kMaxJsonValues = 20000;

// The offset at which the text passes kMaxJsonValues, or -1.
qsizetype OffsetPastValueLimit(QByteArrayView text)
{
    qsizetype values = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if ((c == ',' || c == '[' || c == '{') && ++values > kMaxJsonValues) {
            return i;
        }
    }
    return -1;
}

// The path under which a repeat of a key (at `keyOffset`) keeps its places:
// the member's path and a mark that no text of a document forms.
QString RepeatPath(const QString& member, qsizetype keyOffset)
{
    return member + QChar(0xFFFF) + QString::number(keyOffset) + QChar(0xFFFF);
}

// The path as errors name it: without the marks of repeats.
QString ShownPath(const QString& path)
{
    if (!path.contains(QChar(0xFFFF)))
        return path;
    static const QRegularExpression mark(QStringLiteral("\\x{FFFF}\\d+\\x{FFFF}"));
    return QString(path).remove(mark);
}

// Where each value and each member's key lies, by path ("programs.7[2].start"),
// in a text that Qt has parsed without error. A key given twice or more keeps
// each repeat's places under a path of its own (RepeatPath).
class JsonLocator {
public:
    struct Place {
        qsizetype value = -1;
        qsizetype key = -1;
        qsizetype end = -1; // just past the value
    };
    struct Duplicate {
        QString path;
        QString key;
        qsizetype offset;
        qsizetype firstOffset;
    };

    explicit JsonLocator(QByteArrayView text) : m_text(text)
    {
        SkipSpace();
        Value(QString(), 0);
    }

    QHash<QString, Place> places;
    std::vector<Duplicate> duplicates;
    QHash<QString, QStringList> repeats; // member -> the paths of its repeats

    // The value at `path` read on its own from the text.
    QJsonValue ValueAt(const QString& path) const
    {
        const Place p = places.value(path);
        if (p.value < 0 || p.end < p.value)
            return {};
        const QByteArray text = "[" + m_text.sliced(p.value, p.end - p.value).toByteArray() + "]";
        return QJsonDocument::fromJson(text).array().at(0);
    }

private:
    // Deeper than Qt's own nesting limit: nothing Qt accepts goes this far.
    static constexpr int kMaxDepth = 2048;

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++m_pos;
    }

    // A string from its opening quote; returns its decoded text.
    QString String()
    {
        const qsizetype start = m_pos++;
        bool escaped = false;
        while (!AtEnd() && Peek() != '"') {
            if (Peek() == '\\') {
                escaped = true;
                ++m_pos;
            }
            ++m_pos;
        }
        ++m_pos; // the closing quote
        const QByteArrayView raw = m_text.sliced(start, std::min(m_pos, m_text.size()) - start);
        if (!escaped)
            return QString::fromUtf8(raw.sliced(1, std::max<qsizetype>(raw.size() - 2, 0)));
        const QJsonDocument d = QJsonDocument::fromJson("[" + raw.toByteArray() + "]");
        return d.array().at(0).toString();
    }

    void Value(const QString& path, int depth)
    {
        places[path].value = m_pos;
        if (depth > kMaxDepth || AtEnd())
            return;
        const char c = Peek();
        if (c == '{')
            Members(path, depth);
        else if (c == '[')
            Elements(path, depth);
        else if (c == '"')
            String();
        else
            while (!AtEnd() && QByteArrayView("{}[],: \t\r\n\"").indexOf(Peek()) < 0)
                ++m_pos;
        places[path].end = std::min(m_pos, m_text.size());
    }

    void Members(const QString& path, int depth)
    {
        ++m_pos;
        QHash<QString, qsizetype> seen;
        for (SkipSpace(); !AtEnd() && Peek() == '"';) {
            const qsizetype keyOffset = m_pos;
            const QString key = String();
            const QString member = path.isEmpty() ? key : path + QLatin1Char('.') + key;
            SkipSpace();
            ++m_pos; // ':'
            SkipSpace();
            if (const auto it = seen.constFind(key); it != seen.cend()) {
                duplicates.push_back({member, key, keyOffset, *it});
                const QString repeat = RepeatPath(member, keyOffset);
                repeats[member].append(repeat);
                places[repeat].key = keyOffset;
                Value(repeat, depth + 1);
            } else {
                seen.insert(key, keyOffset);
                places[member].key = keyOffset;
                Value(member, depth + 1);
            }
            SkipSpace();
            if (Peek() != ',')
                break;
            ++m_pos;
            SkipSpace();
        }
        ++m_pos; // '}'
    }

    void Elements(const QString& path, int depth)
    {
        ++m_pos;
        SkipSpace();
        for (int index = 0; !AtEnd() && Peek() != ']'; ++index) {
            Value(QStringLiteral("%1[%2]").arg(path).arg(index), depth + 1);
            SkipSpace();
            if (Peek() != ',')
                break;
            ++m_pos;
            SkipSpace();
        }
        ++m_pos; // ']'
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

const QString kSlotKeys = QStringLiteral("start, temperature, used");
const QString kRootKeys = QStringLiteral("format, assignments, programs");

// Checks one document against the memory's shape, filling the builder.
class JsonChecker {
public:
    JsonChecker(QByteArrayView text, MemoryBuilder& builder) : m_positions(text), m_locator(text), m_b(builder) {}

    void Document(const QJsonObject& root)
    {
        for (const JsonLocator::Duplicate& d : m_locator.duplicates) {
            const auto [line, column] = m_positions.At(d.offset);
            const auto [firstLine, firstColumn] = m_positions.At(d.firstOffset);
            m_b.error(line, column, ShownPath(d.path),
                      QStringLiteral("duplicate key \"%1\" (first at line %2, column %3)")
                          .arg(d.key)
                          .arg(firstLine)
                          .arg(firstColumn));
        }
        UnknownKeys(root, QString(),
                    {QStringLiteral("format"), QStringLiteral("assignments"), QStringLiteral("programs")}, kRootKeys);
        if (!root.contains(QStringLiteral("format")))
            ErrorAt(QString(), QStringLiteral("\"format\" is missing; it must be \"%1\"").arg(kFormatName));
        for (const auto& [path, format] : Occurrences(root, QString(), QStringLiteral("format")))
            if (format.toString() != QLatin1String(kFormatName))
                ErrorAt(path, QStringLiteral("must be \"%1\"").arg(kFormatName));
        if (Present(root, QString(), QStringLiteral("assignments")))
            for (const auto& [path, assignments] : Occurrences(root, QString(), QStringLiteral("assignments")))
                Assignments(assignments, path);
        if (Present(root, QString(), QStringLiteral("programs")))
            for (const auto& [path, programs] : Occurrences(root, QString(), QStringLiteral("programs")))
                Programs(programs, path);
    }

private:
    void ErrorAt(const QString& path, const QString& message)
    {
        const auto [line, column] = m_positions.At(std::max<qsizetype>(m_locator.places.value(path).value, 0));
        m_b.error(line, column, ShownPath(path), message);
    }
    void ErrorAtKey(const QString& path, const QString& message)
    {
        const auto [line, column] = m_positions.At(std::max<qsizetype>(m_locator.places.value(path).key, 0));
        m_b.error(line, column, ShownPath(path), message);
    }

    // Member `key` of `object` (at `path`) with the path of its places; for a
    // key given more than once every occurrence, each read from its own text
    // (Qt keeps only the last), so that each one's errors are found and
    // placed where they are. Nothing when the key is absent.
    std::vector<std::pair<QString, QJsonValue>> Occurrences(const QJsonObject& object, const QString& path,
                                                            const QString& key) const
    {
        if (!object.contains(key))
            return {};
        const QString member = Member(path, key);
        const auto repeats = m_locator.repeats.constFind(member);
        if (repeats == m_locator.repeats.cend())
            return {{member, object.value(key)}};
        std::vector<std::pair<QString, QJsonValue>> all{{member, m_locator.ValueAt(member)}};
        for (const QString& repeat : *repeats)
            all.emplace_back(repeat, m_locator.ValueAt(repeat));
        return all;
    }

    static QString Member(const QString& path, const QString& key)
    {
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    bool Present(const QJsonObject& object, const QString& path, const QString& key)
    {
        if (object.contains(key))
            return true;
        ErrorAt(path, QStringLiteral("\"%1\" is missing").arg(key));
        return false;
    }

    void UnknownKeys(const QJsonObject& object, const QString& path, const QStringList& allowed,
                     const QString& allowedText)
    {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!allowed.contains(it.key()))
                ErrorAtKey(Member(path, it.key()),
                           QStringLiteral("unknown key \"%1\" (allowed here: %2)").arg(it.key(), allowedText));
    }

    // A whole number of `rule` at `path`, or nothing (the error recorded).
    std::optional<std::int64_t> Number(const QJsonValue& v, const QString& path, const FieldRule& rule)
    {
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15) {
            ErrorAt(path, WholeNumberMessage(rule));
            return std::nullopt;
        }
        const auto n = static_cast<std::int64_t>(d);
        const auto [line, column] = m_positions.At(std::max<qsizetype>(m_locator.places.value(path).value, 0));
        if (!m_b.check(rule, n, line, column, ShownPath(path)))
            return std::nullopt;
        return n;
    }

    // An array of exactly `count` items at `path`; false (the error
    // recorded) when it is not an array. A wrong count is an error too, but
    // the items that are there are still checked.
    bool List(const QJsonValue& v, const QString& path, int count, const QString& what)
    {
        if (!v.isArray()) {
            ErrorAt(path, QStringLiteral("must be a list of %1").arg(what));
            return false;
        }
        if (v.toArray().size() != count)
            ErrorAt(path, QStringLiteral("has %1 items; it must be a list of %2").arg(v.toArray().size()).arg(what));
        return true;
    }

    void Assignments(const QJsonValue& v, const QString& path)
    {
        const QString rooms = QStringLiteral("8 rooms, each a list of 7 program numbers (Monday first)");
        if (!List(v, path, kRooms, rooms))
            return;
        const QJsonArray roomList = v.toArray();
        for (int room = 1; room <= std::min<int>(kRooms, roomList.size()); ++room) {
            const QString roomPath = QStringLiteral("%1[%2]").arg(path).arg(room - 1);
            const QJsonValue days = roomList.at(room - 1);
            if (!List(days, roomPath, kDays, QStringLiteral("7 program numbers (Monday first)")))
                continue;
            const QJsonArray dayList = days.toArray();
            for (int day = 1; day <= std::min<int>(kDays, dayList.size()); ++day)
                if (const auto n =
                        Number(dayList.at(day - 1), QStringLiteral("%1[%2]").arg(roomPath).arg(day - 1), kProgramRule))
                    m_b.memory.lAssignment(room, day) = static_cast<std::int32_t>(*n);
        }
    }

    void Programs(const QJsonValue& v, const QString& path)
    {
        if (!v.isObject()) {
            ErrorAt(path, QStringLiteral("must be an object of programs by number (\"1\" to \"99\")"));
            return;
        }
        const QJsonObject programs = v.toObject();
        static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            const QString key = it.key();
            const int program = digits.match(key).hasMatch() ? key.toInt() : -1;
            if (program < 1 || program > kPrograms || QString::number(program) != key) {
                ErrorAtKey(Member(path, key), program == 0 ? QStringLiteral("program 0 has no slots; programs are 1–99")
                                                           : QStringLiteral("unknown key \"%1\"; programs are named by "
                                                                            "their number, \"1\" to \"99\"")
                                                                 .arg(key));
                continue;
            }
            for (const auto& [programPath, programSlots] : Occurrences(programs, path, key))
                Program(programSlots, programPath, program);
        }
    }

    void Program(const QJsonValue& v, const QString& path, int program)
    {
        if (!List(v, path, kSlotsPerProgram, QStringLiteral("8 slots")))
            return;
        const QJsonArray slotList = v.toArray();
        for (int slot = 1; slot <= std::min<int>(kSlotsPerProgram, slotList.size()); ++slot)
            Slot(slotList.at(slot - 1), QStringLiteral("%1[%2]").arg(path).arg(slot - 1),
                 m_b.memory.tSlots(program, slot));
    }

    void Slot(const QJsonValue& v, const QString& path, TimeSlot& slot)
    {
        if (!v.isObject()) {
            ErrorAt(path, QStringLiteral("must be a slot {\"start\": \"HH:MM\", \"temperature\": T, \"used\": "
                                         "true or false}"));
            return;
        }
        const QJsonObject o = v.toObject();
        UnknownKeys(o, path, {QStringLiteral("start"), QStringLiteral("temperature"), QStringLiteral("used")},
                    kSlotKeys);
        if (Present(o, path, QStringLiteral("start")))
            for (const auto& [startPath, start] : Occurrences(o, path, QStringLiteral("start")))
                Start(start, startPath, slot);
        if (Present(o, path, QStringLiteral("temperature")))
            for (const auto& [temperaturePath, temperature] : Occurrences(o, path, QStringLiteral("temperature")))
                if (const auto n = Number(temperature, temperaturePath, kTemperatureRule))
                    slot.Temperature = static_cast<std::int16_t>(*n);
        if (Present(o, path, QStringLiteral("used")))
            for (const auto& [usedPath, used] : Occurrences(o, path, QStringLiteral("used")))
                Used(used, usedPath, slot);
    }

    void Used(const QJsonValue& used, const QString& path, TimeSlot& slot)
    {
        if (used.isBool())
            slot.Used = ToBool16(used.toBool());
        else if (used.isDouble()) {
            if (const auto n = Number(used, path, kUsedRule))
                slot.Used = static_cast<Bool16>(*n);
        } else
            ErrorAt(path, QStringLiteral("must be true or false"));
    }

    void Start(const QJsonValue& v, const QString& path, TimeSlot& slot)
    {
        const std::optional<StartTime> t = v.isString() ? ParseStart(v.toString()) : std::nullopt;
        if (!t) {
            ErrorAt(path, QStringLiteral("must be a start time \"HH:MM\""));
            return;
        }
        const auto [line, column] = m_positions.At(std::max<qsizetype>(m_locator.places.value(path).value, 0));
        const bool hour = m_b.check(kHourRule, t->hour, line, column, ShownPath(path));
        const bool minute = m_b.check(kMinuteRule, t->minute, line, column, ShownPath(path));
        if (hour && minute) {
            slot.Hour = static_cast<std::uint8_t>(t->hour);
            slot.Minute = static_cast<std::uint8_t>(t->minute);
        }
    }

    TextPositions m_positions;
    JsonLocator m_locator;
    MemoryBuilder& m_b;
};

} // namespace

ReadResult ReadJson(QByteArrayView input, ReadOptions options)
{
    if (auto error = InputLimitError(input))
        return {std::nullopt, {*error}};
    const QByteArrayView text = WithoutByteOrderMark(input);
    MemoryBuilder builder(options);
    if (const qsizetype at = OffsetPastValueLimit(text); at >= 0) {
        const auto [line, column] = TextPositions(text).At(at);
        builder.error(line, column, QString(),
                      QStringLiteral("more than %1 values; a kv5-memory/1 document has about 3300 (the rest "
                                     "is not read)")
                          .arg(kMaxJsonValues));
        return builder.finish();
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const auto [line, column] = TextPositions(text).At(parseError.offset);
        builder.error(line, column, QString(), QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
    } else if (!doc.isObject()) {
        builder.error(1, 1, QString(),
                      QStringLiteral("the document must be a JSON object {\"format\": \"%1\", ...}").arg(kFormatName));
    } else {
        JsonChecker(text, builder).Document(doc.object());
    }
    return builder.finish();
}

bool LooksLikeJson(QByteArrayView input)
{
    const QByteArrayView text = WithoutByteOrderMark(input);
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '{' || c == '[';
    return false;
}

ReadResult ReadDocument(QByteArrayView text, ReadOptions options)
{
    return LooksLikeJson(text) ? ReadJson(text, options) : ReadCsv(text, options);
}

} // namespace kv5::memdoc
