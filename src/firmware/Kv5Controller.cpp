#include "firmware/Kv5Controller.h"

#include "lcd/LcdModel.h"
#include "memory/DayNames.h"

#include <QScopedValueRollback>

// A front end (the window frmKv5, the kv5 tool) owns one Kv5Controller, so
// the state lives as long as it does. The controller writes the LCD only
// through WriteText and Clear, and reaches the platform only through the
// event host it was given.

namespace kv5 {

namespace {

// LCD rows and alignments the screens use.
constexpr std::int16_t kTitleRow = 2;
constexpr std::int16_t kFirstRow = 4;
constexpr std::int16_t kSecondRow = 5;
constexpr std::int32_t kAlignLeft = 0;
constexpr std::int32_t kAlignCentre = 1;
constexpr int kSoftKeyWidth = 11;
constexpr int kSoftKeyPitch = 13;

constexpr int kLongPressMs = 1000;

// The wrap rules. The step is taken in 64 bits and stored only after the
// test, and each rule tests only the side it moves towards. A stored value
// outside its range (only a damaged memory.bin brings one) therefore comes
// back into range on the first step towards the limit it has passed, and no
// step ever overflows the field: what is stored is either the wrap value or
// a value that passed the test and so lies within the field's range.
template <class T>
void StepUp(T& value, std::int64_t upper, std::int64_t wrapTo)
{
    std::int64_t next = static_cast<std::int64_t>(value) + 1;
    if (next > upper)
        next = wrapTo;
    value = static_cast<T>(next);
}

template <class T>
void StepDown(T& value, std::int64_t lower, std::int64_t wrapTo)
{
    std::int64_t next = static_cast<std::int64_t>(value) - 1;
    if (next < lower)
        next = wrapTo;
    value = static_cast<T>(next);
}

// A damaged memory.bin may assign numbers outside 0..99. Such a number is
// shown on B1 and B2 as it is stored and stepped back into range by
// PROGRAM +1 / -1, but it counts as "no program" for opening the slot editor:
// no "CAS/TEPLOTA" label and no way into B3, so tSlots is indexed only with
// 1..99.
bool IsProgramNumber(std::int64_t value) { return value >= 1 && value <= kPrograms; }

// list(index); an index outside the list is run-time error 9.
const QString& NameAt(const QStringList& list, std::int64_t index)
{
    if (index < 0 || index >= list.size())
        RaiseError(err::SubscriptOutOfRange);
    return list.at(static_cast<qsizetype>(index));
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

Kv5Controller::Kv5Controller(EventHost& host, LcdModel& lcd)
    : tmrLongKeyPress(host.createTimer()), m_host(host), m_lcd(lcd)
{
    tmrLongKeyPress->setInterval(kLongPressMs);
    tmrLongKeyPress->setEnabled(false);
    tmrLongKeyPress->setHandler([this] { tmrLongKeyPress_Timer(); });
}

Kv5Controller::~Kv5Controller() = default;

void Kv5Controller::StartUp()
{
    BuildNameLists();
    ResetEmulator(); // also puts the screen to A1
    LoadMemory();
}

void Kv5Controller::BuildNameLists()
{
    sKeyNames = QStringLiteral("Žádná,Tl.1,Tl.2,Tl.3,Tl.4").split(QLatin1Char(','));
    sStateNames = QStringLiteral("A1,B1,B2,B3,B4").split(QLatin1Char(','));
    sDayNames = dayNames();
}

void Kv5Controller::ResetEmulator()
{
    ChangeMemory([](ProgramMemory& m) { m = ProgramMemory{}; });
    ResetSelection();
}

void Kv5Controller::PowerCut()
{
    ResetSelection();
    lLastKey = 0;
    tmrLongKeyPress->setEnabled(false);
    m_bColon = False16;
}

void Kv5Controller::ResetSelection()
{
    bLongPress = False16;
    lState = A1;
    lKeyUp = 0;
    lRoom = 1;
    lDay = 1;
    lProgram = 0;
    lSlot = 1;
    lTemperature = 0;
    bytHour = 0;
    bytMinute = 0;
    bRefresh = True16;
}

// --- Key protocol ---------------------------------------------------------

void Kv5Controller::cmdT_MouseDown(int k)
{
    tmrLongKeyPress->setEnabled(true);
    bLongPress = False16;
    lLastKey = k;
    lKeyUp = 0;
}

void Kv5Controller::cmdT_MouseUp(int k)
{
    tmrLongKeyPress->setEnabled(false);
    lKeyUp = k;
}

void Kv5Controller::tmrLongKeyPress_Timer()
{
    bLongPress = True16;
    tmrLongKeyPress->setEnabled(false);
}

bool Kv5Controller::ShortPress(std::int32_t k) const { return lKeyUp == k && !IsTrue(bLongPress); }

bool Kv5Controller::LongPress(std::int32_t k) const { return lKeyUp == k && IsTrue(bLongPress); }

void Kv5Controller::ClearPress()
{
    lKeyUp = 0;
    bLongPress = False16;
}

// --- What a front end shows ------------------------------------------------

QString Kv5Controller::StateName() const { return NameAt(sStateNames, std::int64_t{lState} - 1); }

QString Kv5Controller::LastKeyName() const { return NameAt(sKeyNames, lLastKey); }

QStringList Kv5Controller::VariablesLines() const
{
    const auto line = [](const char* label, const QString& value) { return QString::fromUtf8(label) + value; };
    return {line("Stav: ", StateName()),
            line("Poslední zmáč. tlač.: ", LastKeyName()),
            line("Dlouhý stisk: ", IsLongPress() ? QStringLiteral("ANO") : QStringLiteral("NE")),
            line("Mistnost (A): ", QString::number(lRoom)),
            line("Den (D): ", QString::number(lDay)),
            line("Program (P): ", QString::number(lProgram)),
            line("Casový úsek (C): ", QString::number(lSlot)),
            line("Teplota (T): ", QString::number(lTemperature)),
            line("Hodiny (H): ", QString::number(bytHour)),
            line("Minuty (M): ", QString::number(bytMinute))};
}

QString Kv5Controller::VariablesText() const
{
    QString text;
    for (const QString& line : VariablesLines())
        text += line + QStringLiteral("\r\n");
    return text;
}

Kv5Controller::PassState Kv5Controller::PassStateNow() const
{
    PassState s;
    s.values = {lState,       lKeyUp,        lLastKey,  bLongPress,
                lRoom,        lDay,          lProgram,  lSlot,
                lTemperature, bytHour,       bytMinute, bRefresh,
                m_running,    m_iLastSecond, m_bColon,  (m_rows[0].built ? 1 : 0) | (m_rows[1].built ? 2 : 0)};
    const QString* texts[] = {&m_sLastTime, &m_rows[0].name, &m_rows[0].text, &m_rows[1].name, &m_rows[1].text};
    for (std::size_t i = 0; i < 5; ++i) {
        s.strings[i] = texts[i]->constData();
        s.sizes[i] = texts[i]->size();
    }
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t k = 0; k < 5; ++k)
            s.rowKeys[r * 5 + k] = m_rows[r].key[k];
    s.memoryChanges = m_memoryChanges;
    return s;
}

// --- Main loop and screen frame ------------------------------------------

void Kv5Controller::RunMainLoop()
{
    m_bColon = False16;
    m_bInMainLoop = true; // until the program ends inside a pump
    bool inPasses = false;
    for (;;) {
        m_bInPasses = inPasses;
        inPasses = inPasses ? RunPass() : StartScreen();
    }
}

bool Kv5Controller::PumpAndRestored()
{
    {
        const QScopedValueRollback<bool> pumping(m_bPumping, true);
        m_host.pumpEvents();
    }
    if (!m_bRestoredInPump)
        return false;
    m_bRestoredInPump = false;
    return true;
}

bool Kv5Controller::StartScreen()
{
    m_lcd.Clear();
    if (PumpAndRestored())
        return m_bRestoredInScreen;
    m_host.sleep(1);
    ClearPress(); // a release that came during the change of screen is dropped
    m_running = lState;
    m_sLastTime.clear();
    m_rows = {};
    switch (m_running) {
    case A1: StartA1(); return true;
    case B1: StartB1(); return true;
    case B2: StartB2(); return true;
    case B3: StartB3(); return true;
    case B4: StartB4(); return true;
    default: m_running = 0; return false;
    }
}

bool Kv5Controller::RunPass()
{
    if (PumpAndRestored())
        return m_bRestoredInScreen;
    m_host.sleep(1);
    // A confirmed reset sets bRefresh inside the pump: the screen is left
    // before anything of the pass runs on the cleared selection.
    if (IsTrue(bRefresh)) {
        bRefresh = False16;
        return false;
    }
    switch (m_running) {
    case A1: return StepA1();
    case B1: return StepB1();
    case B2: return StepB2();
    case B3: return StepB3();
    case B4: return StepB4();
    default: return false;
    }
}

void Kv5Controller::LeaveTo(std::int32_t state)
{
    lState = state;
    ClearPress();
}

void Kv5Controller::WriteSoftKey(std::int32_t lKey, std::int32_t lLine, QString& sLabel)
{
    // One string of blanks shared by every empty label: B2 writes its
    // first label on every pass.
    static const QString kBlankLabel(kSoftKeyWidth, QLatin1Char(' '));
    if (sLabel.isEmpty())
        sLabel = kBlankLabel;
    m_lcd.WriteText(sLabel, kAlignLeft, static_cast<std::int16_t>(lLine + 6),
                    static_cast<std::int16_t>((lKey - 1) * kSoftKeyPitch + 1));
}

void Kv5Controller::WriteSoftKey(std::int32_t lKey, std::int32_t lLine, QString&& sLabel)
{
    WriteSoftKey(lKey, lLine, sLabel);
}

void Kv5Controller::WriteFrame(std::initializer_list<SoftKey> softKeys, const QString& title)
{
    for (SoftKey key : softKeys)
        WriteSoftKey(key.lKey, key.lLine, key.sLabel);
    m_lcd.WriteText(title, kAlignCentre, kTitleRow);
}

// The time text is "HH:mm:ss" (24-hour, leading zeros): it changes exactly
// when the second changes, midnight included.
QString Kv5Controller::TimeText(const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

bool Kv5Controller::SecondChanged(QTime& now)
{
    now = m_host.timeOfDay();
    // The text is a function of the second of the day: within the second of
    // the last redraw it is the same text, and none is made.
    const int second = now.isValid() ? now.msecsSinceStartOfDay() / 1000 : -1;
    if (second >= 0 && second == m_iLastSecond && !m_sLastTime.isEmpty())
        return false;
    QString text = TimeText(now);
    m_iLastSecond = second;
    if (text == m_sLastTime)
        return false;
    m_sLastTime = std::move(text);
    return true;
}

TimeSlot& Kv5Controller::SelectedSlot() { return tSlots(lProgram, lSlot); }

template <class Edit>
void Kv5Controller::ChangeSlot(Edit&& edit)
{
    ChangeMemory([&](ProgramMemory& m) { edit(m.tSlots(lProgram, lSlot)); });
}

QString Kv5Controller::RoomDayRow(int trailingSpaces) const
{
    return QStringLiteral("  Mistnost: ") + QString::number(lRoom) + QStringLiteral(", Den: ") + QString::number(lDay)
           + QStringLiteral(" (") + sDayNames.value(lDay - 1) + QLatin1Char(')')
           + QString(trailingSpaces, QLatin1Char(' '));
}

QString Kv5Controller::ProgramText() const
{
    const std::int32_t program = lAssignment(lRoom, lDay);
    return program == 0 ? QStringLiteral("NE") : QString::number(program);
}

// --- A1: home screen with the clock ----------------------------------------

void Kv5Controller::StartA1()
{
    WriteFrame({{1, 2, QStringLiteral(" INFORMACE ")}}, QStringLiteral("RIDICI JEDNOTKA KV5"));
}

bool Kv5Controller::StepA1()
{
    QTime now;
    if (SecondChanged(now)) {
        const QString separator = IsTrue(m_bColon) ? QStringLiteral(":") : QStringLiteral(" ");
        m_lcd.WriteText(TwoDigits(now.hour()) + separator + TwoDigits(now.minute()), kAlignCentre, kFirstRow);
        m_bColon = Not16(m_bColon);
    }
    if (ShortPress(1)) {
        LeaveTo(B1);
        return false;
    }
    return true;
}

// --- B1: view of the assigned programs -------------------------------------

void Kv5Controller::StartB1()
{
    WriteFrame({{1, 1, QStringLiteral(" NASTAVENI ")}, {4, 2, QStringLiteral("   ZPET    ")}},
               QStringLiteral("RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY"));
    lRoom = 1;
    lDay = 1;
}

bool Kv5Controller::StepB1()
{
    QTime now;
    if (SecondChanged(now)) {
        m_lcd.WriteText(RoomDayRow(7), kAlignLeft, kFirstRow);
        m_lcd.WriteText(QStringLiteral("    Prirazeny program: ") + ProgramText() + QStringLiteral("  "), kAlignLeft,
                        kSecondRow);
        // On to the pair that the next redraw shows.
        std::int64_t day = std::int64_t{lDay} + 1;
        std::int64_t room = lRoom;
        if (day > kDays) {
            day = 1;
            ++room;
        }
        if (room > kRooms)
            room = 1;
        lDay = static_cast<std::int32_t>(day);
        lRoom = static_cast<std::int32_t>(room);
        lProgram = lAssignment(lRoom, lDay);
    }
    if (LongPress(1)) {
        LeaveTo(B2);
        return false;
    }
    if (ShortPress(4)) {
        LeaveTo(A1);
        return false;
    }
    return true;
}

// --- B2: room, day and program ---------------------------------------------

namespace {
QString SlotEditorLabel(std::int32_t assignment)
{
    return IsProgramNumber(assignment) ? QStringLiteral("CAS/TEPLOTA") : QString();
}
} // namespace

void Kv5Controller::StartB2()
{
    // The screen starts at room 1, Monday, so the first label is that pair's.
    WriteFrame({{1, 1, SlotEditorLabel(lAssignment(1, 1))},
                {1, 2, QStringLiteral("MISTNOST +1")},
                {2, 1, QStringLiteral("  ULOZIT   ")},
                {2, 2, QStringLiteral("  DEN +1   ")},
                {3, 2, QStringLiteral("PROGRAM +1 ")},
                {4, 2, QStringLiteral("PROGRAM -1 ")}},
               QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAV. MIST. / DNE / PROG."));
    lRoom = 1;
    lDay = 1;
}

bool Kv5Controller::StepB2()
{
    m_lcd.WriteText(m_rows[0].get(
                        {lRoom, lDay}, [this] { return RoomDayRow(8); }, sDayNames.value(lDay - 1)),
                    kAlignLeft, kFirstRow);
    m_lcd.WriteText(m_rows[1].get({lAssignment(lRoom, lDay)},
                                  [this] {
                                      return QStringLiteral("  Nastaveny program: ") + ProgramText()
                                             + QStringLiteral("  ");
                                  }),
                    kAlignLeft, kSecondRow);
    WriteSoftKey(1, 1, SlotEditorLabel(lAssignment(lRoom, lDay)));

    if (ShortPress(1)) {
        ClearPress();
        StepUp(lRoom, kRooms, 1);
        lDay = 1;
    }
    if (LongPress(1) && IsProgramNumber(lAssignment(lRoom, lDay))) {
        lProgram = lAssignment(lRoom, lDay);
        lSlot = 1;
        LeaveTo(B3);
        return false;
    }
    if (ShortPress(2)) {
        ClearPress();
        StepUp(lDay, kDays, 1);
    }
    if (LongPress(2)) {
        LeaveTo(B1);
        return false;
    }
    if (AnyPress(3)) {
        ClearPress();
        ChangeMemory([this](ProgramMemory& m) { StepUp(m.lAssignment(lRoom, lDay), kPrograms, 0); });
    }
    if (AnyPress(4)) {
        ClearPress();
        ChangeMemory([this](ProgramMemory& m) { StepDown(m.lAssignment(lRoom, lDay), 0, kPrograms); });
    }
    lProgram = lAssignment(lRoom, lDay);
    return true;
}

// --- B3: one time slot of lProgram ------------------------------------------

void Kv5Controller::StartB3()
{
    WriteFrame({{1, 1, QStringLiteral("    CAS    ")},
                {1, 2, QStringLiteral("CAS.USEK +1")},
                {2, 1, QStringLiteral("  ULOZIT   ")},
                {2, 2, QStringLiteral("POUZIT USEK")},
                {3, 2, QStringLiteral("TEPLOTA +1 ")},
                {4, 2, QStringLiteral("TEPLOTA -1 ")}},
               QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAVENI CAS. USEKU"));
}

bool Kv5Controller::StepB3()
{
    {
        const TimeSlot& s = SelectedSlot();
        const bool used = IsTrue(s.Used);
        m_lcd.WriteText(m_rows[0].get({lSlot, s.Hour, s.Minute, used ? 1 : 0},
                                      [&] {
                                          return QStringLiteral("  Casovy usek: ") + QString::number(lSlot)
                                                 + QStringLiteral(" (") + TwoDigits(s.Hour) + QLatin1Char(':')
                                                 + TwoDigits(s.Minute) + QStringLiteral(") ")
                                                 + (used ? QStringLiteral("USEK SE POUZIJE  ")
                                                         : QStringLiteral("USEK SE NEPOUZIJE"));
                                      }),
                        kAlignLeft, kFirstRow);
        m_lcd.WriteText(m_rows[1].get({s.Temperature},
                                      [&] {
                                          return QStringLiteral("  Nastavena Teplota: ")
                                                 + QString::number(s.Temperature) + QStringLiteral(" stup. C ");
                                      }),
                        kAlignLeft, kSecondRow);
        WriteSoftKey(2, 2, used ? QStringLiteral("NEPOUZ.USEK") : QStringLiteral("POUZIT USEK"));
    }

    if (ShortPress(1)) {
        ClearPress();
        StepUp(lSlot, kSlotsPerProgram, 1);
    }
    if (LongPress(1)) {
        LeaveTo(B4);
        return false;
    }
    if (ShortPress(2)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { s.Used = Not16(s.Used); });
    }
    if (LongPress(2)) {
        LeaveTo(B2);
        return false;
    }
    if (AnyPress(3)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepUp(s.Temperature, kMaxTemperature, 0); });
    }
    if (AnyPress(4)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepDown(s.Temperature, 0, kMaxTemperature); });
    }
    const TimeSlot& s = SelectedSlot();
    lTemperature = s.Temperature;
    bytHour = s.Hour;
    bytMinute = s.Minute;
    return true;
}

