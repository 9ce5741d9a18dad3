#include "firmware/Kv5Unit.h"

#include "host/VirtualHost.h"
#include "lcd/LcdSnapshot.h"
#include "lcd/StoredLayout.h"
#include "imaging/Picture.h"
#include "lcd/LcdModel.h"

#include <cassert>

namespace kv5 {

Kv5Unit::Kv5Unit(EventHost& host, MemorySource memory)
    : m_host(host), m_virtualHost(dynamic_cast<VirtualEventHost*>(&host)),
      m_source(std::move(memory)), m_lcd(std::make_unique<LcdModel>(host))
{
    // The LCD reads its settings from the window's stored layout, as every
    // creation in the running program does: 50 x 8 cells, no typing, text
    // mode. A layout that is missing or damaged is reported on stderr and
    // leaves the keys it lacks at their defaults (StoredLayout.h).
    const StoredLayout layout = StoredLayout::load(QStringLiteral(":/layout/frmKv5.layout"));
    m_lcd->UserControl_ReadProperties(
        layout.settings(QStringLiteral("LCD"), QStringLiteral("Kv5_emulator.kaLCDDisplay")));
    m_ctl = std::make_unique<Kv5Controller>(host, *m_lcd);
    m_ctl->setMemoryChangedHandler([this] {
        // A listener may remove itself or others while it runs.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            if (m_listeners.count(id))
                listener();
    });
}

Kv5Unit::~Kv5Unit()
{
    // The controller writes to the LCD: it goes first.
    m_ctl.reset();
}

void Kv5Unit::startUp()
{
    if (const auto* file = std::get_if<MemoryFilePath>(&m_source)) {
        m_ctl->memoryPath = file->path;
        m_ctl->StartUp();
    } else {
        // The start-up without a memory file: the memory stays empty, or
        // becomes the value given, which is no change to report.
        m_ctl->BuildNameLists();
        m_ctl->ResetEmulator();
        if (const auto* value = std::get_if<ProgramMemory>(&m_source))
            m_ctl->memory = *value;
    }
    m_lcd->setCharset(Picture::fromResource(101));
}

void Kv5Unit::runMainLoop() { m_ctl->RunMainLoop(); }

void Kv5Unit::step()
{
    if (!m_inScreen)
        m_inScreen = m_ctl->StartScreen();
    else
        m_inScreen = m_ctl->RunPass();
}

void Kv5Unit::runFor(std::int64_t ms)
{
    assert(m_virtualHost != nullptr);
    const std::int64_t end = m_virtualHost->nowMs() + ms;
    while (m_virtualHost->nowMs() < end)
        step();
}

bool Kv5Unit::runUntil(std::int64_t ms, const std::function<bool()>& done)
{
    assert(m_virtualHost != nullptr);
    const std::int64_t end = m_virtualHost->nowMs() + ms;
    for (;;) {
        if (done())
            return true;
        if (m_virtualHost->nowMs() >= end)
            return false;
        step();
    }
}

void Kv5Unit::keyDown(int k) { m_ctl->cmdT_MouseDown(k); }

void Kv5Unit::keyUp(int k) { m_ctl->cmdT_MouseUp(k); }

void Kv5Unit::reset() { m_ctl->ResetEmulator(); }

void Kv5Unit::powerCut() { m_ctl->PowerCut(); }

int Kv5Unit::screen() const { return m_ctl->RunningScreen(); }

QStringList Kv5Unit::rows() const
{
    QStringList out;
    for (int r = 1; r <= 8; ++r)
        out << m_lcd->RowText(r);
    return out;
}

QImage Kv5Unit::image(int scale) const { return LcdSnapshot(*m_lcd, scale); }

QStringList Kv5Unit::panelLines() const { return m_ctl->VariablesLines(); }

QString Kv5Unit::panelText() const { return m_ctl->VariablesText(); }

const ProgramMemory& Kv5Unit::memory() const { return m_ctl->memory; }

void Kv5Unit::changeMemory(const std::function<void(ProgramMemory&)>& edit)
{
    m_ctl->ChangeMemory(edit);
}

void Kv5Unit::setMemory(const ProgramMemory& memory)
{
    changeMemory([&memory](ProgramMemory& m) { m = memory; });
}

int Kv5Unit::addMemoryListener(std::function<void()> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Kv5Unit::removeMemoryListener(int id) { m_listeners.erase(id); }

QString Kv5Unit::memoryFilePath() const
{
    const auto* file = std::get_if<MemoryFilePath>(&m_source);
    return file ? file->path : QString();
}

void Kv5Unit::saveMemoryFile() { m_ctl->SaveMemory(); }

} // namespace kv5
