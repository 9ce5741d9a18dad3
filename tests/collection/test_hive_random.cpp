// A randomized differential test of CHive against a plain model: a vector of
// (key, item) in position order. From a fixed seed it runs a long sequence of
// adds with and without keys and placement, removes by position and key, item
// and key assignment, reads, walks, Clear and Init, with failures recorded or
// raised, and after every operation compares results, error records,
// positions and Count with the model, and checks every rule of the
// collection (red-black rules, key order, Positions, the pool).
#include "HiveTestSupport.h"
#include "collection/GuidKey.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <unordered_map>

namespace kv5 {
namespace {

using test::Report;

// ---------------------------------------------------------------------------
// The model's own key order, written apart from the collection's: groups of
// kinds by rank, numbers by value, texts by their UTF-16 units, lower-cased
// first under a nonzero CompareMode, objects by identity.

int groupOf(const Variant& v)
{
    switch (v.kind()) {
    case VarKind::Empty: return 0;
    case VarKind::Null: return 1;
    case VarKind::Boolean: return 2;
    case VarKind::Text: return 4;
    case VarKind::Object: return 5;
    default: return 3;
    }
}

long double numberOf(const Variant& v)
{
    return v.kind() == VarKind::Currency ? static_cast<long double>(v.currencyValue()) / 10000.0L
                                         : static_cast<long double>(v.toDouble());
}

// A key with its lower-cased units, made once.
struct ModelKey {
    explicit ModelKey(Variant v) : key(std::move(v))
    {
        if (key.isText())
            for (QChar c : key.text())
                folded.push_back(c.toLower().unicode());
    }
    Variant key;
    std::u16string folded;
};

std::u16string_view unitsOf(const ModelKey& k, bool lower)
{
    if (lower)
        return k.folded;
    return {reinterpret_cast<const char16_t*>(k.key.text().utf16()), static_cast<std::size_t>(k.key.text().size())};
}

template <typename T>
int sign(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

int modelCompare(const ModelKey& ka, const ModelKey& kb, std::int32_t mode)
{
    const Variant& a = ka.key;
    const Variant& b = kb.key;
    if (groupOf(a) != groupOf(b))
        return sign(groupOf(a), groupOf(b));
    switch (groupOf(a)) {
    case 2: return sign(a.booleanValue() != 0 ? -1 : 0, b.booleanValue() != 0 ? -1 : 0);
    case 3: {
        const long double x = numberOf(a), y = numberOf(b);
        if (std::isnan(x) || std::isnan(y))
            return int(std::isnan(x)) - int(std::isnan(y));
        return sign(x, y);
    }
    case 4: return sign(unitsOf(ka, mode != 0), unitsOf(kb, mode != 0));
    case 5: return sign(a.object().get(), b.object().get());
    default: return 0;
    }
}

// Same kind and value, a NaN being the same as a NaN.
bool same(const Variant& a, const Variant& b)
{
    if (a.kind() != b.kind())
        return false;
    if (a.isText())
        return a.text() == b.text();
    return a == b
           || ((a.kind() == VarKind::Double || a.kind() == VarKind::Single) && std::isnan(a.toDouble())
               && std::isnan(b.toDouble()));
}

// ---------------------------------------------------------------------------

struct Entry {
    ModelKey key;
    std::int32_t item;
    std::uint64_t stamp; // when the key was given: equal keys walk in this order
};

class Differential {
public:
    explicit Differential(std::uint64_t seed)
        : m_rng(seed), m_guids([this] {
              ++m_guidCount;
              return std::optional<QUuid>(guidNumber(m_guidCount));
          })
    {
        for (int i = 0; i < 3; ++i)
            m_objects.push_back(std::make_shared<ObjectBase>());
        // Object keys order by address; in address order, the run does not
        // depend on where the allocator put them.
        std::sort(m_objects.begin(), m_objects.end());
    }

    void run(int operations)
    {
        for (m_step = 0; m_step < operations; ++m_step) {
            steer();
            operate();
            verify();
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
                return;
        }
    }

    // How many operations of each outcome ran, to show that the mix is wide.
    int succeeded = 0;
    int reported = 0;
    int raised = 0;
    int maxCount = 0;
    int growths = 0; // of the node table

private:
    static QUuid guidNumber(std::uint64_t n)
    {
        QUuid guid;
        guid.data1 = 0xC0FFEE00u;
        for (int i = 0; i < 8; ++i)
            guid.data4[7 - i] = static_cast<std::uint8_t>(n >> (8 * i));
        return guid;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    std::int32_t count() const { return static_cast<std::int32_t>(m_model.size()); }

    // Every few thousand operations a new target size and new flags, so that
    // the collection fills, empties and grows past its table bounds.
    void steer()
    {
        if (m_step == m_phaseEnd) {
            // Mostly small, which keeps the checks cheap; now and then a short
            // phase past the growths at 100, 150 and 225 slots.
            m_big = pick(10) < 1;
            m_target = m_big ? 160 + pick(100) : 2 + pick(34);
            m_phaseEnd = m_step + (m_big ? 1000 : 2500);
            m_hive.setAllowDuplicate(chance(0.3));
            m_hive.setRaiseError(chance(0.25));
        }
    }

    Variant randomText()
    {
        static const char16_t alphabet[] = u"aAbBcCdD\u010D\u010C";
        QString s;
        for (int n = 1 + pick(3); n > 0; --n)
            s += QChar(alphabet[pick(10)]);
        return Variant::fromText(s);
    }

    // A key of any kind; mostly texts and numbers, which collide often.
    Variant randomKey()
    {
        switch (pick(40)) {
        case 0: return Variant();
        case 1: return Variant::null();
        case 2: return Variant::fromBoolean(chance(0.5));
        case 3: return Variant::fromCurrency(5000 * (pick(9) - 4));
        case 4: return Variant::fromDate(pick(4) * 0.5);
        case 5: return Variant::fromSingle(0.5f * static_cast<float>(pick(9) - 4));
        case 6: return Variant::fromDouble(std::nan(""));
        case 7: return Variant::fromObject(m_objects[pick(3)]);
        case 8: return Variant::nothing();
        default: break;
        }
        if (chance(0.35))
            return Variant::fromDouble(0.5 * (pick(41) - 20));
        return randomText();
    }

    // A position (sometimes just outside 1..Count) or a key.
    Variant randomLookup()
    {
        if (chance(0.5)) {
            const std::int32_t p = pick(count() + 2);
            switch (pick(3)) {
            case 0: return Variant::fromByte(static_cast<std::uint8_t>(std::min(p, 255)));
            case 1: return Variant::fromInteger(static_cast<std::int16_t>(p));
            default: return Variant::fromLong(p);
            }
        }
        if (!m_model.empty() && chance(0.6)) {
            const Variant& stored = m_model[pick(count())].key.key;
            if (!stored.isWholeNumber()) // a whole number would name a position
                return stored;
        }
        return randomKey();
    }

    // Positions (1-based) whose key equals `key`.
    std::vector<std::int32_t> matches(const Variant& key) const
    {
        const ModelKey probe(key);
        std::vector<std::int32_t> found;
        for (std::int32_t p = 1; p <= count(); ++p)
            if (modelCompare(probe, m_model[p - 1].key, m_hive.CompareMode()) == 0)
                found.push_back(p);
        return found;
    }

    // What GetIndex reports for v; empty when v names an item.
    std::vector<Report> lookupReports(const Variant& v) const
    {
        if (v.isWholeNumber()) {
            const double p = v.toDouble();
            if (p < 1 || p > count())
                return {test::R(1, "GetIndex")};
            return {};
        }
        if (matches(v).empty())
            return {test::R(2, "FindNode")};
        return {};
    }

    std::int32_t hivePositionOf(std::int32_t item) const
    {
        return CHiveAudit(m_hive).positionOfItem(Variant::fromLong(item));
    }

    void setUpStorage()
    {
        if (!m_storage) {
            m_storage = true;
            m_records = 0; // a new CErrorCollection
        }
    }

    // Runs `op` on the hive and checks the reports it should make: recorded
    // in Errors, or the first of them raised. Gives true when the operation
    // ran to its end (it reported nothing, or its reports were recorded).
    template <typename Op>
    bool expect(const std::vector<Report>& reports, Op op)
    {
        const bool raising = m_hive.RaiseError() && !reports.empty();
        bool ended = true;
        try {
            op();
            EXPECT_FALSE(raising) << "step " << m_step << ": no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(raising) << "step " << m_step << ": unexpected " << e.what();
            if (raising) {
                EXPECT_EQ(e.number(), test::HiveErrorNumber(reports.front().first)) << "step " << m_step;
                EXPECT_EQ(e.info().Source.toStdString(), "CHive." + reports.front().second);
            }
            ended = false;
        }
        // Only the newest records are compared: the list can grow long.
        const std::vector<Report> added = ended ? reports : std::vector<Report>{};
        const auto& errors = m_hive.Errors();
        const std::size_t n = errors ? static_cast<std::size_t>(errors->Count()) : 0;
        EXPECT_EQ(n, m_records + added.size()) << "step " << m_step;
        for (std::size_t k = 0; k < added.size() && n >= added.size(); ++k) {
            const Variant at = Variant::fromLong(static_cast<std::int32_t>(n - added.size() + k));
            EXPECT_EQ(Report(errors->ErrNumber(at) - test::HiveErrorNumber(0), errors->Source(at).toStdString()),
                      added[k])
                << "step " << m_step;
        }
        m_records = n;
        ++(!ended ? raised : reports.empty() ? succeeded : reported);
        return ended;
    }

    void operate()
    {
        const bool shrink = count() > m_target;
        // Small phases start afresh often, with small tables that grow soon.
        if (pick(m_big ? 3000 : 300) == 0)
            return clearOrInit();
        const int roll = pick(100);
        if (roll < (shrink ? 15 : 35))
            return add(true);
        if (roll < (shrink ? 20 : m_big ? 60 : 45)) // GUID keys: a big phase fills fast
            return add(false);
        if (roll < 65)
            return remove();
        if (roll < 73)
            return readItem();
        if (roll < 79)
            return assignItem();
        if (roll < 84)
            return readKey();
        if (roll < 91)
            return assignKey();
        if (roll < 95)
            return exist();
        return walk();
    }

    void add(bool withKey)
    {
        const std::int32_t item = ++m_nextItem;
        OptionalVariant key, before, after;
        if (withKey) {
            key = chance(0.03)   ? Variant::fromInteger(static_cast<std::int16_t>(pick(5)))
                  : chance(0.03) ? Variant::fromText(QString())
                                 : randomKey();
        }
        if (chance(0.3)) {
            (chance(0.5) ? before : after) = randomLookup();
            if (chance(0.2))
                (before ? after : before) = randomLookup();
        }
        std::vector<Report> reports;
        Variant newKey;
        bool changes = false;
        if (key && key->isWholeNumber()) {
            reports = {test::R(4, "Add")};
        } else if (key && key->isText() && key->text().isEmpty()) {
            reports = {test::R(4096, "Add")};
        } else {
            newKey = key ? *key : Variant::fromText(GuidText(guidNumber(m_guidCount + 1)));
            setUpStorage();
            if (!m_hive.AllowDuplicate() && !matches(newKey).empty()) {
                reports = {test::R(8, "Add")};
            } else if (before || after) {
                reports = lookupReports(before ? *before : *after);
                if (!reports.empty())
                    reports.push_back(test::R(2, "Add"));
            }
            changes = reports.empty();
        }
        const std::vector<std::int32_t> named =
            changes && (before || after) ? matchesOrPosition(before ? *before : *after) : std::vector<std::int32_t>{};
        expect(reports, [&] { m_hive.Add(Variant::fromLong(item), key, before, after); });
        if (!changes)
            return;
        const std::int32_t p = hivePositionOf(item);
        ASSERT_GT(p, 0) << "step " << m_step << ": added item not found";
        if (before || after) {
            const std::int32_t at = before ? p : p - 1;
            EXPECT_NE(std::find(named.begin(), named.end(), at), named.end())
                << "step " << m_step << ": placed at " << p;
        } else {
            EXPECT_EQ(p, count() + 1);
        }
        m_model.insert(m_model.begin() + (p - 1), Entry{ModelKey(newKey), item, ++m_stamp});
    }

    // The positions that a lookup argument may name.
    std::vector<std::int32_t> matchesOrPosition(const Variant& v) const
    {
        if (v.isWholeNumber())
            return {static_cast<std::int32_t>(v.toDouble())};
        return matches(v);
    }

    void remove()
    {
        const Variant v = randomLookup();
        std::vector<Report> reports = lookupReports(v);
        if (!reports.empty())
            reports.push_back(test::R(1, "Remove"));
        const std::vector<std::int32_t> named = reports.empty() ? matchesOrPosition(v) : std::vector<std::int32_t>{};
        std::int32_t p = -1;
        if (!expect(reports, [&] { p = m_hive.Remove(v); }))
            return;
        if (!reports.empty()) {
            EXPECT_EQ(p, 0);
            return;
        }
        ASSERT_NE(std::find(named.begin(), named.end(), p), named.end())
            << "step " << m_step << ": removed position " << p;
        m_model.erase(m_model.begin() + (p - 1));
    }

    void readItem()
    {
        const Variant v = randomLookup();
        std::vector<Report> reports = lookupReports(v);
        if (!reports.empty())
            reports.push_back(test::R(2, "Item"));
        Variant got;
        if (!expect(reports, [&] { got = m_hive.Item(v); }))
            return;
        if (!reports.empty()) {
            EXPECT_TRUE(got.isNothing()) << "step " << m_step;
            return;
        }
        ASSERT_EQ(got.kind(), VarKind::Long) << "step " << m_step;
        bool allowed = false;
        for (std::int32_t p : matchesOrPosition(v))
            allowed = allowed || m_model[p - 1].item == got.longValue();
        EXPECT_TRUE(allowed) << "step " << m_step << ": item " << got.longValue();
    }

    void assignItem()
    {
        const Variant v = randomLookup();
        const std::int32_t item = ++m_nextItem;
        const std::vector<Report> reports = lookupReports(v);
        const std::vector<std::int32_t> named = reports.empty() ? matchesOrPosition(v) : std::vector<std::int32_t>{};
        if (!expect(reports, [&] { m_hive.setItem(v, Variant::fromLong(item)); }) || !reports.empty())
            return;
        const std::int32_t p = hivePositionOf(item);
        ASSERT_NE(std::find(named.begin(), named.end(), p), named.end()) << "step " << m_step;
        m_model[p - 1].item = item;
    }

    void readKey()
    {
        const std::int32_t index = pick(count() + 2);
        std::vector<Report> reports;
        if (index < 1 || index > count())
            reports = {test::R(1, "Key[Read]")};
        Variant got;
        if (!expect(reports, [&] { got = m_hive.Key(index); }))
            return;
        if (reports.empty())
            EXPECT_TRUE(same(got, m_model[index - 1].key.key)) << "step " << m_step;
        else
            EXPECT_TRUE(got.isEmpty()) << "step " << m_step;
    }

    void assignKey()
    {
        const std::int32_t index = pick(count() + 2);
        const Variant key = chance(0.05) ? Variant::fromLong(pick(9)) : randomKey();
        std::vector<Report> reports;
        if (index < 1 || index > count())
            reports = {test::R(1, "Key[Assign]")};
        else if (!m_hive.AllowDuplicate() && !matches(key).empty())
            reports = {test::R(8, "Key[Assign]")};
        if (!expect(reports, [&] { m_hive.setKey(index, key); }) || !reports.empty())
            return;
        m_model[index - 1].key = ModelKey(key);
        m_model[index - 1].stamp = ++m_stamp;
    }

    void exist()
    {
        const Variant v = randomLookup();
        const std::vector<Report> reports = lookupReports(v);
        bool got = false;
        if (expect(reports, [&] { got = m_hive.Exist(v); })) {
            EXPECT_EQ(got, reports.empty()) << "step " << m_step;
        }
    }

    // The model's walk: key order, equal keys by when they were given.
    std::vector<std::int32_t> modelWalk() const
    {
        std::vector<std::size_t> order(m_model.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const std::int32_t mode = m_hive.CompareMode();
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const int c = modelCompare(m_model[a].key, m_model[b].key, mode);
            return c != 0 ? c < 0 : m_model[a].stamp < m_model[b].stamp;
        });
        std::vector<std::int32_t> items;
        for (std::size_t i : order)
            items.push_back(m_model[i].item);
        return items;
    }

    // A full walk, or a walk stopped partway and then restarted in full; each
    // full walk runs past its end.
    void walk()
    {
        const std::vector<std::int32_t> expected = modelWalk();
        std::unordered_map<std::int32_t, std::int32_t> positionOf;
        for (std::int32_t p = 1; p <= count(); ++p)
            positionOf[m_model[p - 1].item] = p;
        if (!expected.empty() && chance(0.3)) {
            const int partial = 1 + pick(count());
            Variant key;
            for (int i = 0; i < partial; ++i) {
                const Variant item = i == 0 ? m_hive.FindFirst(key) : m_hive.FindNext(key);
                ASSERT_EQ(item.kind(), VarKind::Long) << "step " << m_step;
                ASSERT_EQ(item.longValue(), expected[i]) << "step " << m_step;
            }
        }
        std::vector<std::int32_t> walked;
        Variant key = Variant::null();
        const auto step = [&](std::size_t i) { return i == 0 ? m_hive.FindFirst(key) : m_hive.FindNext(key); };
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Variant item = step(i);
            ASSERT_EQ(item.kind(), VarKind::Long) << "step " << m_step;
            const auto found = positionOf.find(item.longValue());
            ASSERT_NE(found, positionOf.end()) << "step " << m_step;
            EXPECT_TRUE(same(key, m_model[found->second - 1].key.key)) << "step " << m_step;
            walked.push_back(item.longValue());
        }
        EXPECT_EQ(walked, expected) << "step " << m_step;
        // One step past the end: reported, and key and item are empty.
        Variant item = Variant::null();
        if (expect({test::R(2, "GetNextNode")}, [&] { item = step(expected.size()); })) {
            EXPECT_TRUE(item.isEmpty() && key.isEmpty()) << "step " << m_step;
        }
    }

    void clearOrInit()
    {
        m_model.clear();
        if (chance(0.15)) { // the next Add sets up 100 slots
            const bool hadStorage = m_storage;
            EXPECT_EQ(m_hive.Clear(), 0);
            if (hadStorage) {
                EXPECT_EQ(m_hive.Errors(), nullptr) << "step " << m_step;
                m_storage = false;
                m_records = 0;
            }
        } else {
            const float factors[] = {1.5f, 2.0f, 1.7f}; // each enlarges every table
            m_hive.Init(1 + pick(6), factors[pick(3)]);
            m_storage = true;
            m_records = 0;
        }
        // Empty now, so a new CompareMode cannot leave keys ordered by the old one.
        if (chance(0.5))
            m_hive.setCompareMode(pick(3) - 1);
    }

    void verify()
    {
        ASSERT_EQ(m_hive.Count(), count()) << "step " << m_step;
        maxCount = std::max(maxCount, count());
        const CHiveAudit inspect(m_hive);
        growths += inspect.nodesUpperBound() > m_upperBound && m_upperBound > 0;
        m_upperBound = inspect.nodesUpperBound();
        ASSERT_EQ(inspect.hasStorage(), m_storage) << "step " << m_step;
        const std::string failure = inspect.check();
        ASSERT_TRUE(failure.empty()) << "step " << m_step << ": " << failure;
        for (std::int32_t p = 1; p <= count(); ++p) {
            const HiveNode& node = inspect.node(inspect.position(p));
            ASSERT_EQ(node.Item.longValue(), m_model[p - 1].item) << "step " << m_step << " position " << p;
            ASSERT_TRUE(same(node.Key, m_model[p - 1].key.key)) << "step " << m_step << " position " << p;
        }
    }

    std::mt19937_64 m_rng;
    std::uint64_t m_guidCount = 0;
    ScopedGuidSource m_guids;
    std::vector<ObjectRef> m_objects;
    CHive m_hive;
    std::vector<Entry> m_model;
    bool m_storage = false;
    std::size_t m_records = 0; // records expected in Errors
    std::int32_t m_nextItem = 0;
    std::uint64_t m_stamp = 0;
    int m_step = 0;
    int m_target = 0;
    int m_phaseEnd = 0;
    bool m_big = false;
    std::int32_t m_upperBound = 0;
};

TEST(HiveDifferential, TwoHundredThousandRandomOperationsMatchTheModel)
{
    Differential run(20240917);
    run.run(200000);
    ClearError();
    // The mix reached every outcome and sizes past two table growths.
    EXPECT_GT(run.succeeded, 50000);
    EXPECT_GT(run.reported, 10000);
    EXPECT_GT(run.raised, 5000);
    EXPECT_GT(run.maxCount, 230);
    EXPECT_GT(run.growths, 1000);
    std::printf("%d succeeded, %d recorded failures, %d raised, largest Count %d, %d growths\n", run.succeeded,
                run.reported, run.raised, run.maxCount, run.growths);
}

} // namespace
} // namespace kv5
