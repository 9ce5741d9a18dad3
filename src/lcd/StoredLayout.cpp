#include "lcd/StoredLayout.h"

#include "base/ErrorLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <limits>
#include <optional>

namespace kv5 {

namespace {

// One line's value, or the reason it cannot be read.
struct ParsedValue {
    std::optional<PropertyValue> value;
    QString problem;
};

// Leaves value empty, which is what parse tests; problem is read only in that case.
ParsedValue Problem(QString text) { return {std::nullopt, std::move(text)}; }

// Built in place: a temporary variant moved into the optional makes GCC 12
// at -O3 warn of a shared_ptr that may be uninitialised.
template <typename T>
ParsedValue Value(T value)
{
    ParsedValue parsed;
    parsed.value.emplace(std::move(value));
    return parsed;
}

// The pattern check comes first because toLongLong alone would also take forms such as "+5". The
// number is read in 64 bits and then held against T's limits, so for a byte "255" passes while
// "256" and "-1" give nothing instead of wrapping in the cast.
template <typename T>
std::optional<T> WholeNumber(const QString& literal)
{
    static const QRegularExpression kWhole(QStringLiteral("^-?[0-9]+$"));
    if (!kWhole.match(literal).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = literal.toLongLong(&ok);
    // ok is false when the digits do not fit even 64 bits.
    if (!ok || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(v);
}

// A text in double quotes with \" and \\ inside; nothing may follow it.
std::optional<QString> QuotedText(const QString& literal)
{
    // The size check turns away a lone quote, which would otherwise count as both opening and
    // closing.
    if (literal.size() < 2 || !literal.startsWith(QLatin1Char('"')))
        return std::nullopt;
    QString text;
    for (qsizetype i = 1; i < literal.size(); ++i) {
        const QChar c = literal[i];
        // A backslash before any other character is kept as an ordinary one: "a\b" stays a\b,
        // while "a\"b" gives a"b.
        if (c == QLatin1Char('\\') && i + 1 < literal.size()
            && (literal[i + 1] == QLatin1Char('"') || literal[i + 1] == QLatin1Char('\\'))) {
            // Stepping i past the escaped character keeps an escaped quote from being taken for
            // the closing one.
            text += literal[++i];
        } else if (c == QLatin1Char('"')) {
            if (i + 1 != literal.size())
                return std::nullopt;
            return text;
        } else {
            text += c;
        }
    }
    return std::nullopt; // no closing quote
}

ParsedValue PictureValue(const QString& literal, const QString& directory)
{
    if (literal == QLatin1String("empty"))
        return Value(Picture::empty());
    if (literal == QLatin1String("nothing"))
        return Value(PictureRef());
    const auto file = QuotedText(literal);
    if (!file || file->isEmpty())
        return Problem(QStringLiteral("a picture is \"file\", empty or nothing, not %1").arg(literal));
    const QString path = QDir(directory).filePath(*file);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return Problem(QStringLiteral("the picture \"%1\" cannot be read from %2 (%3)")
                           .arg(*file, QDir(directory).absolutePath(), reader.errorString()));
    return Value(Picture::fromImage(image));
}

ParsedValue ParseValue(const QString& type, const QString& literal, const QString& directory)
{
    const auto whole = [&](auto parsed, const char* range) -> ParsedValue {
        if (!parsed)
            return Problem(
                QStringLiteral("%1 is not a value of type %2 (%3)").arg(literal, type, QLatin1String(range)));
        return Value(*parsed);
    };
    if (type == QLatin1String("boolean")) {
        if (literal.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return Value(Variant::fromBoolean(true));
        if (literal.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return Value(Variant::fromBoolean(false));
        return Problem(QStringLiteral("a boolean is True or False, not %1").arg(literal));
    }
    if (type == QLatin1String("byte")) {
        const auto v = WholeNumber<std::uint8_t>(literal);
        return whole(v ? std::optional<Variant>(Variant::fromByte(*v)) : std::nullopt, "0 to 255");
    }
    if (type == QLatin1String("integer")) {
        const auto v = WholeNumber<std::int16_t>(literal);
        return whole(v ? std::optional<Variant>(Variant::fromInteger(*v)) : std::nullopt, "-32768 to 32767");
    }
    if (type == QLatin1String("long")) {
        const auto v = WholeNumber<std::int32_t>(literal);
        return whole(v ? std::optional<Variant>(Variant::fromLong(*v)) : std::nullopt, "-2147483648 to 2147483647");
    }
    if (type == QLatin1String("double")) {
        bool ok = false;
        const double d = QLocale::c().toDouble(literal, &ok);
        if (!ok)
            return Problem(QStringLiteral("%1 is not a number").arg(literal));
        return Value(Variant::fromDouble(d));
    }
    if (type == QLatin1String("text")) {
        const auto text = QuotedText(literal);
        if (!text)
            return Problem(QStringLiteral("a text is written in double quotes, not %1").arg(literal));
        return Value(Variant::fromText(*text));
    }
    if (type == QLatin1String("picture"))
        return PictureValue(literal, directory);
    return Problem(QStringLiteral("unknown type %1").arg(type));
}

} // namespace

// Const because settings() reports too; this is why m_problems is mutable.
void StoredLayout::report(const QString& text) const
{
    m_problems << text;
    WriteErrorLine(text);
}

StoredLayout StoredLayout::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The layout still carries its name, so later settings() calls can report under it and
        // return empty bags.
        StoredLayout layout;
        layout.m_name = path;
        layout.report(QStringLiteral("%1: the stored layout cannot be read (%2)").arg(path, file.errorString()));
        return layout;
    }
    return parse(file.readAll(), path, QFileInfo(path).path());
}

StoredLayout StoredLayout::parse(const QByteArray& text, const QString& name, const QString& directory)
{
    static const QRegularExpression kSetting(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*([a-z]+)\\s+(.*)$"));
    StoredLayout layout;
    layout.m_name = name;
    const auto problemAt = [&](int line, const QString& what) {
        layout.report(QStringLiteral("%1:%2: %3; the line is skipped").arg(name).arg(line).arg(what));
    };
    Control* open = nullptr;
    int lineNo = 0;
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (words.first() == QLatin1String("Begin")) {
            if (open)
                problemAt(lineNo, QStringLiteral("a control begins inside control %1").arg(open->name));
            else if (words.size() != 3)
                problemAt(lineNo, QStringLiteral("a control begins as \"Begin <class> <name>\""));
            else {
                layout.m_controls.push_back(
                    {words[1], words[2], PropertyBag(QStringLiteral("%1, control %2").arg(name, words[2]))});
                open = &layout.m_controls.back();
            }
            continue;
        }
        if (line == QLatin1String("End")) {
            if (!open)
                problemAt(lineNo, QStringLiteral("End without Begin"));
            open = nullptr;
            continue;
        }
        const QRegularExpressionMatch m = kSetting.match(line);
        if (!m.hasMatch()) {
            problemAt(lineNo, QStringLiteral("expected \"<key> = <type> <value>\", Begin or End"));
            continue;
        }
        if (!open) {
            problemAt(lineNo, QStringLiteral("the key %1 stands outside a control").arg(m.captured(1)));
            continue;
        }
        if (open->settings.contains(m.captured(1))) {
            problemAt(lineNo, QStringLiteral("the key %1 is stored twice").arg(m.captured(1)));
            continue;
        }
        ParsedValue parsed = ParseValue(m.captured(2), m.captured(3).trimmed(), directory);
        if (!parsed.value) {
            problemAt(lineNo, QStringLiteral("%1: %2").arg(m.captured(1), parsed.problem));
            continue;
        }
        // Stored against a default that no value equals, so that every value
        // of the file is kept as it stands.
        open->settings.writeProperty(m.captured(1), *parsed.value, PropertyValue(Variant::null()));
    }
    if (open)
        layout.report(QStringLiteral("%1: control %2 has no End").arg(name, open->name));
    return layout;
}

PropertyBag StoredLayout::settings(const QString& controlName, const QString& classId) const
{
    // Name and class must both match exactly, including case; of two equal controls the first in
    // the file is used.
    for (const Control& c : m_controls)
        if (c.name == controlName && c.classId == classId)
            return c.settings;
    report(QStringLiteral("%1: no stored settings for control %2 of class %3; its defaults are used")
               .arg(m_name, controlName, classId));
    return PropertyBag(QStringLiteral("%1, control %2").arg(m_name, controlName));
}

QStringList StoredLayout::controls() const
{
    QStringList list;
    for (const Control& c : m_controls)
        list << c.classId + QLatin1Char(' ') + c.name;
    return list;
}

} // namespace kv5
