/*
 * Translates between the screen numbers 1 to 5 and their names through one table, in which screen
 * n stands at index n - 1; the list for messages is joined from the same names.
 */
#include "script/ScreenNames.h"

#include <array>

namespace kv5::script {

namespace {

constexpr std::array<const char*, kScreens> kNames{"A1", "B1", "B2", "B3", "B4"};

} // namespace

QString ScreenName(int screen)
{
    return screen >= 1 && screen <= kScreens ? QString::fromLatin1(kNames[static_cast<std::size_t>(screen - 1)])
                                             : QString();
}

int ScreenNumber(QStringView name)
{
    // The comparison minds case: "B2" gives 3, "b2" gives 0.
    for (int s = 1; s <= kScreens; ++s)
        if (name == QLatin1String(kNames[static_cast<std::size_t>(s - 1)]))
            return s;
    return 0;
}

QString ScreenNameList()
{
    QString out;
    for (int s = 1; s <= kScreens; ++s)
        out += (s == 1 ? QString() : s == kScreens ? QStringLiteral(" and ") : QStringLiteral(", ")) + ScreenName(s);
    return out;
}

} // namespace kv5::script
