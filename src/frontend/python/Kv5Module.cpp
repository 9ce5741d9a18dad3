// kv5._kv5: the unit for Python programs (pybind11). The unit-facing work is
// tool/UnitDriver's; this file turns its values into Python's and its errors
// into the kv5 exceptions. Long runs of the unit release the GIL; one lock
// keeps two threads from stepping units at once, as Qt's text drawing that
// the LCD uses is shared by them all.

// Python's headers come first, as they ask, and before Qt's "slots".
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base/RuntimeDirectoryNotes.h"
#include "base/RuntimeError.h"
#include "memory/MemoryFile.h"
#include "script/RunStatus.h"
#include "script/Script.h"
#include "script/UnitDriver.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace py = pybind11;
using kv5::script::UnitDriver;

namespace {

// std::string holds UTF-8 on this side, as pybind11 gives and takes it, and these helpers convert
// between that and Qt's UTF-16.
QString ToQString(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }

std::vector<std::string> ToStd(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// The exception classes, made once when the module is imported.
struct Errors {
    // Empty until the module's init function fills them. Raise needs them filled, which holds
    // because no PyUnit can be made from Python before the import ends.
    py::object base, script, document, firmware, file, state;
};
Errors& ErrorTypes()
{
    // Never deleted on purpose: a static object would drop its Python references at process exit,
    // when the interpreter may already be gone.
    static Errors* errors = new Errors; // lives as long as the interpreter's module
    return *errors;
}

// Makes an exception class and puts it in the module. The qualified name begins with "kv5.", not
// with the name of this extension module, so tracebacks show for example kv5.ScriptError.
py::object NewError(py::module_& m, const char* name, const char* doc, py::tuple bases)
{
    const std::string qualified = std::string("kv5.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    // A null type means that Python has already set its own error; throwing error_already_set
    // passes that error on.
    if (!type)
        throw py::error_already_set();
    // PyErr_NewExceptionWithDoc returns a new reference, so it is taken over without adding one.
    // The module attribute then holds a reference of its own.
    py::object object = py::reinterpret_steal<py::object>(type);
    m.attr(name) = object;
    return object;
}

// Raises `type` with the message and, as its `errors`, every line of it.
[[noreturn]] void Raise(const py::object& type, const QString& message, const QStringList& errors = {})
{
    // Must run with the GIL held, since it builds Python objects. The instance is made here, not
    // left to Python, so that `errors` can be set on it before it is raised; without a list,
    // `errors` holds just the message.
    py::object error = type(ToStd(message));
    error.attr("errors") = py::cast(ToStd(errors.isEmpty() ? QStringList{message} : errors));
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}


// The unit's local date and time from a datetime: a naive one as it reads,
// an aware one converted to the local time zone.
QDateTime ToLocal(const py::handle& value)
{
    py::module_ datetime = py::module_::import("datetime");
    // Anything else, a date without a time included, ends in a Python TypeError.
    if (!py::isinstance(value, datetime.attr("datetime")))
        throw py::type_error("clock must be a datetime.datetime");
    py::object local = py::reinterpret_borrow<py::object>(value);
    // astimezone() without an argument converts to the system's local zone. Dropping tzinfo
    // afterwards leaves plain local fields, the same form as a naive value.
    if (!value.attr("tzinfo").is_none())
        local = value.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    // Fractions of a second are not carried over: 12:00:00.75 starts the unit at 12:00:00.
    const QDate date(local.attr("year").cast<int>(), local.attr("month").cast<int>(), local.attr("day").cast<int>());
    const QTime time(local.attr("hour").cast<int>(), local.attr("minute").cast<int>(),
                     local.attr("second").cast<int>());
    const QDateTime result(date, time);
    if (!result.isValid())
        throw py::value_error("the clock's date and time do not exist in the local time zone");
    return result;
}

// The range is checked before rounding, so NaN, infinities and huge values never reach llround.
// Zero is allowed here, and 0.0004 s rounds down to it; a caller that needs at least 1 ms, as hold
// does, checks that itself. `what` opens the error message.
std::int64_t SecondsToMs(double seconds, const char* what)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds * 1000 > kv5::script::kMaxDurationMs)
        throw py::value_error(std::string(what) + " must be from 0 to 24 hours (86400 seconds)");
    return std::llround(seconds * 1000);
}

// A wait: seconds, or a duration as the scripts write it ("10m", "1h30m").
std::int64_t DurationMs(const py::handle& value)
{
    // Text goes through the scripts' own parser, so "1h30m" gives 5,400,000 ms here as it does
    // there. A number in quotes is not read as seconds.
    if (py::isinstance<py::str>(value)) {
        const QString text = ToQString(value.cast<std::string>());
        if (const auto ms = kv5::script::ParseDuration(text))
            return *ms;
        throw py::value_error("\"" + ToStd(text)
                              + "\" is not a duration (whole numbers with units, largest first: "
                                "250ms, 2s, 1m30s, 1h; at most 24h)");
    }
    // Python's bool is a kind of int, so without the first test wait(True) would run the unit for
    // one second.
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
        throw py::type_error("a wait is seconds (a number) or a duration such as \"10m\"");
    return SecondsToMs(value.cast<double>(), "a wait");
}

// Called before the unit is touched, so a wrong key raises ValueError and no time passes. The 4 in
// the message is written out and must follow kScriptKeys.
int CheckedKey(int key)
{
    if (key < 1 || key > kv5::script::kScriptKeys)
        throw py::value_error("the keys are 1 to 4, not " + std::to_string(key));
    return key;
}

// The same for picture sizes; the 8 in the message must follow kMaxSnapshotScale.
int CheckedScale(int scale)
{
    if (scale < 1 || scale > kv5::script::kMaxSnapshotScale)
        throw py::value_error("scale must be from 1 to 8, not " + std::to_string(scale));
    return scale;
}


// The memory image read from a path: at most one byte more than the image,
// through the tool's own reader (its refusals name the file).
QString PathText(const py::handle& path)
{
    // os.fsdecode takes str, bytes and path objects such as pathlib.Path and raises TypeError for
    // other types. It runs Python code, so callers convert the path before they let go of the GIL.
    return ToQString(py::module_::import("os").attr("fsdecode")(path).cast<std::string>());
}

// A plain copy of a run's outcome in standard types. It refers to nothing in the unit, so Python
// can read it later without the lock, whatever the unit does next.
struct PyScriptResult {
    int status = 0;
    std::vector<std::string> failures;
    std::string output;
    std::string report;
    double unitSeconds = 0;
    bool passed() const { return status == kv5::script::kExitOk; }
};

// The Python face of one UnitDriver. The driver is made in the constructor and stays until the
// destructor. Methods work in three steps: turn the Python arguments into C++ values with the GIL
// held, use the driver with the GIL released and the mutex locked, then build Python values or
// raise errors with the GIL held again. Work on the driver must therefore not touch Python
// objects.
class PyUnit {
public:
    // `memory` may be None, the bytes of an image or a path, and it decides which of `image` and
    // `memoryFile` is filled. A state is loaded last and so replaces what memory and clock have
    // set up.
    PyUnit(const py::object& memory, const py::object& clock, const py::object& state = py::none())
    {
        const QDateTime start = clock.is_none() ? kv5::script::DefaultStart() : ToLocal(clock);
        QString memoryFile;
        std::optional<kv5::ProgramMemory> image;
        QStringList imageErrors;
        if (py::isinstance<py::bytes>(memory) || py::isinstance<py::bytearray>(memory)) {
            // Copied into a string of its own, as the GIL is released further down and a bytearray
            // could be changed meanwhile. The size is passed along because an image may contain
            // zero bytes.
            const std::string bytes = py::isinstance<py::bytes>(memory)
                                          ? memory.cast<std::string>()
                                          : std::string(PyByteArray_AsString(memory.ptr()),
                                                        static_cast<std::size_t>(PyByteArray_Size(memory.ptr())));
            // Checked before Decode, so a wrong size is reported with both numbers and no unit is
            // made.
            if (bytes.size() != kv5::kMemoryFileSize)
                Raise(ErrorTypes().document,
                      QStringLiteral("a memory image is %1 bytes, not %2").arg(kv5::kMemoryFileSize).arg(bytes.size()));
            image = kv5::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } else if (!memory.is_none()) {
            memoryFile = PathText(memory);
            // Asked for here because kv5 mcp starts without complaint when its memory file does
            // not exist yet, while a Python caller who names a file expects it to be read.
            if (!QFileInfo::exists(memoryFile))
                Raise(ErrorTypes().file, QStringLiteral("%1: no such file").arg(memoryFile));
        }
        // The lock and the GIL release live inside the try block, so by the time the handler runs
        // the mutex is free and the GIL is held again, as Raise needs.
        try {
            py::gil_scoped_release released;
            std::lock_guard lock(m_mutex);
            m_driver = std::make_unique<UnitDriver>(start, memoryFile, image);
        } catch (const kv5::RuntimeError& e) {
            Raise(ErrorTypes().file, kv5::script::OneLine(e));
        }
        if (!state.is_none())
            loadState(state);
    }

