/*
 * Forwards a script's calls to one stepped unit and takes LCD frames while it runs. Virtual time
 * moves in advance and advanceUntil; during a recording both give the unit a condition that first
 * lets the recorder look at the display after a step. Key and reset calls only schedule an input 1
 * ms ahead, so time must be advanced before they show. Unit and recorder live together in Core,
 * which the header keeps opaque.
 */
#include "script/Session.h"

#include "firmware/SteppedUnit.h"
#include "lcd/LcdRecorder.h"

namespace kv5::script {

struct Session::Core {
    Core(const QDateTime& start, const QString& memoryFile, bool skipIdle)
        : unit(start, memoryFile.isEmpty() ? Kv5Unit::MemorySource{} : Kv5Unit::MemoryFilePath{memoryFile})
    {
        unit.setSkipping(skipIdle);
        unit.start();
    }

    // Must stand before the recorder, whose initialiser calls unit.lcd(). Members are destroyed in
    // reverse, so the recorder goes while the unit still exists.
    SteppedUnit unit;
    LcdRecorder recorder{unit.lcd()};
};

Session::Session(const QDateTime& start, const QString& memoryFile, bool skipIdle)
    : m(std::make_unique<Core>(start, memoryFile, skipIdle))
{}

// Defined here because deleting m needs the complete Core, which the header only declares.
Session::~Session() = default;

std::int64_t Session::nowMs() const { return m->unit.nowMs(); }

void Session::setClock(const QDateTime& local) { m->unit.setClock(local); }

state::UnitState Session::saveState() const { return m->unit.saveState(); }

QString Session::loadState(const state::UnitState& state) { return m->unit.loadState(state); }

void Session::keyDown(int k) { m->unit.keyDown(k); }

void Session::keyUp(int k) { m->unit.keyUp(k); }

void Session::press(int k, std::int64_t holdMs) { m->unit.press(k, holdMs); }

void Session::reset() { m->unit.reset(); }

void Session::advance(std::int64_t ms)
{
    if (!m->recorder.isRecording()) {
        m->unit.run(ms);
        return;
    }
    // The condition is looked at after every step: there the frames are taken.
    m->unit.runUntil(ms, [this] {
        // The false that follows keeps the run going for its full ms.
        recordStep();
        return false;
    });
}

bool Session::advanceUntil(std::int64_t ms, const std::function<bool()>& done)
{
    if (!m->recorder.isRecording())
        return m->unit.runUntil(ms, done);
    return m->unit.runUntil(ms, [this, &done] {
        // The frame comes before the question to done, so the step that ends the run is recorded
        // too.
        recordStep();
        return done();
    });
}

void Session::recordStep()
{
    // A write that failed ends the recording; its stop says why.
    m->recorder.afterStep(nowMs());
}

std::optional<FileError> Session::startRecording(const QString& path, int scale)
{
    return m->recorder.start(path, scale, nowMs());
}

std::optional<FileError> Session::stopRecording() { return m->recorder.stop(nowMs()); }

bool Session::isRecording() const { return m->recorder.isRecording(); }

std::int64_t Session::recordingFailedAtMs() const { return m->recorder.failedAtMs(); }

QStringList Session::rows() const { return m->unit.rows(); }

int Session::screen() const { return m->unit.screen(); }

QStringList Session::panelLines() const { return m->unit.panelLines(); }

QImage Session::image(int scale) const { return m->unit.image(scale); }

void Session::saveMemoryFile() { m->unit.saveMemoryFile(); }

ProgramMemory Session::memory() const { return m->unit.memory(); }

void Session::setMemory(const ProgramMemory& memory) { m->unit.setMemory(memory); }

} // namespace kv5::script
