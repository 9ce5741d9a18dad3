#include "frontend/window/Accessibility.h"

#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/window/KeyButton.h"
#include "frontend/window/frmKv5.h"
#include "script/KeyLabels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

namespace kv5 {

namespace {

// The LCD's grid: a cell is 6 x 9 pixels.
constexpr int kCellWidth = 6;
constexpr int kCellHeight = 9;
constexpr int kKeyCount = 4;

void (*g_updateHandler)(QAccessibleEvent*) = nullptr;

void Send(QAccessibleEvent& event)
{
    if (g_updateHandler)
        g_updateHandler(&event);
    else
        QAccessible::updateAccessibility(&event);
}

QStringList TrimmedRows(const kaLCDDisplay& lcd)
{
    // Graphic mode shows a picture, not the rows.
    if (lcd.Mode() == 1)
        return {};
    QStringList rows;
    for (int r = 1;; ++r) {
        QString row = lcd.RowText(r);
        if (row.isNull())
            break;
        while (row.endsWith(QLatin1Char(' ')))
            row.chop(1);
        rows << row;
    }
    return rows;
}

// The key that `button` is in its emulator window (1..4), with its LCD; 0
// and no LCD for a button outside one.
std::pair<int, const kaLCDDisplay*> KeyOf(const QWidget* button)
{
    if (auto* form = qobject_cast<frmKv5*>(button ? button->window() : nullptr))
        for (int k = 1; k <= kKeyCount; ++k)
            if (&form->cmdT(k) == button)
                return {k, &form->LCD()};
    return {0, nullptr};
}

QString NameOfKey(const KeyButton& button)
{
    const auto [key, lcd] = KeyOf(&button);
    return lcd ? KeyAccessibleName(button.text(), *lcd, key) : button.text();
}

// True when `after` differs from `before` only where one shows ':' and the
// other ' ' (the A1 clock's colon blinking once a second).
bool OnlyColonBlinked(const QString& before, const QString& after)
{
    if (before.size() != after.size() || before == after)
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QChar a = before.at(i), b = after.at(i);
        if (a != b
            && !((a == QLatin1Char(':') && b == QLatin1Char(' ')) || (a == QLatin1Char(' ') && b == QLatin1Char(':'))))
            return false;
    }
    return true;
}

// Watches one LCD and announces what changed: the LCD's text and the names
// of the keys of its window. The display changes many times within one pass
// of the firmware (a new screen is a clear and several writes), so the
// comparison runs once, at the next event pump, and only a real difference is
// announced. It lives as a child of the LCD, made when a screen reader first
// asks for the LCD or a key.
class LcdAnnouncer : public QObject {
public:
    explicit LcdAnnouncer(kaLCDDisplay& lcd) : QObject(&lcd), m_lcd(lcd)
    {
        setObjectName(QLatin1String(kName));
        m_text = LcdAccessibleText(lcd);
        m_keyNames = KeyNames();
        connect(&lcd, &kaLCDDisplay::DisplayChanged, this, &LcdAnnouncer::Schedule);
    }

    static void EnsureFor(kaLCDDisplay* lcd)
    {
        // Found by name: the class has no meta-object of its own for findChild.
        if (lcd && !lcd->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
            new LcdAnnouncer(*lcd);
    }

private:
    static constexpr const char* kName = "kv5AccessibilityAnnouncer";

    void Schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(this, &LcdAnnouncer::Announce, Qt::QueuedConnection);
    }

    void Announce()
    {
        m_pending = false;
        QString text = LcdAccessibleText(m_lcd);
        if (text != m_text) {
            const bool blinkOnly = OnlyColonBlinked(m_text, text);
            const QString before = std::exchange(m_text, std::move(text));
            if (!blinkOnly)
                AnnounceTextChange(before, m_text);
        }
        const auto names = KeyNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] != m_keyNames[i] && m_keys[i]) {
                QAccessibleEvent event(m_keys[i].data(), QAccessible::NameChanged);
                Send(event);
            }
        m_keyNames = names;
    }

    // One update with the changed middle: what the old text had between the
    // common start and end, and what the new one has there.
    void AnnounceTextChange(const QString& before, const QString& after)
    {
        qsizetype start = 0;
        while (start < before.size() && start < after.size() && before[start] == after[start])
            ++start;
        qsizetype end = 0;
        while (end < before.size() - start && end < after.size() - start
               && before[before.size() - 1 - end] == after[after.size() - 1 - end])
            ++end;
        QAccessibleTextUpdateEvent event(&m_lcd, static_cast<int>(start),
                                         before.mid(start, before.size() - start - end),
                                         after.mid(start, after.size() - start - end));
        Send(event);
    }

    std::array<QString, kKeyCount> KeyNames()
    {
        std::array<QString, kKeyCount> names;
        auto* form = qobject_cast<frmKv5*>(m_lcd.window());
        if (!form || &form->LCD() != &m_lcd)
            return names;
        for (int k = 1; k <= kKeyCount; ++k) {
            KeyButton& button = form->cmdT(k);
            m_keys[static_cast<std::size_t>(k - 1)] = &button;
            names[static_cast<std::size_t>(k - 1)] = NameOfKey(button);
        }
        return names;
    }

    kaLCDDisplay& m_lcd;
    QString m_text;
    std::array<QString, kKeyCount> m_keyNames;
    std::array<QPointer<KeyButton>, kKeyCount> m_keys;
    bool m_pending = false;
};