    // Runs `work` on the unit without the GIL; a run-time error of the
    // firmware becomes kv5.FirmwareError.
    template <class Work>
    void run(Work&& work)
    {
        // The message is carried out of the inner block in a plain QString, because a Python
        // exception cannot be made while the GIL is released.
        QString failure;
        {
            // The order of these two lines matters, here and in the other methods. The GIL is let
            // go before waiting for the mutex, and the mutex is freed before the GIL is taken
            // back. The other way round, one thread could hold the GIL and wait for the mutex
            // while another holds the mutex and waits for the GIL.
            py::gil_scoped_release released;
            std::lock_guard lock(m_mutex);
            try {
                work(*m_driver);
            } catch (const kv5::RuntimeError& e) {
                failure = QStringLiteral("the firmware raised a run-time error: ") + kv5::script::OneLine(e);
            }
        }
        if (!failure.isEmpty())
            Raise(ErrorTypes().firmware, failure);
    }

    // Python calls this with the GIL held. Taking the unit apart waits for the mutex like other
    // work on it, so a run in another thread finishes first and can still take the GIL meanwhile.
    ~PyUnit()
    {
        py::gil_scoped_release released;
        std::lock_guard lock(m_mutex);
        m_driver.reset();
    }

    // A short look at the unit (or a change that runs nothing): the GIL is
    // let go while it waits for the lock, which a long run may hold.
    template <class Read>
    auto read(Read&& readWith) const
    {
        // `auto` returns by value, so the caller gets a copy to use after the lock is gone. A
        // const unique_ptr still gives a changeable UnitDriver, which is how loadState and
        // setClock can go through this const method. Run-time errors of the firmware are not
        // translated here; work that lets time pass belongs in run().
        py::gil_scoped_release released;
        std::lock_guard lock(m_mutex);
        return readWith(*m_driver);
    }

