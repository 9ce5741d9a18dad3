#include "WebUnit.h"

#include "EventHost.h"
#include "Kv5Controller.h"
#include "Picture.h"
#include "StoredLayout.h"
#include "VirtualHost.h"
#include "kaLCDDisplay.h"

#include <QObject>

#include <algorithm>
#include <utility>
#include <array>
#include <vector>

namespace kv5::web {

namespace {

// The soft-key labels: 11 columns wide, one every 13 columns, on row 7 (long
// press) and row 8 (short press), as the window names its keys.
constexpr int kLabelWidth = 11;
constexpr int kLabelPitch = 13;

QString KeyName(const QStringList& rows, int key)
{
    const auto label = [&rows, key](int row) { return rows.value(row - 1).mid((key - 1) * kLabelPitch, kLabelWidth).trimmed(); };
    QStringList parts;
    if (const QString s = label(8); !s.isEmpty())
        parts << s;
    if (const QString l = label(7); !l.isEmpty())
        parts << QStringLiteral("dlouhý stisk: ") + l;
    const QString caption = QStringLiteral("Tl. %1").arg(key);
    return parts.isEmpty() ? caption : caption + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

} // namespace

struct WebUnit::Core {
    explicit Core(const QDateTime& start) : host(start)
    {
        host.setProcessQtEvents(false);
        const StoredLayout layout = StoredLayout::Load(QStringLiteral(":/layout/frmKv5.layout"));
        lcd.UserControl_ReadProperties(
            layout.Settings(QStringLiteral("LCD"), QStringLiteral("Kv5_emulator.kaLCDDisplay")));
        ctl.BuildNameLists();
        ctl.ResetEmulator();
        lcd.setCharset(Picture::FromResource(101));
        QObject::connect(&lcd, &kaLCDDisplay::DisplayChanged, [this] { changed = true; });
    }

    VirtualEventHost host;
    kaLCDDisplay lcd{host};
    Kv5Controller ctl{host, lcd};
    bool inScreen = false;
    bool changed = true;
    std::array<bool, 4> down{};
    std::vector<std::unique_ptr<HostTimer>> events;
};

WebUnit::WebUnit(const QDateTime& start, const ProgramMemory* memory) : m(std::make_unique<Core>(start))
{
    if (memory)
        m->ctl.memory = *memory;
    // The start-up up to the first screen drawn (A1).
    runUntil(4);
}

WebUnit::~WebUnit() = default;

std::int64_t WebUnit::nowMs() const { return m->host.nowMs(); }

void WebUnit::runUntil(std::int64_t ms)
{
    std::erase_if(m->events, [](const auto& t) { return !t->isEnabled(); });
    while (m->host.nowMs() < ms)
        m->inScreen = m->inScreen ? m->ctl.RunPass() : m->ctl.StartScreen();
}

void WebUnit::setClock(const QDateTime& local) { m->host.setLocalDateTime(local); }

void WebUnit::schedule(std::function<void()> event)
{
    m->events.push_back(m->host.createTimer());
    HostTimer* timer = m->events.back().get();
    timer->setInterval(1);
    timer->setHandler([timer, event = std::move(event)] {
        timer->setEnabled(false);
        event();
    });
    timer->setEnabled(true);
}

void WebUnit::key(int k, bool down)
{
    if (k < 1 || k > 4 || m->down[static_cast<std::size_t>(k - 1)] == down)
        return;
    m->down[static_cast<std::size_t>(k - 1)] = down;
    schedule([this, k, down] { down ? m->ctl.cmdT_MouseDown(k) : m->ctl.cmdT_MouseUp(k); });
}

void WebUnit::releaseKeys()
{
    for (int k = 1; k <= 4; ++k)
        key(k, false);
}

bool WebUnit::anyKeyDown() const { return std::find(m->down.begin(), m->down.end(), true) != m->down.end(); }

void WebUnit::reset()
{
    schedule([this] { m->ctl.ResetEmulator(); });
}

bool WebUnit::takeDisplayChanged() { return std::exchange(m->changed, false); }

QImage WebUnit::displayImage() const { return m->lcd.DisplayImage(); }

UnitView WebUnit::view() const
{
    UnitView v;
    v.screen = m->ctl.RunningScreen() >= 1 && m->ctl.RunningScreen() <= 5
                   ? m->ctl.sStateNames.value(m->ctl.RunningScreen() - 1)
                   : QString();
    for (int r = 1; r <= 8; ++r) {
        QString row = m->lcd.RowText(r);
        while (row.endsWith(QLatin1Char(' ')))
            row.chop(1);
        v.rows << row;
    }
    for (int k = 1; k <= 4; ++k)
        v.keys << KeyName(v.rows, k);
    v.panel = m->ctl.VariablesLines();
    return v;
}

EventHost& WebUnit::host() { return m->host; }

const ProgramMemory& WebUnit::memory() const { return m->ctl.memory; }

void WebUnit::setMemory(const ProgramMemory& memory)
{
    m->ctl.ChangeMemory([&memory](ProgramMemory& mem) { mem = memory; });
}

void WebUnit::setMemoryChangedHandler(std::function<void()> handler)
{
    m->ctl.setMemoryChangedHandler(std::move(handler));
}

} // namespace kv5::web
