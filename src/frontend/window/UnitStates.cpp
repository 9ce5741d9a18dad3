/*
 * Saves, loads and rewinds the whole unit from menu entries. After start(), an input listener and
 * a one-second timer feed the history with inputs and states, both timed by the host's monotonic
 * clock. The ask… methods run the dialogs and pass the choice to saveTo, loadFrom or rewindTo,
 * whose returned text is shown unless it is empty. Loading, rewinding and undoing each restart the
 * history from the state the unit then has, and one earlier state is kept for undoing a rewind.
 */
#include "frontend/window/UnitStates.h"

#include "firmware/Kv5Unit.h"
#include "host/EventHost.h"
#include "state/StateFile.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace kv5 {

namespace {

constexpr int kHistoryCheckMs = 1000;
const QString kFilter = QStringLiteral("Stavy jednotky (*.kv5state)");
const QString kTitle = QStringLiteral("KV5 Emulátor");

// A slider over seconds with a mark above the groove at each key press.
class MarkedSlider final : public QSlider {
public:
    MarkedSlider(std::vector<int> marks, QWidget* parent) : QSlider(Qt::Horizontal, parent), m_marks(std::move(marks))
    {
        setMinimumWidth(360);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QSlider::paintEvent(event);
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Highlight));
        for (const int mark : m_marks) {
            // The handle's centre travels the groove less one handle length, starting half a
            // handle in, so a mark must be placed the same way to line up with it. With a groove
            // from 0, 360 wide, a handle of 20 and a range of 0 to 600, mark 300 lands at 10 + 170
            // = 180.
            const int x = groove.left() + handle / 2
                          + QStyle::sliderPositionFromValue(minimum(), maximum(), mark, groove.width() - handle);
            painter.drawLine(x, 0, x, groove.top());
        }
    }

private:
    std::vector<int> m_marks;
};