    // The whole unit to a state file and back; a refused state changes nothing.
    void saveState(const py::handle& path) const
    {
        // Converted first, since fsdecode needs the GIL that read() releases.
        const QString file = PathText(path);
        const QString error = read([&](const UnitDriver& d) { return d.saveState(file); });
        if (!error.isEmpty())
            Raise(ErrorTypes().file, error);
    }

    // Also called at the end of the constructor, when the driver already exists. A refusal then
    // raises StateError and no Python object comes of it.
    void loadState(const py::handle& path)
    {
        const QString file = PathText(path);
        const QString error = read([&](UnitDriver& d) { return d.loadState(file); });
        if (!error.isEmpty())
            Raise(ErrorTypes().state, error);
    }

    void press(int key)
    {
        CheckedKey(key);
        run([key](UnitDriver& d) { d.press(key); });
    }

    void hold(int key, double seconds)
    {
        CheckedKey(key);
        // 1.5 s becomes 1500 ms. The check below is on the rounded value, so 0.0004 s is refused
        // like 0.
        const std::int64_t ms = SecondsToMs(seconds, "a hold");
        if (ms < 1)
            throw py::value_error("a hold lasts at least a millisecond");
        run([key, ms](UnitDriver& d) { d.press(key, ms); });
    }

    void wait(const py::handle& duration)
    {
        // Worked out before the unit is touched: a bad duration raises ValueError or TypeError and
        // no unit time passes.
        const std::int64_t ms = DurationMs(duration);
        run([ms](UnitDriver& d) { d.wait(ms); });
    }

