#pragma once
// The order of the collection's keys: one rule for every comparison that the
// key tree makes, so that the tree stays ordered.
//
// A probe key k is compared with a stored key n:
//
//  - k is text and CompareMode is nonzero, n is text: both are lower-cased
//    character by character (a surrogate pair counts as one character) and
//    the lower-cased texts are compared by the codes of their UTF-16 units.
//    Only the probe decides: the rule applies when k is text and CompareMode
//    is nonzero at the moment of the comparison.
//  - otherwise k and n are compared as they are. Texts compare by the codes
//    of their UTF-16 units, so case matters ("B" orders before "a").
//
// Keys of different kinds. Each kind belongs to one group, and the groups
// order by a fixed rank, whatever CompareMode is:
//
//     empty < null < Boolean < number < text < object reference
//
// Within a group:
//  - all empty values are equal, and so are all null values;
//  - Booleans by value: True (-1) before False (0);
//  - numbers by value across their kinds (whole numbers, single, double,
//    currency as its amount, date as its day count), so the double 1.5 equals
//    the currency 1.5; a NaN orders after every other number and equals NaN;
//  - object references by identity: the null object reference first, then in
//    the order of the objects' addresses, equal only to the same object.
//
// A non-text key's text form therefore never takes part in a comparison: a
// text probe and a non-text key differ in group, and the group decides. A
// text form compared with a text probe while numbers compare by value would
// not be one order (10 < "5" as texts, "5" < 9 as texts, 9 < 10 as numbers),
// and a tree built under such a rule loses keys.
//
// Every rule above is a total preorder, so a key tree ordered by it finds
// every key it holds.

#include "base/Variant.h"

#include <QString>
#include <cstdint>

namespace kv5 {

// Lower-cases `text` character by character, keeping its length.
QString FoldCase(const QString& text);
// The same into `folded`, reusing its storage (for loops that fold many keys).
void FoldCaseInto(const QString& text, QString& folded);

// A probe key prepared once per operation: under CompareMode nonzero a text
// probe is lower-cased here, not in every comparison.
struct KeyProbe {
    KeyProbe(const Variant& probeKey, std::int32_t compareMode);
    // For a key whose FoldCase is at hand already (a stored key).
    KeyProbe(const Variant& probeKey, std::int32_t compareMode, const QString& foldedKey);

    const Variant& key;
    bool foldCase;  // the probe is text and CompareMode is nonzero
    QString folded; // the lower-cased probe when foldCase
};

// Negative when the probe orders before the stored key, 0 when they are
// equal, positive otherwise. `foldedKey` is FoldCase of a stored text key
// (kept with the key so that it is lower-cased once, when it is stored).
int CompareKey(const KeyProbe& probe, const Variant& key, const QString& foldedKey);

} // namespace kv5
