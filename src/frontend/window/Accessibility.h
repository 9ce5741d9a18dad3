#pragma once
// What a screen reader finds in the emulator window, beside Qt's own
// interfaces for frames, buttons and the text box:
// - the LCD: a read-only text object named "LCD" whose text is its 8 rows
//   (trailing spaces trimmed, rows joined with '\n'). A change of the screen
//   is announced as a text update at the next event pump; the A1 clock's
//   blinking colon alone is not announced.
// - each key "Tl. k": a button whose name carries the soft-key labels above
//   it ("Tl. 1: INFORMACE"; the long-press label of row 7 follows as
//   "dlouhý stisk: ..."), announced as a name change when they change, and
//   whose "press" action makes a short press and whose "Dlouhý stisk"
//   action holds it down for a second, a long press.

#include <QString>

class QAccessibleEvent;

namespace kv5 {

class KeyButton;
class kaLCDDisplay;

// Installs the interfaces' factory (once; later calls do nothing).
void InstallAccessibility();

// Where the announcements above go: by default QAccessible::updateAccessibility,
// which hands them to the platform only while a screen reader is active (never
// on the offscreen platform). Tests record them here instead; nullptr puts the
// default back.
void SetAnnouncementHandler(void (*handler)(QAccessibleEvent* event));

// The LCD's accessible text: its rows, trailing spaces trimmed, joined with '\n'.
QString LcdAccessibleText(const kaLCDDisplay& lcd);
// A key's accessible name from the LCD's soft-key rows; `key` is 1..4.
QString KeyAccessibleName(const QString& caption, const kaLCDDisplay& lcd, int key);

} // namespace kv5