    void setClock(const py::handle& clock)
    {
        // Needs the GIL for its Python calls, so it stands outside the lambda. Setting the clock
        // runs nothing, hence read() and not run().
        const QDateTime local = ToLocal(clock);
        read([&](UnitDriver& d) {
            d.setClock(local);
            return 0;
        });
    }

    // Each property takes the lock for itself. Between reading rows and reading screen, another
    // thread may have moved the unit, so the two need not belong to the same moment.
    std::vector<std::string> rows() const
    {
        return ToStd(read([](const UnitDriver& d) { return d.trimmedRows(); }));
    }

    std::string text() const
    {
        // Joined after the lock is released, on the copied list; eight rows give seven newlines
        // and none at the end.
        return ToStd(read([](const UnitDriver& d) { return d.trimmedRows(); }).join(QLatin1Char('\n')));
    }

    std::string screen() const
    {
        return ToStd(read([](const UnitDriver& d) { return d.screenName(); }));
    }

    std::string panel() const
    {
        return ToStd(read([](const UnitDriver& d) { return d.panelLines(); }).join(QLatin1Char('\n')));
    }

    // The unit counts whole milliseconds: 1500 becomes 1.5.
    double now() const
    {
        return static_cast<double>(read([](const UnitDriver& d) { return d.nowMs(); })) / 1000;
    }

    py::bytes image(int scale) const
    {
        CheckedScale(scale);
        // Drawing the PNG uses Qt's text and so happens under the lock. The Python bytes are made
        // on the next line, with the GIL back.
        const QByteArray png = read([scale](const UnitDriver& d) { return d.png(scale); });
        return py::bytes(png.constData(), static_cast<std::size_t>(png.size()));
    }

    py::object pixels(int scale) const
    {
        CheckedScale(scale);
        // Imported at the call, so the module loads without numpy and just this method needs it.
        py::module_ numpy = py::module_::import("numpy");
        // The image is drawn under the lock, but its conversion to three bytes a dot works on the
        // returned copy and needs no lock.
        const QImage image =
            read([scale](const UnitDriver& d) { return d.image(scale); }).convertToFormat(QImage::Format_RGB888);
        // numpy.empty leaves the contents undefined; the loop below writes each row in full, so
        // none of that is left. The shape has the height first, as numpy's image users expect.
        py::object array = numpy.attr("empty")(py::make_tuple(image.height(), image.width(), 3),
                                               py::arg("dtype") = numpy.attr("uint8"));
        py::buffer_info info = py::cast<py::buffer>(array).request(true);
        auto* out = static_cast<std::uint8_t*>(info.ptr);
        // QImage pads its rows to a multiple of four bytes and the array does not, so rows are
        // copied one at a time. A width of 301 dots, say, is 903 bytes in the array and 904 in the
        // image; a single memcpy would skew the picture.
        const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * rowBytes, image.constScanLine(y), rowBytes);
        return array;
    }