// The LCD as a read-only text: characters, lines and their cells on screen.
class LcdAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LcdAccessible(kaLCDDisplay* lcd) : QAccessibleWidget(lcd, QAccessible::StaticText)
    {
        LcdAnnouncer::EnsureFor(lcd);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return QStringLiteral("LCD");
        case QAccessible::Value: return Text();
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }

    // No selection and no cursor: the display shows text, nothing edits it.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    QString text(int startOffset, int endOffset) const override
    {
        return Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Text().size()); }

    QRect characterRect(int offset) const override
    {
        const QStringList rows = TrimmedRows(Lcd());
        int row = 0;
        int col = offset;
        while (row < rows.size() && col > rows[row].size()) {
            col -= static_cast<int>(rows[row].size()) + 1;
            ++row;
        }
        if (row >= rows.size() || offset < 0)
            return {};
        const QPoint topLeft = Lcd().mapToGlobal(QPoint(col * kCellWidth, row * kCellHeight));
        return QRect(topLeft, QSize(kCellWidth + 1, kCellHeight));
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = Lcd().mapFromGlobal(point);
        if (!Lcd().rect().contains(local))
            return -1;
        const QStringList rows = TrimmedRows(Lcd());
        const int row = local.y() / kCellHeight;
        const int col = local.x() / kCellWidth;
        if (row >= rows.size())
            return -1;
        int offset = 0;
        for (int r = 0; r < row; ++r)
            offset += static_cast<int>(rows[r].size()) + 1;
        return offset + std::min(col, static_cast<int>(rows[row].size()));
    }

    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    const kaLCDDisplay& Lcd() const { return *static_cast<const kaLCDDisplay*>(widget()); }
    QString Text() const { return LcdAccessibleText(Lcd()); }
};

// The second action of a key: held for a second, a long press.
const QString kLongPressAction = QStringLiteral("Dlouhý stisk");

// A key: named by its soft-key labels, pressed briefly by its "press" action
// and for a second by its "Dlouhý stisk" action.
class KeyAccessible : public QAccessibleWidget {
public:
    explicit KeyAccessible(KeyButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        // The interface may be made before the key is in its window; the
        // name changes are announced from the first time a name is read.
        LcdAnnouncer::EnsureFor(const_cast<kaLCDDisplay*>(KeyOf(&Button()).second));
        return NameOfKey(Button());
    }

    QStringList actionNames() const override { return {pressAction(), kLongPressAction}; }

    QString localizedActionName(const QString& actionName) const override
    {
        return actionName == kLongPressAction ? actionName : QAccessibleWidget::localizedActionName(actionName);
    }

    QString localizedActionDescription(const QString& actionName) const override
    {
        if (actionName == kLongPressAction)
            return QStringLiteral("Podrží klávesu jednu sekundu");
        return QAccessibleWidget::localizedActionDescription(actionName);
    }

    void doAction(const QString& actionName) override
    {
        if (!Button().isEnabled())
            return;
        if (actionName == kLongPressAction) {
            emit Button().longPressRequested();
            return;
        }
        if (actionName != pressAction())
            return;
        // Down and up at once: a press shorter than a second.
        KeyButton& button = Button();
        emit button.mouseDown(Qt::LeftButton, Qt::NoModifier, QPoint());
        emit button.mouseUp(Qt::LeftButton, Qt::NoModifier, QPoint());
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    KeyButton& Button() const { return *static_cast<KeyButton*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("kv5::kaLCDDisplay"))
        return new LcdAccessible(static_cast<kaLCDDisplay*>(object));
    if (className == QLatin1String("kv5::KeyButton"))
        return new KeyAccessible(static_cast<KeyButton*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void SetAnnouncementHandler(void (*handler)(QAccessibleEvent* event)) { g_updateHandler = handler; }

QString LcdAccessibleText(const kaLCDDisplay& lcd) { return TrimmedRows(lcd).join(QLatin1Char('\n')); }

QString KeyAccessibleName(const QString& caption, const kaLCDDisplay& lcd, int key)
{
    // The rows as the buffer holds them, up to the labels' rows (also in graphic mode).
    QStringList rows;
    for (int r = 1; r <= script::kShortLabelRow; ++r)
        rows << lcd.RowText(r);
    return script::KeyName(rows, key, caption);
}

} // namespace kv5
