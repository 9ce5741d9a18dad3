#pragma once
// Stand-ins for the system's GUID routines: CoCreateGuid makes a new random
// 128-bit identifier, StringFromGUID2 writes one in its 38-character form.
//
// Tests and fuzz targets can replace the source of new identifiers for a
// scope (ScopedGuidSource), to make identifiers predictable or to make their
// creation fail.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv5 {

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    bool operator==(const Guid&) const = default;
};

// The status CoCreateGuid returns: 0 for success, as the system's routine.
inline constexpr std::int32_t GuidOk = 0;
// Its status when no identifier could be made (the system's E_FAIL).
inline constexpr std::int32_t GuidFailed = static_cast<std::int32_t>(0x80004005u);

// Fills `guid` with a new random identifier and returns GuidOk; or, when
// the current source makes none, leaves `guid` unchanged and returns
// GuidFailed.
std::int32_t CoCreateGuid(Guid& guid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": Data1, Data2 and Data3 as 8, 4 and
// 4 hexadecimal digits, then Data4 as 2 and 6 bytes, digits A-F in upper case.
QString StringFromGUID2(const Guid& guid);

// While alive, CoCreateGuid takes its identifiers from `source`; a source
// that returns std::nullopt makes CoCreateGuid fail. Scopes nest: the
// previous source comes back when the scope ends.
class ScopedGuidSource {
public:
    using Source = std::function<std::optional<Guid>()>;
    explicit ScopedGuidSource(Source source);
    ~ScopedGuidSource();
    ScopedGuidSource(const ScopedGuidSource&) = delete;
    ScopedGuidSource& operator=(const ScopedGuidSource&) = delete;

    // A source that never makes an identifier.
    static Source failing();
    // A source of the identifiers 1, 2, 3, ... (in Data1 and the last bytes
    // of Data4), the same in every run.
    static Source counting();

private:
    Source m_previous;
};

} // namespace kv5
