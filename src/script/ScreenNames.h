#pragma once
// The unit's screens as the scripts and the front ends name them: A1 (the
// clock), B1 (the assignments), B2 (room, day and program), B3 (a slot) and
// B4 (a slot's time), numbered 1 to 5 as the firmware numbers them.

#include <QString>
#include <QStringView>

namespace kv5::script {

inline constexpr int kScreens = 5;

// "A1" .. "B4" for screen numbers 1 .. 5; empty for any other number.
QString ScreenName(int screen);
// The number of the screen called `name` ("B2" -> 3); 0 when none is.
int ScreenNumber(QStringView name);
// "A1, B1, B2, B3 and B4", for the messages that name them all.
QString ScreenNameList();

} // namespace kv5::script
