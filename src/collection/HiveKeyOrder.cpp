/*
 * Compares keys for the collection's tree and lower-cases texts for comparisons that ignore case.
 * A KeyProbe settles once whether the probe is folded; CompareKey then compares either the two
 * folded texts or the keys as they are. In the second case the kind's group decides first, and
 * values are compared only within the same group.
 */
#include "collection/HiveKeyOrder.h"

#include <QStringView>
#include <cmath>
#include <functional>

namespace kv5 {

namespace {

// The groups of kinds, in their order.
enum class KeyGroup { Empty, Null, Boolean, Number, Text, Object };

KeyGroup groupOf(const Variant& v)
{
    switch (v.kind()) {
    case VarKind::Empty: return KeyGroup::Empty;
    case VarKind::Null: return KeyGroup::Null;
    case VarKind::Boolean: return KeyGroup::Boolean;
    case VarKind::Text: return KeyGroup::Text;
    case VarKind::Object: return KeyGroup::Object;
    // The kinds not listed above count as numbers, and numberValue reads those it does not name as
    // a double.
    default: return KeyGroup::Number;
    }
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    // std::less also gives a total order for pointers to unrelated objects, which the plain <
    // operator does not promise.
    return std::less<T>()(a, b) ? -1 : std::less<T>()(b, a) ? 1 : 0;
}

// A number's value exactly enough to keep every order within a kind: long
// double holds every 32-bit whole number, float and double exactly, and
// currency divided by 10000 keeps the order of the amounts.
long double numberValue(const Variant& v)
{
    switch (v.kind()) {
    case VarKind::Byte: return v.byteValue();
    case VarKind::Integer: return v.integerValue();
    case VarKind::Long: return v.longValue();
    case VarKind::Single: return v.singleValue();
    case VarKind::Currency: return static_cast<long double>(v.currencyValue()) / 10000.0L;
    case VarKind::Date: return v.dateValue();
    default: return v.doubleValue();
    }
}

int compareNumbers(const Variant& a, const Variant& b)
{
    const long double x = numberValue(a);
    const long double y = numberValue(b);
    const bool xNaN = std::isnan(x);
    const bool yNaN = std::isnan(y);
    // A NaN is neither less nor greater than any number, so threeWay would call it equal to all of
    // them and break the order. Here NaN against 5 gives 1 - 0 = 1, and two NaNs give 0.
    if (xNaN || yNaN)
        return int(xNaN) - int(yNaN);
    return threeWay(x, y);
}

int compareTexts(const QString& a, const QString& b)
{
    const int c = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
    return (c > 0) - (c < 0);
}

int compareAsTheyAre(const Variant& a, const Variant& b)
{
    const KeyGroup ga = groupOf(a);
    const KeyGroup gb = groupOf(b);
    if (ga != gb)
        return ga < gb ? -1 : 1;
    switch (ga) {
    case KeyGroup::Empty:
    case KeyGroup::Null: return 0;
    case KeyGroup::Boolean: return threeWay<int>(IsTrue(a.booleanValue()) ? -1 : 0, IsTrue(b.booleanValue()) ? -1 : 0);
    case KeyGroup::Number: return compareNumbers(a, b);
    case KeyGroup::Text: return compareTexts(a.text(), b.text());
    case KeyGroup::Object: return threeWay<ObjectBase*>(a.object().get(), b.object().get());
    }
    return 0;
}

} // namespace

void FoldCaseInto(const QString& text, QString& folded)
{
    const char16_t* source = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // Sized before data() is taken, since resizing can move the storage. The loop then writes each
    // unit in place.
    folded.resize(n);
    char16_t* units = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = source[i];
        if (unit < 0x80) { // the common case, without a table look-up
            units[i] = unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(source[i + 1])) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(unit, source[i + 1]));
            // One pair for one pair, so that the length stays.
            const bool pair = QChar::requiresSurrogates(lower);
            // If the lower-case form would not need a pair, the original pair is kept unchanged.
            units[i] = pair ? QChar::highSurrogate(lower) : unit;
            units[i + 1] = pair ? QChar::lowSurrogate(lower) : source[i + 1];
            ++i;
        } else {
            // A surrogate without its partner also comes here and is handled as a single unit.
            units[i] = QChar::toLower(unit);
        }
    }
}

QString FoldCase(const QString& text)
{
    QString folded;
    FoldCaseInto(text, folded);
    return folded;
}

// The probe keeps a reference to probeKey, so that Variant must outlive it. foldCase is declared
// before folded and is therefore already set when folded is initialised.
KeyProbe::KeyProbe(const Variant& probeKey, std::int32_t compareMode)
    : key(probeKey), foldCase(compareMode != 0 && probeKey.isText()),
      folded(foldCase ? FoldCase(probeKey.text()) : QString())
{}

// Takes foldedKey as given, so a stale copy would give a wrong order. CHiveAudit::checkTree
// compares the copies with fresh ones before it uses this constructor.
KeyProbe::KeyProbe(const Variant& probeKey, std::int32_t compareMode, const QString& foldedKey)
    : key(probeKey), foldCase(compareMode != 0 && probeKey.isText()), folded(foldCase ? foldedKey : QString())
{}

int CompareKey(const KeyProbe& probe, const Variant& key, const QString& foldedKey)
{
    // foldedKey is read only in this case. With CompareMode 1, "B" against "a" compares "b" with
    // "a" and gives 1; with 0 the units 66 and 97 give -1.
    if (probe.foldCase && key.isText())
        return compareTexts(probe.folded, foldedKey);
    return compareAsTheyAre(probe.key, key);
}

} // namespace kv5