    py::bytes memory() const
    {
        // The length goes along with the data because zero bytes are ordinary content of the
        // memory.
        const QByteArray bytes = read([](const UnitDriver& d) { return d.memoryBytes(); });
        return py::bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    std::string memoryDocument() const
    {
        return read([](const UnitDriver& d) { return d.memoryDocument(); }).toStdString();
    }

    // The Python type decides the format: str is a document, bytes is an image. A document held as
    // bytes is therefore not parsed as text.
    void loadMemory(const py::handle& value)
    {
        QStringList errors;
        if (py::isinstance<py::str>(value)) {
            const QByteArray text = QByteArray::fromStdString(value.cast<std::string>());
            errors = read([&](UnitDriver& d) { return d.loadMemoryDocument(text); });
        } else if (py::isinstance<py::bytes>(value)) {
            const QByteArray bytes = QByteArray::fromStdString(value.cast<std::string>());
            // The driver checks the image and returns its refusals as a list, so both formats
            // share the error path below.
            errors = read([&](UnitDriver& d) { return d.loadMemoryBytes(bytes); });
        } else {
            throw py::type_error("load_memory takes the bytes of a memory image or a kv5-memory/1 document (str)");
        }
        // The message joins the errors with semicolons on one line, while the exception's `errors`
        // keeps them apart.
        if (!errors.isEmpty())
            Raise(ErrorTypes().document,
                  QStringLiteral("the memory was not changed: ") + errors.join(QStringLiteral("; ")), errors);
    }

    PyScriptResult runScript(const std::string& text, const py::handle& baseDir, const std::string& name,
                             const std::optional<double>& timeout)
    {
        // Raises for a bad path before the deadline starts and before the unit is locked.
        const QString base = PathText(baseDir);
        QDeadlineTimer deadline(QDeadlineTimer::Forever);
        if (timeout) {
            // NaN fails the first test, and so does infinity; no limit is asked for with None.
            if (!std::isfinite(*timeout) || *timeout <= 0)
                throw py::value_error("timeout is a number of seconds above 0");
            // Capped at 1e9 seconds, about 31 years, so the product of at most 1e12 ms fits
            // qint64. The clock starts here, so time spent waiting for another thread's run counts
            // against the timeout.
            deadline = QDeadlineTimer(static_cast<qint64>(std::min(*timeout, 1e9) * 1000));
        }
        // Declared outside the block so that it outlives the lock; what follows makes Python
        // objects and needs the GIL.
        UnitDriver::ScriptRun run;
        {
            py::gil_scoped_release released;
            std::lock_guard lock(m_mutex);
            run = m_driver->runScript(QByteArray::fromStdString(text), ToQString(name), base, deadline);
        }
        // Only a script that does not parse raises. One that ran and failed returns normally, and
        // the caller must look at `passed` or test the result as a bool.
        if (!run.errors.isEmpty())
            Raise(ErrorTypes().script, run.errors.join(QLatin1Char('\n')), run.errors);
        PyScriptResult result;
        result.status = run.result.status;
        // Holds at most one entry, the failure that the run reports.
        if (!run.result.failure.isEmpty())
            result.failures.push_back(ToStd(run.result.failure));
        result.output = ToStd(run.result.out);
        result.report = ToStd(run.result.err);
        result.unitSeconds = static_cast<double>(run.result.unitMs) / 1000;
        return result;
    }

private:
    // Filled in the constructor and emptied in the destructor, so methods use it without a null
    // check.
    std::unique_ptr<UnitDriver> m_driver;
    // Static, so it is one lock for all units in the process, not one for each: a long run on one
    // unit also holds up reads of another.
    static inline std::mutex m_mutex;
};

// The unit's LCD draws with Qt's text: a QGuiApplication on the offscreen
// platform, made once and kept for the life of the process (no widgets).
void EnsureApplication()
{
    // Qt allows one application object in a process. If the host program already has one, it is
    // used and the platform is left as that program chose it.
    if (QCoreApplication::instance())
        return;
    // QGuiApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals. The array ends with a null pointer, as argv does in C.
    static int argc = 3;
    static char arg0[] = "kv5", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // In place before the application is made, and static so that it stays for as long as the
    // application does.
    static kv5::RuntimeDirectoryNoteFilter notes;
    new QGuiApplication(argc, argv);
}

} // namespace

