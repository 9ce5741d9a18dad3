#pragma once
// Sets an LCD up as the emulator window's display, the way a layout designer
// gives it its grid: 50 x 8 cells in text mode, then character set 101.
// Shared by the controller's tests, its benchmark and its fuzz target.

#include "Picture.h"
#include "kaLCDDisplay.h"

namespace kv5 {

inline void SetUpKv5Display(kaLCDDisplay& lcd)
{
    lcd.setDesignMode(true);
    lcd.UserControl_InitProperties();
    lcd.setTotalCols(50);
    lcd.setTotalRows(8);
    lcd.setDesignMode(false);
    lcd.setCharset(Picture::FromResource(101));
}

} // namespace kv5
