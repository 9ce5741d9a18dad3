/*
 * Keeps error records in a vector, with lErrors as a separate count that Add, Remove and Clear
 * change in step with it. Add appends what it is given, and IsError feeds it the current error.
 * The readers all go through fieldOf to recordAt, which turns an optional Index into a record by
 * way of positionOf, as Remove does for a given Index.
 */
#include "collection/CErrorCollection.h"

#include "base/RuntimeError.h"

#include <cmath>
#include <limits>

namespace kv5 {

namespace {

// The position a given numeric Index names; nullopt for a given Index that is
// not a number. Numbers beyond the 32-bit range give -1, which lies outside
// every list.
std::optional<std::int64_t> positionOf(const Variant& index)
{
    if (!index.isNumber())
        return std::nullopt;
    if (index.isWholeNumber())
        return static_cast<std::int64_t>(index.toDouble());
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4, while -0.5 gives 0 and so names
    // the first record.
    const double rounded = std::nearbyint(index.toDouble()); // halves to even
    // Written as a negated range test so that NaN, which fails every comparison, also ends up as
    // -1 and never reaches the cast.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return -1;
    return static_cast<std::int64_t>(rounded);
}

} // namespace

CErrorCollection::~CErrorCollection() { Clear(); }

void CErrorCollection::Add(std::int32_t& lErrNumber, const QString& sSource, const QString& sDescription,
                           const QString& sHelpContext, const QString& sHelpFile)
{
    if (lErrNumber == 0) {
        if (Err().Number == 0)
            return;
        lErrNumber = Err().Number;
    }
    // Tested before the push, so a full list raises with the vector and the count still equal.
    if (lErrors == std::numeric_limits<std::int32_t>::max())
        RaiseError(err::Overflow, QStringLiteral("CErrorCollection"));
    // The values follow the field order of ErrorRecord, not the parameter order: the source comes
    // last.
    m_records.push_back({sDescription, sHelpContext, sHelpFile, lErrNumber, sSource});
    ++lErrors;
}

bool CErrorCollection::IsError()
{
    // A copy: Add must not see the current error change under it.
    const ErrorInfo current = Err();
    if (current.Number == 0)
        return false;
    std::int32_t number = current.Number;
    Add(number, current.Source, current.Description, QString::number(current.HelpContext), current.HelpFile);
    return true;
}

void CErrorCollection::Remove(const OptionalVariant& Index)
{
    if (!Index) {
        if (lErrors > 0) {
            m_records.pop_back();
            --lErrors;
        }
        return;
    }
    const std::optional<std::int64_t> p = positionOf(*Index);
    // Unlike the readers, which raise for a position outside the list, Remove ignores it. With 3
    // records, position 1 copies record 2 into place 1 and then drops the last.
    if (!p || *p < 0 || *p > lErrors - 1)
        return;
    // The records behind move down one place each, in rising order.
    for (std::int64_t q = *p; q < lErrors - 1; ++q)
        m_records[q] = m_records[q + 1];
    m_records.pop_back();
    --lErrors;
}

void CErrorCollection::Clear()
{
    m_records.clear();
    lErrors = 0;
}

const CErrorCollection::ErrorRecord* CErrorCollection::recordAt(const OptionalVariant& Index) const
{
    if (!Index)
        return lErrors > 0 ? &m_records.back() : nullptr;
    const std::optional<std::int64_t> p = positionOf(*Index);
    if (!p)
        return nullptr;
    // Also reached with an empty list, where a given number always raises but an omitted Index
    // gives nullptr.
    if (*p < 0 || *p >= lErrors)
        RaiseError(err::SubscriptOutOfRange, QStringLiteral("CErrorCollection"));
    return &m_records[static_cast<std::size_t>(*p)];
}

std::int32_t CErrorCollection::ErrNumber(const OptionalVariant& Index) const
{
    return fieldOf(Index, &ErrorRecord::ErrNumber);
}

QString CErrorCollection::Description(const OptionalVariant& Index) const
{
    return fieldOf(Index, &ErrorRecord::Description);
}

QString CErrorCollection::HelpContext(const OptionalVariant& Index) const
{
    return fieldOf(Index, &ErrorRecord::HelpContext);
}

QString CErrorCollection::HelpFile(const OptionalVariant& Index) const
{
    return fieldOf(Index, &ErrorRecord::HelpFile);
}

QString CErrorCollection::Source(const OptionalVariant& Index) const { return fieldOf(Index, &ErrorRecord::Source); }

} // namespace kv5