// --- B4: start hour and minute of the selected slot ------------------------

void Kv5Controller::StartB4()
{
    WriteFrame({{1, 2, QStringLiteral(" HODINA +1 ")},
                {2, 1, QStringLiteral("  ULOZIT   ")},
                {2, 2, QStringLiteral(" HODINA -1 ")},
                {3, 1, QStringLiteral(" PROGRAMY  ")},
                {3, 2, QStringLiteral(" MINUTA +1 ")},
                {4, 2, QStringLiteral(" MINUTA -1 ")}},
               QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAVENI HODINY A MINUTY"));
}

bool Kv5Controller::StepB4()
{
    const std::int32_t hour = SelectedSlot().Hour;
    m_lcd.WriteText(
        m_rows[0].get({hour}, [&] { return QStringLiteral("  Hodina: ") + TwoDigits(hour) + QStringLiteral("  "); }),
        kAlignLeft, kFirstRow);
    const std::int32_t minute = SelectedSlot().Minute;
    m_lcd.WriteText(
        m_rows[1].get({minute},
                      [&] { return QStringLiteral("  Minuta: ") + TwoDigits(minute) + QStringLiteral("  "); }),
        kAlignLeft, kSecondRow);

    if (AnyPress(1)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepUp(s.Hour, kMaxHour, 0); });
    }
    if (ShortPress(2)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepDown(s.Hour, 0, kMaxHour); });
    }
    if (LongPress(2)) {
        LeaveTo(B3);
        return false;
    }
    if (ShortPress(3)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepUp(s.Minute, kMaxMinute, 0); });
    }
    if (LongPress(3)) {
        LeaveTo(B2);
        return false;
    }
    if (AnyPress(4)) {
        ClearPress();
        ChangeSlot([](TimeSlot& s) { StepDown(s.Minute, 0, kMaxMinute); });
    }
    bytHour = SelectedSlot().Hour;
    bytMinute = SelectedSlot().Minute;
    return true;
}

// --- The memory file -------------------------------------------------------

void Kv5Controller::LoadMemory()
{
    if (std::optional<ProgramMemory> loaded = Load(memoryPath))
        memory = *loaded;
}

void Kv5Controller::SaveMemory() { Save(memoryPath, memory); }

} // namespace kv5
