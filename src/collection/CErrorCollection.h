#pragma once
// CErrorCollection: an ordered list of error records, oldest first.
//
// Each record is a copy of the five values that describe an error. A
// collection that chose not to raise its failures appends them here, so that
// its caller can look at them afterwards. The class raises no error of its
// own making and never changes the current error.
//
// Positions (`Index`) count from 0. Left out, a reader gives the newest
// record and Remove drops it. A given Index must be a number (a whole number,
// a floating-point number or currency; texts, Booleans, dates and the other
// kinds are not numbers here): otherwise a reader gives its empty value and
// Remove does nothing. A number that is not whole is rounded to the nearest
// position, halves to the even neighbour, as a whole-number conversion does.

#include "base/Variant.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace kv5 {

class CErrorCollection : public ObjectBase {
public:
    ~CErrorCollection() override;

    // Appends a record. With lErrNumber 0 the current error's number is used
    // and written back into lErrNumber; when that is 0 too, nothing is stored.
    // The order of the texts is source, description, help context, help file.
    void Add(std::int32_t& lErrNumber, const QString& sSource, const QString& sDescription, const QString& sHelpContext,
             const QString& sHelpFile);
    // When there is a current error: records it (help context as decimal
    // digits) and gives true, leaving the current error as it was.
    bool IsError();
    void Remove(const OptionalVariant& Index = std::nullopt);
    void Clear();
    std::int32_t Count() const { return lErrors; }

    // A position outside the stored records raises an index-out-of-range error.
    std::int32_t ErrNumber(const OptionalVariant& Index = std::nullopt) const;
    QString Description(const OptionalVariant& Index = std::nullopt) const;
    QString HelpContext(const OptionalVariant& Index = std::nullopt) const;
    QString HelpFile(const OptionalVariant& Index = std::nullopt) const;
    QString Source(const OptionalVariant& Index = std::nullopt) const;

private:
    // One record, its fields in their stored order.
    struct ErrorRecord {
        QString Description;
        QString HelpContext;
        QString HelpFile;
        std::int32_t ErrNumber = 0;
        QString Source;
    };

    // The record that a reader's Index names, or nullptr when the Index is
    // given but not a number, or is left out while there are no records.
    const ErrorRecord* recordAt(const OptionalVariant& Index) const;
    // One field of that record, or the field's empty value (0, empty text).
    template <typename T>
    T fieldOf(const OptionalVariant& Index, T ErrorRecord::*field) const
    {
        const ErrorRecord* record = recordAt(Index);
        return record ? record->*field : T();
    }

    // The number of stored records, read through Count().
    std::int32_t lErrors = 0;
    std::vector<ErrorRecord> m_records;
};

} // namespace kv5
