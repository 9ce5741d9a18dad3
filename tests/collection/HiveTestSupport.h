#pragma once
// Helpers shared by the collection's tests: readable failure output for
// variants and texts, short variant makers, and the error records as a list.

#include "base/RuntimeError.h"
#include "base/Variant.h"
#include "collection/CErrorCollection.h"
#include "collection/CHive.h"
#include "collection/internal/CHiveAudit.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv5 {

inline void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "Variant(kind " << int(v.kind()) << ", \"" << v.toString().toStdString() << "\")";
}

namespace test {

inline Variant T(const char* text) { return Variant::fromText(QString::fromUtf8(text)); }
inline Variant I(std::int16_t position) { return Variant::fromInteger(position); }
inline Variant D(double value) { return Variant::fromDouble(value); }

// The number of a failure as the collection reports it, from its code.
constexpr std::int32_t HiveErrorNumber(std::int32_t code) { return code - 2147216504; }

// One error record as (code, source), for comparing lists of records.
using Report = std::pair<std::int32_t, std::string>;

inline Report R(std::int32_t code, const char* source) { return {code, source}; }

// The records of a collection's Errors, oldest first; empty when Errors
// holds no collection.
inline std::vector<Report> Reports(const CHive& hive)
{
    std::vector<Report> reports;
    if (const auto& errors = hive.Errors()) {
        for (std::int32_t i = 0; i < errors->Count(); ++i) {
            reports.emplace_back(errors->ErrNumber(Variant::fromLong(i)) + 2147216504,
                                 errors->Source(Variant::fromLong(i)).toStdString());
        }
    }
    return reports;
}

// The items at positions 1..Count, as texts.
inline std::vector<QString> ItemTexts(CHive& hive)
{
    std::vector<QString> items;
    for (std::int32_t p = 1; p <= hive.Count(); ++p)
        items.push_back(hive.Item(Variant::fromLong(p)).toString());
    return items;
}

inline std::vector<QString> Texts(std::initializer_list<const char*> texts)
{
    std::vector<QString> out;
    for (const char* t : texts)
        out.push_back(QString::fromUtf8(t));
    return out;
}

// Every rule of the collection holds.
inline ::testing::AssertionResult HiveIsSound(const CHive& hive)
{
    const std::string failure = CHiveAudit(hive).check();
    if (failure.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure;
}

} // namespace test
} // namespace kv5
