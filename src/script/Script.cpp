/*
 * Turns the bytes of a script into a list of commands, or into the errors of its lines.
 * ParseScript refuses input beyond the limits, then hands each line to ParseLine, which decodes
 * it, splits it with Tokenize and lets ParseCommand pick the parser for its first word. These
 * parsers share a LineParser, a cursor over the tokens that also fills in the Command. What a
 * single line cannot show, the pairing of recordings, is checked once all lines are through.
 * PlaceFilesBesideScript is a separate step on commands already parsed.
 */
#include "script/Script.h"

#include "base/TextInput.h"
#include "base/Win1252.h"
#include "internal/Texts.h"
#include "script/Duration.h"
#include "script/ScreenNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace kv5::script {

namespace {

struct Token {
    QString text;
    // Keeps a text apart from a word of the same letters: command words, numbers and durations
    // must be bare, screen texts and panel lines quoted. Only a quoted token can have an empty
    // text.
    bool quoted = false;
};

// A failure inside the parse of one line; the caller adds the line number.
struct LineError {
    QString message;
};

// Splits a line into bare words and quoted texts. A `#` outside quotes ends
// the line. `source` receives the line without its comment, trimmed.
std::variant<std::vector<Token>, LineError> Tokenize(const QString& line, QString& source)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    // Stays at the line's length unless a comment is met, so that `source` is cut at the same `#`
    // that ended the tokens and not at one inside quotes.
    qsizetype end = n;
    while (i < n) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('#')) {
            end = i;
            break;
        }
        Token token;
        if (c == QLatin1Char('"')) {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = line.at(i++);
                if (d == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (d == QLatin1Char('\\')) {
                    // A backslash as the last character has nothing to escape; leaving the loop
                    // with `closed` still false reports it as an unterminated quote.
                    if (i >= n)
                        break;
                    const QChar e = line.at(i++);
                    if (e != QLatin1Char('"') && e != QLatin1Char('\\'))
                        return LineError{
                            QStringLiteral("unknown escape \"\\%1\" in a text (only \\\" and \\\\ are known)").arg(e)};
                    token.text += e;
                    continue;
                }
                token.text += d;
            }
            if (!closed)
                return LineError{QStringLiteral("unterminated quote")};
            // Two tokens never touch: "abc"def is refused instead of being read as two. A comment
            // may follow the quote directly.
            if (i < n && !line.at(i).isSpace() && line.at(i) != QLatin1Char('#'))
                return LineError{QStringLiteral("a space must follow the closing quote")};
        } else {
            // A `#` ends a bare word even without a space before it, so m#1.bin is read as the
            // word m and a comment. A file name with a `#` or a space therefore needs quotes.
            while (i < n && !line.at(i).isSpace() && line.at(i) != QLatin1Char('#')) {
                if (line.at(i) == QLatin1Char('"'))
                    return LineError{QStringLiteral("a quote inside a word; put the whole text in quotes")};
                token.text += line.at(i++);
            }
        }
        tokens.push_back(std::move(token));
    }
    source = line.left(end).trimmed();
    return tokens;
}

