#pragma once
// New keys of the collection: the text of a new random identifier (QUuid),
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with the digits A-F in upper case.
//
// Tests and fuzz targets can replace the source of new identifiers for a
// scope (ScopedGuidSource), to make identifiers predictable or to make their
// creation fail.

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace kv5 {

// The text form of a new identifier; the empty text when the current source
// makes none.
QString NewGuidText();

// The identifier's text form, as above.
QString GuidText(const QUuid& guid);

// While alive, NewGuidText takes its identifiers from `source`; a source that
// returns std::nullopt makes none. Scopes nest: the previous source comes
// back when the scope ends.
class ScopedGuidSource {
public:
    using Source = std::function<std::optional<QUuid>()>;

    explicit ScopedGuidSource(Source source);
    ~ScopedGuidSource();
    ScopedGuidSource(const ScopedGuidSource&) = delete;
    ScopedGuidSource& operator=(const ScopedGuidSource&) = delete;

    // A source that never makes an identifier.
    static Source failing();
    // A source of the identifiers 1, 2, 3, ... (in data1 and the last bytes
    // of data4), the same in every run.
    static Source counting();

private:
    Source m_previous;
};

} // namespace kv5
