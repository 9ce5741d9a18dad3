// libFuzzer target for CHive: the input is a program of collection
// operations (adds with and without keys and placement, removes by position
// and key, item and key assignment, reads, walks, Clear, Init, flag changes).
// After every operation it checks every rule of the collection (red-black
// rules, key order, Positions, Count, the pool) and that the items sit at the
// positions a plain list of them predicts; a violation aborts.
#include "base/RuntimeError.h"
#include "collection/CHive.h"
#include "collection/GuidKey.h"
#include "collection/internal/CHiveAudit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace kv5;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    std::uint8_t byte() { return done() ? 0 : m_data[m_pos++]; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "CHive rule broken: %s %s\n", what, detail.c_str());
    std::abort();
}

class Driver {
public:
    Driver() : m_guids(ScopedGuidSource::counting())
    {
        for (auto& object : m_objects)
            object = std::make_shared<ObjectBase>();
    }

    void run(Input& in)
    {
        while (!in.done()) {
            try {
                step(in);
            } catch (const RuntimeError& e) {
                // Only the collection's own failures may be raised, and only
                // when it was asked to raise them.
                const std::int64_t code = std::int64_t{e.number()} + 2147216504;
                if (!m_hive.RaiseError() || (code != 1 && code != 2 && code != 4 && code != 8 && code != 4096))
                    fail("unexpected error", e.what());
            }
            check();
        }
        ClearError();
    }

private:
    Variant key(Input& in)
    {
        const std::uint8_t b = in.byte();
        switch (b % 16) {
        case 0: return Variant();
        case 1: return Variant::null();
        case 2: return Variant::fromBoolean(b & 16);
        case 3: return Variant::fromCurrency((b >> 4) * 5000);
        case 4: return Variant::fromSingle(static_cast<float>(b >> 4) * 0.5f);
        case 5: return Variant::fromDouble(b & 16 ? std::nan("") : (b >> 5) * 0.5);
        case 6: return Variant::fromObject(m_objects[(b >> 4) % 3]);
        case 7: return Variant::nothing();
        case 8: return Variant::fromDate((b >> 4) * 0.5);
        case 9: return Variant::fromInteger(b >> 4); // refused by Add, taken by Key assign
        case 10: return Variant::fromText(QString());
        default: break;
        }
        // Texts from a small alphabet: ASCII in both cases, a Czech letter in
        // both cases, and a letter outside the BMP (a surrogate pair) in both.
        static const char16_t* const pieces[] = {u"a",      u"A",      u"b",          u"B",
                                                 u"\u010D", u"\u010C", u"\U00010428", u"\U00010400"};
        QString s;
        for (int n = 1 + (b >> 6); n > 0; --n)
            s += QString::fromUtf16(pieces[in.byte() % 8]);
        return Variant::fromText(s);
    }

    Variant lookup(Input& in)
    {
        const std::uint8_t b = in.byte();
        if (b & 1)
            return Variant::fromLong(static_cast<std::int32_t>(b >> 1) % (count() + 2));
        return key(in);
    }

    std::int32_t count() const { return static_cast<std::int32_t>(m_items.size()); }

    std::int32_t itemAt(std::int32_t p) const { return CHiveAudit(m_hive).itemAt(p).longValue(); }
    std::int32_t positionOf(std::int32_t item) const
    {
        return CHiveAudit(m_hive).positionOfItem(Variant::fromLong(item));
    }

    void step(Input& in)
    {
        const std::uint8_t op = in.byte();
        switch (op % 12) {
        case 0:
        case 1: { // Add, with or without a key and placement
            const std::int32_t item = ++m_nextItem;
            OptionalVariant k, before, after;
            if (op & 16)
                k = key(in);
            if (op & 32)
                before = lookup(in);
            if (op & 64)
                after = lookup(in);
            const std::int32_t was = m_hive.Count();
            m_hive.Add(Variant::fromLong(item), k, before, after);
            if (m_hive.Count() == was + 1) {
                const std::int32_t p = positionOf(item);
                if (p == 0 || (!before && !after && p != was + 1))
                    fail("Add placed the item wrongly");
                m_items.insert(m_items.begin() + (p - 1), item);
            }
            break;
        }
        case 2:
        case 3: { // Remove
            const std::int32_t p = m_hive.Remove(lookup(in));
            if (p < 0 || p > count())
                fail("Remove gave a position outside the list");
            if (p > 0)
                m_items.erase(m_items.begin() + (p - 1));
            break;
        }
        case 4: { // Item, read
            const Variant got = m_hive.Item(lookup(in));
            if (!got.isNothing()
                && (got.kind() != VarKind::Long
                    || std::find(m_items.begin(), m_items.end(), got.longValue()) == m_items.end()))
                fail("Item gave something never stored");
            break;
        }
        case 5: { // Item, assign
            const std::int32_t item = ++m_nextItem;
            m_hive.setItem(lookup(in), Variant::fromLong(item));
            if (const std::int32_t p = positionOf(item))
                m_items[static_cast<std::size_t>(p - 1)] = item;
            break;
        }
        case 6: { // Key, read and assign
            const std::int32_t index = static_cast<std::int32_t>(in.byte()) % (count() + 2);
            if (op & 16)
                m_hive.setKey(index, key(in));
            else
                m_hive.Key(index);
            break;
        }
        case 7: m_hive.Exist(lookup(in)); break;
        case 8: walk(in); break;
        case 9:
            m_hive.setAllowDuplicate(op & 16);
            m_hive.setRaiseError(op & 32);
            break;
        case 10:
            if (m_hive.Count() == 0) // a new mode must not meet keys ordered by the old
                m_hive.setCompareMode(static_cast<std::int32_t>(op >> 4) - 8);
            break;
        case 11:
            if (op & 16)
                m_hive.Clear();
            else
                m_hive.Init(1 + (op >> 5), op & 128 ? 2.0f : 1.5f);
            m_items.clear();
            break;
        }
    }

    // A walk of some steps: each gives an item in key order, or the end.
    void walk(Input& in)
    {
        const int steps = in.byte() % (count() + 2);
        Variant k;
        Variant previous;
        bool havePrevious = false;
        for (int i = 0; i <= steps; ++i) {
            const Variant item = i == 0 ? m_hive.FindFirst(k) : m_hive.FindNext(k);
            if (item.isEmpty()) { // the end
                if (i != count() || !k.isEmpty())
                    fail("the walk ended at the wrong place");
                return;
            }
            if (item.kind() != VarKind::Long)
                fail("the walk gave something never stored");
            if (havePrevious
                && CompareKey(KeyProbe(k, m_hive.CompareMode()), previous,
                              FoldCase(previous.isText() ? previous.text() : QString()))
                       < 0)
                fail("the walk went back in key order");
            previous = k;
            havePrevious = true;
        }
    }

    void check() const
    {
        const CHiveAudit inspect(m_hive);
        if (const std::string failure = inspect.check(); !failure.empty())
            fail("invariant", failure);
        if (m_hive.Count() != count())
            fail("Count differs from the list");
        for (std::int32_t p = 1; p <= count(); ++p)
            if (itemAt(p) != m_items[static_cast<std::size_t>(p - 1)])
                fail("an item is not at its position");
    }

    ScopedGuidSource m_guids;
    ObjectRef m_objects[3];
    CHive m_hive;
    std::vector<std::int32_t> m_items; // item numbers in position order
    std::int32_t m_nextItem = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Driver driver;
    driver.run(in);
    return 0;
}