// A whole number from `min` to `max`, written with digits only.
std::optional<int> Number(const Token& token, int min, int max)
{
    // Nine digits at most keep toInt() from overflowing, since 999999999 fits in an int. Leading
    // zeros count towards the nine.
    if (token.quoted || token.text.isEmpty() || token.text.size() > 9)
        return std::nullopt;
    // Compared with the ASCII digits themselves, so a sign, a decimal point or a digit of another
    // script makes the token no number.
    for (QChar c : token.text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = token.text.toInt();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// The first character of `text` that the LCD shows as another one (a letter
// with diacritics outside Windows-1252 as its base letter, other characters
// outside it as "?", control characters as a blank): a text with one can
// never be read from the screen.
std::optional<LineError> UnshownCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane takes two QChars. Both are taken together so that
        // the message quotes the whole character and gives its real code point, not that of one
        // half.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString character = text.mid(i, pair ? 2 : 1);
        QString shown;
        // Each QChar goes to the LCD's code page and back. What returns unchanged can be shown;
        // for a surrogate pair, `shown` holds one replacement for each half.
        for (const QChar c : character) {
            const std::uint8_t code = AnsiCode(c);
            shown += code < 0x20 ? QChar(u' ') : CharFromAnsi(code);
        }
        if (shown == character)
            continue;
        // At least four hexadecimal digits, in capitals: 0x4E2D is named U+4E2D, and 0x7 is named
        // U+0007.
        const char32_t point = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const QString name = QStringLiteral("U+%1").arg(static_cast<uint>(point), 4, 16, QLatin1Char('0')).toUpper();
        // Control characters are named by their code alone, because quoting them would put the raw
        // character into the message.
        const bool control = point < 0x20 || (point >= 0x7F && point < 0xA0);
        return LineError{(control ? QStringLiteral("the LCD cannot show %1 (a control character)").arg(name)
                                  : QStringLiteral("the LCD cannot show %1 (%2)").arg(InQuotes(character), name))
                         + (shown.trimmed().isEmpty()
                                ? QStringLiteral("; it shows a blank in its place")
                                : QStringLiteral("; it shows %1 in its place").arg(InQuotes(shown)))};
    }
    return std::nullopt;
}

// The cursor that the parsers of one line pass along. Each reader takes the next token, checks it
// and stores its value in `cmd`; it returns nothing on success and the reason on failure. After a
// failure `cmd` may be half filled, which does no harm because ParseLine then drops it. Both
// references point to locals of ParseLine, so a LineParser must not outlive that call.
struct LineParser {
    const std::vector<Token>& tokens;
    Command& cmd;
    std::size_t at = 1; // the next token after the command word

    bool more() const { return at < tokens.size(); }
    // Null at the end of the line, and the cursor then stays where it is, so calling it again
    // gives null again. Callers must test the result unless they have just asked more().
    const Token* next() { return more() ? &tokens[at++] : nullptr; }

    std::optional<LineError> key()
    {
        const Token* t = next();
        if (!t)
            return LineError{QStringLiteral("a key number (1 to 4) is missing")};
        const auto k = Number(*t, 1, kScriptKeys);
        if (!k)
            return LineError{QStringLiteral("key %1: the keys are 1 to 4").arg(InQuotes(t->text))};
        cmd.key = *k;
        return std::nullopt;
    }
    std::optional<LineError> duration(const char* what)
    {
        const Token* t = next();
        if (!t)
            return LineError{QStringLiteral("%1 is missing (%2)").arg(QLatin1String(what), DurationRule())};
        // A quoted duration is refused even when its text would parse: wait 2s is right, wait "2s"
        // is not.
        const auto d = t->quoted ? std::nullopt : ParseDuration(t->text);
        if (!d)
            return LineError{QStringLiteral("bad duration %1: %2").arg(InQuotes(t->text), DurationRule())};
        cmd.durationMs = *d;
        return std::nullopt;
    }
    // How often a press is repeated: a whole number 1 to kMaxTimes.
    std::optional<LineError> times(const Token& t)
    {
        const auto n = Number(t, 1, kMaxTimes);
        if (!n) {
            QString message = QStringLiteral("times %1: a key is pressed 1 to %2 times in one command")
                                  .arg(InQuotes(t.text))
                                  .arg(kMaxTimes);
            // Explains the likely slip in "hold 1 2000": the bare 2000 is read as a count and
            // exceeds 999, so the message adds that a duration would be written 2000ms.
            if (cmd.op == Op::Hold && Number(t, 0, 999999999))
                message += QStringLiteral(" (a duration needs its unit, as in %1ms)").arg(t.text);
            return LineError{message};
        }
        cmd.times = *n;
        return std::nullopt;
    }
    // A quoted text that fits in a row; only a whole row may be expected empty.
    std::optional<LineError> screenText(bool mayBeEmpty = false)
    {
        const Token* t = next();
        if (!t || !t->quoted)
            return LineError{QStringLiteral("a text in double quotes is missing")};
        if (t->text.isEmpty() && !mayBeEmpty)
            return LineError{QStringLiteral("the text is empty")};
        // The length is counted in QChars, as the runner compares rows: 50 fit and 51 are refused.
        // Without this check an expectation could never hold, however long the run waited.
        if (t->text.size() > kScriptColumns)
            return LineError{QStringLiteral("the text is %1 characters long; a row has %2 columns")
                                 .arg(t->text.size())
                                 .arg(kScriptColumns)};
        if (auto e = UnshownCharacter(t->text))
            return e;
        cmd.text = t->text;
        return std::nullopt;
    }
    std::optional<LineError> file()
    {
        const Token* t = next();
        // Bare and quoted names are both taken. Whether the file exists is left to the run, since
        // an earlier command of the same script may be the one that writes it.
        if (!t || t->text.isEmpty())
            return LineError{QStringLiteral("a file name is missing")};
        cmd.text = t->text;
        return std::nullopt;
    }
    std::optional<LineError> end()
    {
        // Each command's parser ends with this call; without it, extra words on a line would be
        // ignored silently.
        if (more())
            return LineError{QStringLiteral("unexpected %1 after the command").arg(InQuotes(tokens[at].text))};
        return std::nullopt;
    }
};