// Minutes and two-digit seconds, with the rest of a second cut off: 65900 ms gives "před 1:05".
QString Ago(std::int64_t ms)
{
    const std::int64_t s = ms / 1000;
    return QStringLiteral("před %1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

UnitStates::UnitStates(EventHost& host, Kv5Unit& unit, QMenu& menu, QWidget* window)
    : m_host(host), m_unit(unit), m_window(window), m_tmrHistory(host.createTimer())
{
    menu.addAction(QStringLiteral("Uložit stav…"), this, &UnitStates::askAndSave);
    menu.addAction(QStringLiteral("Načíst stav…"), this, &UnitStates::askAndLoad);
    menu.addAction(QStringLiteral("Vrátit čas…"), this, &UnitStates::askAndRewind);
    m_undo = menu.addAction(QStringLiteral("Zpět: vrácení času"), this, [this] { undoRewind(); });
    m_undo->setEnabled(false);
    m_tmrHistory->setInterval(kHistoryCheckMs);
    m_tmrHistory->setHandler([this] { keepState(); });
}

UnitStates::~UnitStates()
{
    // Stays 0 when start() was never called.
    if (m_inputListener)
        m_unit.removeInputListener(m_inputListener);
}

void UnitStates::start()
{
    // Inputs carry the same clock as the rewind's moments, so the two can be compared directly. A
    // memory change is recorded as the whole memory it left.
    m_inputListener = m_unit.addInputListener([this](const Kv5Unit::Input& in) {
        const std::int64_t now = m_host.monotonicMs();
        switch (in.kind) {
        case Kv5Unit::Input::Kind::KeyDown: m_history.addKey(now, in.key, true); break;
        case Kv5Unit::Input::Kind::KeyUp: m_history.addKey(now, in.key, false); break;
        case Kv5Unit::Input::Kind::Reset: m_history.addReset(now); break;
        case Kv5Unit::Input::Kind::PowerCut: m_history.addPowerCut(now); break;
        case Kv5Unit::Input::Kind::Memory: m_history.addMemory(now, m_unit.memory()); break;
        }
    });
    // Asks at once instead of waiting a second for the timer's first tick.
    keepState();
    m_tmrHistory->setEnabled(true);
}

void UnitStates::keepState()
{
    if (m_history.stateDue(m_host.monotonicMs()))
        m_history.addState(m_unit.saveState());
}

void UnitStates::forget()
{
    // What came before a state from elsewhere is another unit's past.
    m_history.clear();
    // The history goes on from the unit as it is now, so this must run after the new state is in
    // the unit.
    m_history.addState(m_unit.saveState());
}

QString UnitStates::saveTo(const QString& path)
{
    if (const auto error = state::saveStateFile(path, m_unit.saveState()))
        return error->message();
    return {};
}

QString UnitStates::loadFrom(const QString& path, const std::function<bool()>& confirm)
{
    state::UnitState loaded;
    if (const auto error = state::loadStateFile(path, loaded))
        return error->message();
    // Asked before the unit is touched. An empty `confirm` means no question, and a No returns the
    // same empty text as success.
    if (Decode(loaded.memory) != m_unit.memory() && confirm && !confirm())
        return {};
    const QString problem = m_unit.loadState(loaded);
    if (!problem.isEmpty())
        return QStringLiteral("%1: %2").arg(path, problem);
    // Reached only after a successful load: the state kept for undo belongs to the unit just
    // replaced. A failed load leaves both undo and history as they were.
    m_beforeRewind.reset();
    m_undo->setEnabled(false);
    forget();
    return {};
}

QString UnitStates::rewindTo(std::int64_t atMs)
{
    const std::optional<state::UnitState> then = m_history.stateAt(atMs);
    if (!then)
        return QStringLiteral("Tato chvíle už v historii není.");
    // Taken before loadState replaces the unit, but kept for undo only once that succeeds; a
    // failed rewind thus leaves an earlier undo step in place.
    state::UnitState before = m_unit.saveState();
    const QString problem = m_unit.loadState(*then);
    if (!problem.isEmpty())
        return problem;
    m_beforeRewind = std::move(before);
    m_undo->setEnabled(true);
    forget();
    return {};
}

bool UnitStates::undoRewind()
{
    if (!m_beforeRewind)
        return false;
    // Copied out because the reset below empties the optional. The state being left is not kept,
    // so an undo cannot itself be undone.
    const state::UnitState before = *m_beforeRewind;
    m_beforeRewind.reset();
    m_undo->setEnabled(false);
    m_unit.loadState(before);
    forget();
    return true;
}

void UnitStates::warn(const QString& message)
{
    // Empty text means success or a declined question, so callers can pass a result straight in.
    if (!message.isEmpty())
        QMessageBox::warning(m_window, kTitle, message);
}

void UnitStates::askAndSave()
{
    QString folder = m_lastFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(m_window, QStringLiteral("Uložit stav"),
                                                      QDir(folder).filePath(QStringLiteral("kv5.kv5state")), kFilter);
    if (path.isEmpty())
        return;
    // Shared by the save and load dialogs, and remembered even when the save then fails.
    m_lastFolder = QFileInfo(path).absolutePath();
    warn(saveTo(path));
}

void UnitStates::askAndLoad()
{
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("Načíst stav"), m_lastFolder, kFilter);
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    warn(loadFrom(path, [this] {
        return QMessageBox::question(m_window, kTitle,
                                     QStringLiteral("Paměť programů ve stavu se liší od paměti jednotky. "
                                                    "Načíst stav a paměť jednotky přepsat?"))
               == QMessageBox::Yes;
    }));
}

void UnitStates::askAndRewind()
{
    const std::int64_t now = m_host.monotonicMs();
    const std::optional<std::int64_t> first = m_history.firstMs();
    // Under one second the slider's range would be 0 to 0, with nothing to choose.
    if (!first || now - *first < 1000) {
        warn(QStringLiteral("Historie je zatím prázdná."));
        return;
    }
    // Slider units are whole seconds since the oldest moment. With the first at 5000 ms and now at
    // 65400 ms the span is 60, and a key at 12900 ms is marked at 7.
    const int span = static_cast<int>((now - *first) / 1000);
    std::vector<int> marks;
    for (const std::int64_t ms : m_history.keyMoments())
        marks.push_back(static_cast<int>((ms - *first) / 1000));

    QDialog dialog(m_window);
    dialog.setObjectName(QStringLiteral("RewindDialog"));
    dialog.setWindowTitle(QStringLiteral("Vrátit čas"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(&dialog);
    auto* slider = new MarkedSlider(std::move(marks), &dialog);
    slider->setObjectName(QStringLiteral("RewindSlider"));
    slider->setRange(0, span);
    slider->setValue(span);
    slider->setAccessibleName(QStringLiteral("Chvíle, do které se jednotka vrátí"));
    // Counts back from the right end: with a span of 60, value 50 reads "před 0:10", while 60
    // itself reads "teď".
    const auto show = [label, span](int value) {
        label->setText(value == span ? QStringLiteral("teď") : Ago(std::int64_t{span - value} * 1000));
    };
    show(span);
    QObject::connect(slider, &QSlider::valueChanged, label, show);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Vrátit"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Zrušit"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Minutes are rounded up: 60 s shows 1, 61 s shows 2.
    layout->addWidget(
        new QLabel(QStringLiteral("Posledních %1 min; značky jsou stisky kláves.").arg((span + 59) / 60), &dialog));
    layout->addWidget(slider);
    layout->addWidget(label);
    layout->addWidget(buttons);
    // The right end means now, so accepting it changes nothing and leaves the history and the undo
    // step alone.
    if (dialog.exec() != QDialog::Accepted || slider->value() == span)
        return;
    // Uses the `first` read before the dialog opened, so the slider's seconds keep their meaning
    // even if the history has moved on. A moment dropped by then ends in rewindTo's message.
    warn(rewindTo(*first + std::int64_t{slider->value()} * 1000));
}

} // namespace kv5