// Runs once, on import. The application comes first because units draw with it, and the exception
// classes come before the classes whose methods raise them.
PYBIND11_MODULE(_kv5, m)
{
    m.doc() = "The KV5 room-thermostat unit, headless on virtual time.";
    EnsureApplication();

    Errors& errors = ErrorTypes();
    // Made first because the others name it as their base. Each of those has a built-in base too,
    // so `except kv5.Error` catches them all and `except ValueError` still works for a bad script.
    errors.base = NewError(m, "Error", "Base of the kv5 errors; `errors` lists every message.",
                           py::make_tuple(py::handle(PyExc_Exception)));
    errors.script = NewError(m, "ScriptError", "A script that does not parse: every error, as \"name:line: reason\".",
                             py::make_tuple(errors.base, py::handle(PyExc_ValueError)));
    errors.document = NewError(m, "DocumentError",
                               "A memory image or kv5-memory/1 document that was refused; the memory did not change.",
                               py::make_tuple(errors.base, py::handle(PyExc_ValueError)));
    errors.firmware = NewError(m, "FirmwareError", "The unit's firmware raised a run-time error.",
                               py::make_tuple(errors.base, py::handle(PyExc_RuntimeError)));
    // Derived from OSError so that ordinary file handling in Python catches it. The constructor
    // and saveState raise it; a state that cannot be loaded raises StateError instead.
    errors.file = NewError(m, "FileError", "A file that cannot be read or written, named with the reason.",
                           py::make_tuple(errors.base, py::handle(PyExc_OSError)));
    errors.state = NewError(
        m, "StateError", "A state file that was refused, named with the field and the reason; the unit did not change.",
        py::make_tuple(errors.base, py::handle(PyExc_ValueError)));

    // Has no constructor in Python; instances come from Unit.run_script. The fields are read-only,
    // so the truth value always agrees with `status`.
    py::class_<PyScriptResult>(m, "ScriptResult", "What a script run on a unit gave.")
        .def_property_readonly("passed", &PyScriptResult::passed, "Every expectation held.")
        .def_readonly("status", &PyScriptResult::status,
                      "kv5 run's exit status: 0 passed, 1 an expectation failed, 2 a file error, "
                      "3 a run-time error of the firmware.")
        .def_readonly("failures", &PyScriptResult::failures,
                      "The failure's first line (\"name:line: expectation failed: ...\"), when one stopped it.")
        .def_readonly("output", &PyScriptResult::output, "What `show` printed; with a failure, the PASS/FAIL line.")
        .def_readonly("report", &PyScriptResult::report, "The failure with the screen at that moment.")
        .def_readonly("unit_seconds", &PyScriptResult::unitSeconds, "The unit's time the script took.")
        .def("__bool__", &PyScriptResult::passed)
        .def("__repr__", [](const PyScriptResult& r) {
            return std::string("<kv5.ScriptResult ") + (r.passed() ? "passed" : "failed: " + r.failures.front()) + ">";
        });

    // Methods are entered with the GIL held, as pybind11 does by default; PyUnit releases it
    // itself at the right point. A call guard that released it here would break the argument
    // conversions, which use Python objects.
    py::class_<PyUnit>(m, "Unit", R"(A KV5 unit on virtual time, started and showing A1.

Unit(memory=None, clock=None, state=None)
  memory: None (empty), a path to a memory file (4976 bytes, read once), or
          the 4976 bytes of one.
  clock:  the unit's local date and time at the start (datetime.datetime);
          by default Monday 2024-01-01 12:00:00, as kv5 run starts.
  state:  a .kv5state file (kv5-state(5)): the unit goes on exactly where it
          was saved, its memory and clock included.

Time passes only in press, hold and wait, exactly as in kv5 run's scripts:
press takes 104 ms of unit time, hold K S takes S seconds + 4 ms.)")
        .def(py::init<const py::object&, const py::object&, const py::object&>(), py::arg("memory") = py::none(),
             py::arg("clock") = py::none(), py::arg("state") = py::none())
        .def_static(
            "from_state", [](const py::object& path) { return std::make_unique<PyUnit>(py::none(), py::none(), path); },
            py::arg("path"), "A unit that goes on exactly where the state file `path` was saved.")
        .def("save_state", &PyUnit::saveState, py::arg("path"),
             "Saves the whole unit (memory, firmware, LCD, timers, clock) to a .kv5state file; "
             "a failure raises kv5.FileError.")
        .def("load_state", &PyUnit::loadState, py::arg("path"),
             "Makes this unit the one saved in a .kv5state file; a refused file raises kv5.StateError "
             "naming the field, and nothing changes.")
        .def("press", &PyUnit::press, py::arg("key"), "A short press of key 1-4: down, 100 ms, up, and 3 ms more.")
        .def("hold", &PyUnit::hold, py::arg("key"), py::arg("seconds") = 1.0,
             "A press of key 1-4 held `seconds` (a second or more is a long press).")
        .def("wait", &PyUnit::wait, py::arg("duration"),
             "Lets the unit run: seconds (a number) or a duration such as \"250ms\", \"10m\", \"1h30m\"; at most 24 h.")
        .def("set_clock", &PyUnit::setClock, py::arg("clock"), "Sets the unit's local date and time (datetime).")
        .def_property_readonly("rows", &PyUnit::rows, "The LCD's 8 rows, trailing spaces removed.")
        .def_property_readonly("text", &PyUnit::text, "The 8 rows joined by newlines.")
        .def_property_readonly("screen", &PyUnit::screen,
                               "The running screen: \"A1\", \"B1\", \"B2\", \"B3\" or \"B4\".")
        .def_property_readonly("panel", &PyUnit::panel, "The variables panel's lines, as the window shows them.")
        .def_property_readonly("now", &PyUnit::now, "Seconds of unit time since the unit started.")
        .def("image", &PyUnit::image, py::arg("scale") = 1,
             "The LCD's dots as PNG bytes, each dot `scale` x `scale` pixels (1-8).")
        .def("pixels", &PyUnit::pixels, py::arg("scale") = 1,
             "The LCD's dots as a numpy array (height, width, 3) of uint8 RGB; needs numpy.")
        .def_property_readonly("memory", &PyUnit::memory, "The program memory as the 4976 bytes of memory.bin.")
        .def("memory_document", &PyUnit::memoryDocument, "The program memory as a kv5-memory/1 JSON document.")
        .def("load_memory", &PyUnit::loadMemory, py::arg("memory"),
             "Makes the memory that 4976 bytes or a kv5-memory/1 document (JSON or CSV text) hold. "
             "A refused one raises kv5.DocumentError listing every error, and nothing changes.")
        .def("run_script", &PyUnit::runScript, py::arg("text"), py::arg("base_dir") = ".", py::arg("name") = "<script>",
             py::arg("timeout") = py::none(),
             "Runs a kv5 script on this unit from where it stands; files it names are relative to "
             "base_dir. A script that does not parse raises kv5.ScriptError. After `timeout` seconds of "
             "wall-clock time the script stops with status 4, as kv5 run --timeout stops it.")
        .def("__repr__", [](const PyUnit& u) { return "<kv5.Unit on " + u.screen() + ">"; });
}