std::optional<LineError> ParseClock(LineParser& p)
{
    // Both tokens are taken before either is tested, which is fine because next() gives null again
    // at the end of the line.
    const Token* date = p.next();
    const Token* time = p.next();
    const QString rule = QStringLiteral("the clock is set as YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS");
    if (!date || !time || date->quoted || time->quoted)
        return LineError{rule};
    const QDate d = QDate::fromString(date->text, QStringLiteral("yyyy-MM-dd"));
    // The length chooses the format: "12:30:15" has 8 characters and is read with seconds, "12:30"
    // is read without them and gets second 0.
    const bool withSeconds = time->text.size() == 8;
    const QTime t = QTime::fromString(time->text, withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    // The lengths are tested besides the validity, so that the fields must be padded with zeros:
    // "9:30" has 4 characters and is refused whatever the format reader makes of it.
    if (date->text.size() != 10 || (time->text.size() != 5 && !withSeconds) || !d.isValid() || !t.isValid())
        return LineError{
            QStringLiteral("bad date or time %1: %2").arg(InQuotes(date->text + QLatin1Char(' ') + time->text), rule)};
    p.cmd.dateTime = QDateTime(d, t);
    return p.end();
}

// Serves both `expect` and `wait-for`, which share the reading of a text. `wait-for` knows only
// the kind "text" and returns from its own branch, so the kinds below it are for `expect` alone.
std::optional<LineError> ParseExpect(LineParser& p, bool waitFor)
{
    const Token* what = p.next();
    const QString kinds = waitFor ? QStringLiteral("wait-for text \"TEXT\" [within DURATION]")
                                  : QStringLiteral("expect row R \"TEXT\", expect text \"TEXT\", "
                                                   "expect screen NAME, expect panel \"LINE\" or "
                                                   "expect picture FILE.png [tolerance N]");
    if (!what || what->quoted)
        return LineError{QStringLiteral("what to wait for or expect is missing: ") + kinds};
    const QString& kind = what->text;
    if (waitFor) {
        if (kind != QLatin1String("text"))
            return LineError{QStringLiteral("unknown %1: ").arg(InQuotes(kind)) + kinds};
        p.cmd.op = Op::WaitForText;
        // The default limit is set first; "within DURATION" overwrites it when it is given.
        p.cmd.durationMs = kDefaultWaitForMs;
        if (auto e = p.screenText())
            return e;
        if (p.more()) {
            const Token* within = p.next();
            if (within->quoted || within->text != QLatin1String("within"))
                return LineError{QStringLiteral("unexpected %1; a limit is written \"within DURATION\"")
                                     .arg(InQuotes(within->text))};
            if (auto e = p.duration("the limit"))
                return e;
        }
        return p.end();
    }
    if (kind == QLatin1String("row")) {
        p.cmd.op = Op::ExpectRow;
        const Token* r = p.next();
        const auto row = r ? Number(*r, 1, kScriptRows) : std::nullopt;
        if (!row)
            return LineError{r ? QStringLiteral("row %1: the rows are 1 to 8").arg(InQuotes(r->text))
                               : QStringLiteral("a row number (1 to 8) is missing")};
        p.cmd.row = *row;
        // A row may be expected empty, as in expect row 3 "", because the runner pads the text
        // with blanks to the row's width. An empty text searched for anywhere would match every
        // screen, so the other uses refuse it.
        if (auto e = p.screenText(true))
            return e;
    } else if (kind == QLatin1String("text")) {
        p.cmd.op = Op::ExpectText;
        if (auto e = p.screenText())
            return e;
    } else if (kind == QLatin1String("screen")) {
        p.cmd.op = Op::ExpectScreen;
        const Token* name = p.next();
        // A missing or quoted name leaves `screen` at 0, which is also what ScreenNumber gives for
        // an unknown one, so the single test below catches all three.
        if (name && !name->quoted)
            p.cmd.screen = ScreenNumber(name->text);
        if (p.cmd.screen == 0)
            return LineError{QStringLiteral("%1 is no screen; the screens are %2")
                                 .arg(name ? InQuotes(name->text) : QStringLiteral("nothing"), ScreenNameList())};
    } else if (kind == QLatin1String("picture")) {
        p.cmd.op = Op::ExpectPicture;
        if (auto e = p.file())
            return e;
        if (!p.cmd.text.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            return LineError{QStringLiteral("%1: a golden picture is a .png file").arg(InQuotes(p.cmd.text))};
        if (p.more()) {
            const Token* word = p.next();
            if (word->quoted || word->text != QLatin1String("tolerance"))
                return LineError{QStringLiteral("unexpected %1; the dots that may differ are written \"tolerance N\"")
                                     .arg(InQuotes(word->text))};
            const Token* n = p.next();
            // 0 is allowed and means that no dot may differ, the same as leaving the tolerance
            // out. The runner accepts a count equal to the tolerance.
            const auto tolerance = n ? Number(*n, 0, kMaxPictureTolerance) : std::nullopt;
            if (!tolerance)
                return LineError{
                    QStringLiteral("tolerance %1: the dots that may differ are a whole number from 0 to %2")
                        .arg(n ? InQuotes(n->text) : QStringLiteral("missing"))
                        .arg(kMaxPictureTolerance)};
            p.cmd.tolerance = *tolerance;
        }
    } else if (kind == QLatin1String("panel")) {
        p.cmd.op = Op::ExpectPanel;
        const Token* line = p.next();
        // Read without screenText(), because the line is compared with the variables panel and not
        // with the LCD: neither the 50 columns nor the LCD's character set limits it.
        if (!line || !line->quoted || line->text.isEmpty())
            return LineError{QStringLiteral("a panel line in double quotes is missing")};
        p.cmd.text = line->text;
    } else {
        return LineError{QStringLiteral("unknown %1: ").arg(InQuotes(kind)) + kinds};
    }
    return p.end();
}

// "scale N" (1..8) when more follows; the scale stays as it is otherwise.
std::optional<LineError> OptionalScale(LineParser& p)
{
    // The caller must have stored its default in `cmd.scale` already, since nothing is written
    // here when the line ends.
    if (!p.more())
        return std::nullopt;
    const Token* word = p.next();
    if (word->quoted || word->text != QLatin1String("scale"))
        return LineError{QStringLiteral("unexpected %1; the scale is written \"scale N\"").arg(InQuotes(word->text))};
    const Token* n = p.next();
    const auto scale = n ? Number(*n, 1, kMaxSnapshotScale) : std::nullopt;
    if (!scale)
        return LineError{QStringLiteral("scale %1: the scale is a whole number from 1 to 8")
                             .arg(n ? InQuotes(n->text) : QStringLiteral("missing"))};
    p.cmd.scale = *scale;
    return std::nullopt;
}

// Unlike most of the parsers here it leaves `op` alone; ParseCommand has set it before the call.
std::optional<LineError> ParseSnapshot(LineParser& p)
{
    if (auto e = p.file())
        return e;
    if (!p.cmd.text.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return LineError{QStringLiteral("%1: a snapshot is written as a .png file").arg(InQuotes(p.cmd.text))};
    p.cmd.scale = 1;
    if (auto e = OptionalScale(p))
        return e;
    return p.end();
}

// memory load|save FILE, and state load|save FILE (the whole unit,
// kv5-state(5)).
std::optional<LineError> ParseLoadOrSave(LineParser& p, const char* noun, Op load, Op save)
{
    // The operations to choose between come from the caller, and `noun` is used only in the
    // message. The file's extension is not checked, unlike those of pictures and animations.
    const Token* verb = p.next();
    if (verb && !verb->quoted && verb->text == QLatin1String("load"))
        p.cmd.op = load;
    else if (verb && !verb->quoted && verb->text == QLatin1String("save"))
        p.cmd.op = save;
    else
        return LineError{QStringLiteral("%1 is followed by load FILE or save FILE").arg(QLatin1String(noun))};
    if (auto e = p.file())
        return e;
    return p.end();
}

// record start FILE.gif [scale N], record stop.
std::optional<LineError> ParseRecord(LineParser& p)
{
    const Token* verb = p.next();
    if (verb && !verb->quoted && verb->text == QLatin1String("stop")) {
        p.cmd.op = Op::RecordStop;
        return p.end();
    }
    if (!verb || verb->quoted || verb->text != QLatin1String("start"))
        return LineError{QStringLiteral("record is followed by start FILE.gif [scale N] or stop")};
    p.cmd.op = Op::RecordStart;
    if (auto e = p.file())
        return e;
    if (!p.cmd.text.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
        return LineError{QStringLiteral("%1: an animation is written as a .gif file").arg(InQuotes(p.cmd.text))};
    // Overrides the 1 that a Command starts with, so an animation without a scale is written at 2,
    // while a snapshot without one stays at 1.
    p.cmd.scale = kDefaultRecordScale;
    if (auto e = OptionalScale(p))
        return e;
    return p.end();
}

// One recording at a time: a start while one runs, or a stop without one,
// is an error of its line.
void CheckRecordings(const std::vector<Command>& commands, ScriptErrors& errors)
{
    // The line of the running recording. 0 can stand for "none" because lines count from 1.
    int startedAt = 0;
    for (const Command& cmd : commands) {
        if (cmd.op == Op::RecordStart && startedAt > 0)
            errors.push_back({cmd.line, QStringLiteral("a recording runs already (from line %1); "
                                                       "end it with \"record stop\" first")
                                            .arg(startedAt)});
        else if (cmd.op == Op::RecordStop && startedAt == 0)
            errors.push_back({cmd.line, QStringLiteral("no recording runs to stop")});
        else if (cmd.op == Op::RecordStart)
            startedAt = cmd.line;
        else if (cmd.op == Op::RecordStop)
            startedAt = 0;
    }
}


// press K [TIMES], hold K [DURATION] [TIMES]: a duration has a unit, so a
// bare number after the key is how often.
std::optional<LineError> ParsePress(LineParser& p, Op op)
{
    p.cmd.op = op;
    // For a press this is final, as it takes no duration: in "press 1 2s" the 2s is read as a
    // count and refused.
    p.cmd.durationMs = op == Op::Press ? kShortPressMs : kDefaultHoldMs;
    if (auto e = p.key())
        return e;
    // Looks at the token without taking it, to tell a count from a duration. "hold 2 3s 4" holds
    // for 3000 ms, 4 times; "hold 2 4" keeps the 1500 ms and holds 4 times. The wide range sends a
    // count that is too large to times(), which has the better message for it.
    if (op == Op::Hold && p.more() && !Number(p.tokens[p.at], 0, 999999999))
        if (auto e = p.duration("the duration"))
            return e;
    if (p.more())
        if (auto e = p.times(*p.next()))
            return e;
    return p.end();
}

std::optional<LineError> ParseCommand(const std::vector<Token>& tokens, Command& cmd)
{
    // Needs at least one token; ParseLine returns before this call when a line has none.
    const Token& word = tokens.front();
    LineParser p{tokens, cmd};
    const QString& w = word.text;
    if (word.quoted)
        return LineError{QStringLiteral("a line starts with a command, not with a text")};
    // Command words are matched exactly, case included, so "Press" ends at the unknown command
    // below.
    if (w == QLatin1String("press") || w == QLatin1String("hold"))
        return ParsePress(p, w == QLatin1String("press") ? Op::Press : Op::Hold);
    if (w == QLatin1String("down") || w == QLatin1String("up")) {
        cmd.op = w == QLatin1String("down") ? Op::Down : Op::Up;
        if (auto e = p.key())
            return e;
        return p.end();
    }
    if (w == QLatin1String("wait")) {
        cmd.op = Op::Wait;
        if (auto e = p.duration("the duration"))
            return e;
        return p.end();
    }
    if (w == QLatin1String("clock")) {
        cmd.op = Op::Clock;
        return ParseClock(p);
    }
    if (w == QLatin1String("expect"))
        return ParseExpect(p, false);
    if (w == QLatin1String("wait-for"))
        return ParseExpect(p, true);
    if (w == QLatin1String("show") || w == QLatin1String("reset")) {
        cmd.op = w == QLatin1String("show") ? Op::Show : Op::Reset;
        return p.end();
    }
    if (w == QLatin1String("snapshot")) {
        cmd.op = Op::Snapshot;
        return ParseSnapshot(p);
    }
    if (w == QLatin1String("memory"))
        return ParseLoadOrSave(p, "memory", Op::MemoryLoad, Op::MemorySave);
    if (w == QLatin1String("state"))
        return ParseLoadOrSave(p, "state", Op::StateLoad, Op::StateSave);
    if (w == QLatin1String("record"))
        return ParseRecord(p);
    return LineError{QStringLiteral("unknown command %1").arg(InQuotes(w))};
}

} // namespace

namespace {

// A script that is not parsed at all: longer than 16 MiB, UTF-16, or with a
// line longer than 64 KiB (line 0: the whole script).
std::optional<ScriptError> InputLimitError(const QByteArray& utf8)
{
    // The size comes first, so that the line by line search below runs only on input of a bounded
    // length.
    if (utf8.size() > kMaxInputBytes)
        return ScriptError{0, OversizedTextMessage()};
    if (LooksLikeUtf16(utf8))
        return ScriptError{0, Utf16Message()};
    // FirstOverlongLine gives 0 when every line fits, so the number serves as the condition too.
    if (const int line = FirstOverlongLine(utf8))
        return ScriptError{line, OverlongLineMessage(line)};
    return std::nullopt;
}

// One line into `commands`, or the reason it is wrong.
std::optional<QString> ParseLine(QByteArray raw, int lineNo, std::vector<Command>& commands)
{
    // Lines are split at the line feed alone, so a script with CR LF endings leaves a carriage
    // return here. Only one is taken off.
    if (raw.endsWith('\r'))
        raw.chop(1);
    // Stateless, because each line is decoded on its own: a sequence cut off at the end of the
    // line counts as an error and is not kept back for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString is what runs the decoder, so hasError() has an answer only
    // after this line.
    const QString line = decoder(raw);
    if (decoder.hasError())
        return QStringLiteral("the line is not UTF-8 text");
    // A NUL is valid UTF-8 and passes the decoder, hence a test of its own.
    if (raw.contains('\0'))
        return QStringLiteral("the line holds a NUL character");
    Command cmd;
    cmd.line = lineNo;
    auto tokens = Tokenize(line, cmd.source);
    if (auto* e = std::get_if<LineError>(&tokens))
        return e->message;
    const auto& list = std::get<std::vector<Token>>(tokens);
    // A blank line or one with only a comment gives neither a command nor an error.
    if (list.empty())
        return std::nullopt;
    if (auto e = ParseCommand(list, cmd))
        return e->message;
    // Reached only by a line that parsed to its end, so a failed line never leaves a partial
    // command in the list.
    commands.push_back(std::move(cmd));
    return std::nullopt;
}

} // namespace

ParseResult ParseScript(const QByteArray& utf8)
{
    // These errors stand alone: no line is parsed, so the result holds exactly one.
    if (auto error = InputLimitError(utf8))
        return ScriptErrors{*error};
    std::vector<Command> commands;
    ScriptErrors errors;
    QByteArray bytes = utf8;
    // The byte order mark is taken off a copy before the split, so it is no part of the first
    // line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> lines = bytes.split('\n');
    // A bad line does not end the loop, so one call reports the errors of all lines. A final line
    // feed gives an empty last piece, which parses as a blank line.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i + 1);
        if (std::optional<QString> error = ParseLine(lines.at(i), lineNo, commands))
            errors.push_back({lineNo, std::move(*error)});
    }
    // (The lines that parsed are commands; their recordings are checked too.)
    CheckRecordings(commands, errors);
    if (!errors.empty()) {
        // The errors of recordings were appended after those of the lines, so the list has to be
        // put in order. No line occurs twice: one that failed to parse gave no command for the
        // recordings to be checked on.
        std::stable_sort(errors.begin(), errors.end(),
                         [](const ScriptError& x, const ScriptError& y) { return x.line < y.line; });
        return errors;
    }
    return commands;
}

// Call it once for a list of commands. With a relative folder the joined name is relative too, so
// a second call would turn "walks/m.bin" into "walks/walks/m.bin".
void PlaceFilesBesideScript(std::vector<Command>& commands, const QString& scriptPath)
{
    // The folder joined as written, never cleaned: "link/../m.bin" is what
    // the kernel makes of it, not "m.bin".
    QString folder = QFileInfo(scriptPath).path();
    // Empty when the folder does not exist. The test for that keeps a missing folder from matching
    // a working directory whose own path comes back empty.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (folder == QLatin1String(".") || (!canonical.isEmpty() && canonical == QDir::current().canonicalPath()))
        return;
    // The root folder already ends in a slash and must not get a second one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (Command& cmd : commands) {
        // `text` also holds screen texts and panel lines, so only the operation tells whether it
        // is a file name. A new operation that names a file has to be added here, or its file is
        // looked up in the working directory.
        const bool namesFile = cmd.op == Op::Snapshot || cmd.op == Op::MemoryLoad || cmd.op == Op::MemorySave
                               || cmd.op == Op::RecordStart || cmd.op == Op::StateSave || cmd.op == Op::StateLoad
                               || cmd.op == Op::ExpectPicture;
        // An absolute name says where its file is and stays as written.
        if (namesFile && QFileInfo(cmd.text).isRelative())
            cmd.text = folder + cmd.text;
    }
}

} // namespace kv5::script
