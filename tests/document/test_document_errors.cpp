// Invalid documents and the errors they give: each case changes one small
// valid document and lists every error text the reader must report.
#include "document/MemoryDocument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kv5::testing {
namespace {

// Program 7 in room 1 on Monday; slot 1 at 06:30, 21 °C, used.
const char kJson[] = R"({
  "format": "kv5-memory/1",
  "assignments": [[7, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0],
                  [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0]],
  "programs": {"7": [
    {"start": "06:30", "temperature": 21, "used": true},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false},
    {"start": "00:00", "temperature": 0, "used": false}
  ]}
}
)";

const char kCsv[] = R"(format,kv5-memory/1
room,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele
1,7,0,0,0,0,0,0
2,0,0,0,0,0,0,0
3,0,0,0,0,0,0,0
4,0,0,0,0,0,0,0
5,0,0,0,0,0,0,0
6,0,0,0,0,0,0,0
7,0,0,0,0,0,0,0
8,0,0,0,0,0,0,0
program,slot,start,temperature,used
7,1,06:30,21,true
7,2,00:00,0,false
7,3,00:00,0,false
7,4,00:00,0,false
7,5,00:00,0,false
7,6,00:00,0,false
7,7,00:00,0,false
7,8,00:00,0,false
)";

ProgramMemory Expected()
{
    // Everything not set below stays as constructed, and the fixture test compares it with the
    // zeros written in both documents.
    ProgramMemory m;
    // Room and day both count from 1 here, while the JSON error paths count from 0: this entry is
    // assignments[0][0] there.
    m.lAssignment(1, 1) = 7;
    m.tSlots(7, 1) = {6, 30, 21, True16};
    return m;
}

struct ErrorCase {
    // Becomes part of the test's name through CaseName, so two names in one table must still
    // differ once their other characters have turned into underscores.
    const char* name;
    const char* from; // replaced (first occurrence) in the document
    const char* to;
    // Full texts in the order the reader reports them; the tests compare the whole list.
    std::vector<std::string> errors;
    // Defaults to the strict reading, so a row names it only when it tests the wider limits.
    bool allowDamaged = false;
};

// Lets GoogleTest print a case by its name in failure messages; without it the parameter would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }

std::vector<std::string> Texts(const memdoc::ReadResult& r)
{
    std::vector<std::string> texts;
    // Keeps the reader's order, which is part of what the tests compare.
    for (const memdoc::DocumentError& e : r.errors)
        texts.push_back(e.text().toStdString());
    return texts;
}

QByteArray Edited(const char* document, const ErrorCase& c)
{
    QByteArray text(document);
    const qsizetype at = text.indexOf(c.from);
    // Fails the case when its text no longer occurs in the fixture, so a changed fixture cannot
    // leave an edit without effect unnoticed.
    EXPECT_GE(at, 0) << c.from;
    // Replaces one occurrence, not all of them. The unused slot rows are alike, and the case
    // "seven slots" must remove just one.
    return text.replace(at, static_cast<qsizetype>(std::strlen(c.from)), c.to);
}

TEST(MemoryDocuments, TheUneditedFixturesAreValid)
{
    // Both fixtures go through the same call, which gets nothing but the bytes and so has to tell
    // JSON from CSV by the content.
    for (const char* doc : {kJson, kCsv}) {
        const memdoc::ReadResult r = memdoc::ReadDocument(doc);
        // Stops the test before the result is dereferenced. The message is built only on failure,
        // so front() is not called on the empty error list of a valid document.
        ASSERT_TRUE(r.memory) << Texts(r).front();
        EXPECT_EQ(*r.memory, Expected());
    }
}

const ErrorCase kJsonCases[] = {
    {"hour", "\"06:30\"", "\"24:30\"", {"6:15: programs.7[0].start: hour 24 is outside 0–23"}},
    {"minute", "\"06:30\"", "\"06:60\"", {"6:15: programs.7[0].start: minute 60 is outside 0–59"}},
    {"start not a time", "\"06:30\"", "\"6.30\"", {"6:15: programs.7[0].start: must be a start time \"HH:MM\""}},
    {"start a number", "\"06:30\"", "630", {"6:15: programs.7[0].start: must be a start time \"HH:MM\""}},
    {"temperature",
     "\"temperature\": 21",
     "\"temperature\": 51",
     {"6:39: programs.7[0].temperature: temperature 51 is outside 0–50"}},
    {"temperature negative",
     "\"temperature\": 21",
     "\"temperature\": -1",
     {"6:39: programs.7[0].temperature: temperature -1 is outside 0–50"}},
    {"temperature fraction",
     "\"temperature\": 21",
     "\"temperature\": 21.5",
     {"6:39: programs.7[0].temperature: must be a whole number (temperature 0–50)"}},
    {"used number",
     "\"used\": true",
     "\"used\": 1",
     {"6:51: programs.7[0].used: used flag 1 is neither true (-1) nor false (0); other numbers need "
      "--allow-damaged"}},
    {"used text", "\"used\": true", "\"used\": \"yes\"", {"6:51: programs.7[0].used: must be true or false"}},
    {"program too high", "[[7,", "[[100,", {"3:20: assignments[0][0]: program 100 is outside 0–99"}},
    {"program negative", "[[7,", "[[-1,", {"3:20: assignments[0][0]: program -1 is outside 0–99"}},
    {"program text", "[[7,", "[[\"7\",", {"3:20: assignments[0][0]: must be a whole number (program 0–99)"}},
    {"six days",
     "[[7, 0, 0, 0, 0, 0, 0]",
     "[[7, 0, 0, 0, 0, 0]",
     {"3:19: assignments[0]: has 6 items; it must be a list of 7 program numbers (Monday first)"}},
    {"seven rooms",
     "[[7, 0, 0, 0, 0, 0, 0], ",
     "[",
     {"3:18: assignments: has 7 items; it must be a list of 8 rooms, each a list of 7 program numbers "
      "(Monday first)"}},
    {"seven slots",
     "    {\"start\": \"00:00\", \"temperature\": 0, \"used\": false},\n",
     "",
     {"5:21: programs.7: has 7 items; it must be a list of 8 slots"}},
    {"slot not an object",
     "{\"start\": \"06:30\", \"temperature\": 21, \"used\": true}",
     "[]",
     {"6:5: programs.7[0]: must be a slot {\"start\": \"HH:MM\", \"temperature\": T, \"used\": true or false}"}},
    {"unknown top key",
     "\"format\"",
     "\"formats\": 1, \"format\"",
     {"2:3: formats: unknown key \"formats\" (allowed here: format, assignments, programs)"}},
    {"unknown slot key",
     "\"used\": true}",
     "\"used\": true, \"temp\": 3}",
     {"6:57: programs.7[0].temp: unknown key \"temp\" (allowed here: start, temperature, used)"}},
    {"duplicate key",
     "\"temperature\": 21,",
     "\"temperature\": 21, \"temperature\": 22,",
     {"6:43: programs.7[0].temperature: duplicate key \"temperature\" (first at line 6, column 24)"}},
    {"missing key", "\"temperature\": 21, ", "", {"6:5: programs.7[0]: \"temperature\" is missing"}},
    {"program 0", "{\"7\":", "{\"0\":", {"5:16: programs.0: program 0 has no slots; programs are 1–99"}},
    {"program 100",
     "{\"7\":",
     "{\"100\":",
     {"5:16: programs.100: unknown key \"100\"; programs are named by their number, \"1\" to \"99\""}},
    {"leading zero",
     "{\"7\":",
     "{\"07\":",
     {"5:16: programs.07: unknown key \"07\"; programs are named by their number, \"1\" to \"99\""}},
    {"other format", "kv5-memory/1", "kv5-memory/2", {"2:13: format: must be \"kv5-memory/1\""}},
    {"no format", "\"format\": \"kv5-memory/1\",", "", {"1:1: \"format\" is missing; it must be \"kv5-memory/1\""}},
    {"no programs",
     ",\n  \"programs\"",
     ", \"x\"",
     {"1:1: \"programs\" is missing", "4:112: x: unknown key \"x\" (allowed here: format, assignments, programs)"}},
    {"syntax", "\"used\": true}", "\"used\": true,}", {"6:57: not valid JSON: object is missing after a comma"}},
    {"unterminated", "{\n  \"format\"", "[{\n  \"format\"", {"16:1: not valid JSON: unterminated array"}},
    {"several at once",
     "\"06:30\", \"temperature\": 21",
     "\"25:61\", \"temperature\": 99",
     {"6:15: programs.7[0].start: hour 25 is outside 0–23", "6:15: programs.7[0].start: minute 61 is outside 0–59",
      "6:39: programs.7[0].temperature: temperature 99 is outside 0–50"}},
    // --allow-damaged takes what the stored width holds, and no more.
    {"damaged hour too wide",
     "\"06:30\"",
     "\"256:30\"",
     {"6:15: programs.7[0].start: hour 256 does not fit in a byte (0 to 255)"},
     true},
    {"damaged temperature too wide",
     "\"temperature\": 21",
     "\"temperature\": 32768",
     {"6:39: programs.7[0].temperature: temperature 32768 does not fit in 16 bits (-32768 to 32767)"},
     true},
    {"damaged program too wide",
     "[[7,",
     "[[2147483648,",
     {"3:20: assignments[0][0]: program 2147483648 does not fit in 32 bits (-2147483648 to 2147483647)"},
     true},
    {"damaged keeps the shape",
     "[[7, 0, 0, 0, 0, 0, 0]",
     "[[7, 0, 0, 0, 0, 0, 0, 0]",
     {"3:19: assignments[0]: has 8 items; it must be a list of 7 program numbers (Monday first)"},
     true},
};

const ErrorCase kCsvCases[] = {
    {"hour", "7,1,06:30", "7,1,24:30", {"12: program 7, slot 1, start: hour 24 is outside 0–23"}},
    {"start not a time",
     "7,1,06:30",
     "7,1,6.30",
     {"12: program 7, slot 1, start: \"6.30\" is not a time (HH:MM as 06:30, or as spreadsheets write it: 6:30:00, "
      "6:30 AM)"}},
    // A 12-hour time has hours 1 to 12 and whole minutes.
    {"start 13 PM",
     "7,1,06:30",
     "7,1,13:30 PM",
     {"12: program 7, slot 1, start: \"13:30 PM\" is not a time (HH:MM as 06:30, or as spreadsheets write it: "
      "6:30:00, 6:30 AM)"}},
    {"start 0 AM",
     "7,1,06:30",
     "7,1,0:30 AM",
     {"12: program 7, slot 1, start: \"0:30 AM\" is not a time (HH:MM as 06:30, or as spreadsheets write it: "
      "6:30:00, 6:30 AM)"}},
    {"start with seconds AM",
     "7,1,06:30",
     "7,1,06:30:15 AM",
     {"12: program 7, slot 1, start: \"06:30:15 AM\" is not a time (HH:MM as 06:30, or as spreadsheets write it: "
      "6:30:00, 6:30 AM)"}},
    {"start minute 99 PM", "7,1,06:30", "7,1,6:99 PM", {"12: program 7, slot 1, start: minute 99 is outside 0–59"}},
    {"temperature", "06:30,21", "06:30,51", {"12: program 7, slot 1, temperature: temperature 51 is outside 0–50"}},
    {"temperature text",
     "06:30,21",
     "06:30,warm",
     {"12: program 7, slot 1, temperature: \"warm\" is not a whole number (temperature 0–50)"}},
    {"program text", "1,7,0", "1,seven,0", {"3: room 1, Pondeli: \"seven\" is not a whole number (program 0–99)"}},
    {"used", "21,true", "21,maybe", {"12: program 7, slot 1, used: \"maybe\" is neither true nor false"}},
    {"used number",
     "21,true",
     "21,1",
     {"12: program 7, slot 1, used: used flag 1 is neither true (-1) nor false (0); other numbers need "
      "--allow-damaged"}},
    {"program", "1,7,0", "1,100,0", {"3: room 1, Pondeli: program 100 is outside 0–99"}},
    {"six days", "1,7,0,0,0,0,0,0", "1,7,0,0,0,0,0", {"3: room 1: has 6 program numbers; it needs 7 (Monday first)"}},
    {"room twice",
     "2,0,0",
     "1,0,0",
     {"2: room 2: missing; the assignments need all 8 rooms", "4: room 1: room 1 given twice (first on line 3)"}},
    {"room 9",
     "8,0,0",
     "9,0,0",
     {"2: room 8: missing; the assignments need all 8 rooms", "10: room: \"9\" is not a room 1–8"}},
    {"slot missing", "7,8,00:00,0,false\n", "", {"12: program 7: slot 8 is missing; a program has 8 slots"}},
    {"slot twice",
     "7,8,",
     "7,7,",
     {"12: program 7: slot 8 is missing; a program has 8 slots",
      "19: program 7, slot 7: the slot given twice (first on line 18)"}},
    {"slot 9",
     "7,8,",
     "7,9,",
     {"12: program 7: slot 8 is missing; a program has 8 slots", "19: program 7, slot: \"9\" is not a slot 1–8"}},
    {"program 0",
     "7,1,",
     "0,1,",
     {"12: program: \"0\" is not a program 1–99", "13: program 7: slot 1 is missing; a program has 8 slots"}},
    {"short slot row",
     "7,1,06:30,21,true",
     "7,1,06:30,21",
     {"12: program 7, slot 1: has 4 fields; a slot row is \"program,slot,start,temperature,used\""}},
    {"unclosed quote",
     "7,1,06:30",
     "7,1,\"06:30",
     {"12: not valid CSV: error parsing data while strict checking enabled (a quote that is not closed, or text "
      "after a closing quote)",
      "13: program 7: slot 1 is missing; a program has 8 slots"}},
    {"other format",
     "kv5-memory/1",
     "kv5-memory/2",
     {"1: format: \"kv5-memory/2\" is not kv5-memory/1; the row must be \"format,kv5-memory/1\""}},
    {"no format", "format,kv5-memory/1\n", "", {"1: the row \"format,kv5-memory/1\" is missing"}},
    {"room header",
     "Streda",
     "Stred",
     {"2: assignments: the header must be \"room,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele\""}},
    {"row before a section",
     "room,Pondeli",
     "1,2\nroom,Pondeli",
     {"2: a row before the header of its section (\"room,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele\" or "
      "\"program,slot,start,temperature,used\")"}},
    {"damaged hour too wide",
     "7,1,06:30",
     "7,1,256:30",
     {"12: program 7, slot 1, start: hour 256 does not fit in a byte (0 to 255)"},
     true},
};

// GoogleTest ties a table of cases to a fixture class, so each format needs its own class although
// both are empty.
class JsonErrors : public ::testing::TestWithParam<ErrorCase> {};
class CsvErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonErrors, AreAllReportedWithTheirPlace)
{
    const ErrorCase& c = GetParam();
    const memdoc::ReadResult r = memdoc::ReadJson(Edited(kJson, c), {.allowDamaged = c.allowDamaged});
    // A single error withholds the whole memory; the reader gives no partly filled result.
    EXPECT_FALSE(r.memory);
    // Comparing whole lists makes an extra, a missing or a reordered error fail the case, as well
    // as a wrong text.
    EXPECT_EQ(Texts(r), c.errors);
}

TEST_P(CsvErrors, AreAllReportedWithTheirLine)
{
    const ErrorCase& c = GetParam();
    // The CSV reader is called by name, so the cases that change or drop the format row do not
    // depend on how ReadDocument recognises a format.
    const memdoc::ReadResult r = memdoc::ReadCsv(Edited(kCsv, c), {.allowDamaged = c.allowDamaged});
    EXPECT_FALSE(r.memory);
    EXPECT_EQ(Texts(r), c.errors);
}

std::string CaseName(const ::testing::TestParamInfo<ErrorCase>& info)
{
    std::string name = info.param.name;
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "start 13
    // PM" becomes start_13_PM. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// A test's full name is the prefix, the class, the test and the case, as in
// Cases/JsonErrors.AreAllReportedWithTheirPlace/hour, which is what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Cases, JsonErrors, ::testing::ValuesIn(kJsonCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, CsvErrors, ::testing::ValuesIn(kCsvCases), CaseName);

TEST(MemoryJson, ADocumentThatIsNotAnObjectIsOneError)
{
    // The text is valid JSON, but its top level is a list. The reader must stop at that and not
    // also report the format, assignments and programs as missing.
    const memdoc::ReadResult r = memdoc::ReadJson("[1]");
    EXPECT_EQ(Texts(r),
              std::vector<std::string>{"1:1: the document must be a JSON object {\"format\": \"kv5-memory/1\", ...}"});
}

TEST(MemoryCsv, AFileWithoutTheSlotsSectionIsOneError)
{
    const QByteArray csv(kCsv);
    const memdoc::ReadResult r = memdoc::ReadCsv(csv.left(csv.indexOf("program,")));
    EXPECT_EQ(Texts(r),
              std::vector<std::string>{"10: the slots header \"program,slot,start,temperature,used\" is missing"});
}

// What a spreadsheet does to the file when it saves it again.
TEST(MemoryCsv, ReadsTheFileAsASpreadsheetSavesIt)
{
    // The order of the replacements matters: the ones that search for commas or a bare line feed
    // must run before commas become semicolons and line ends become CRLF. The byte order mark
    // stands in a literal of its own because the f of "format" would otherwise be read as another
    // hex digit of the last escape.
    QByteArray text = QByteArray(kCsv)
                          .replace("06:30,21,true", "6:30:00,21,TRUE")
                          .replace("format,kv5-memory/1", "\xEF\xBB\xBF"
                                                          "format,kv5-memory/1,,,,,,")
                          .replace("\nprogram,", "\n,,,,,,,\nprogram,")
                          .replace('\n', "\r\n")
                          .replace(',', ';');
    const memdoc::ReadResult r = memdoc::ReadCsv(text);
    ASSERT_TRUE(r.memory) << Texts(r).front();
    // The padding fields, the blank separator row, the seconds and the upper-case TRUE must all
    // leave the values unchanged.
    EXPECT_EQ(*r.memory, Expected());
}

// A spreadsheet in a US locale writes 12-hour times.
TEST(MemoryCsv, ReadsTwelveHourTimes)
{
    struct Time {
        const char* text;
        // The expected time on the 24-hour clock, as the slot stores it.
        std::uint8_t hour, minute;
    };
    // 12 AM is hour 0 and 12 PM stays 12; for other hours PM adds 12, so 9:15PM gives 21. The
    // texts also vary the case, the dots, the seconds and the space before the suffix, all of
    // which must be accepted.
    for (const Time t :
         {Time{"06:00:00 AM", 6, 0}, Time{"6:00 PM", 18, 0}, Time{"12:00 AM", 0, 0}, Time{"12:30 PM", 12, 30},
          Time{"11:59:00 pm", 23, 59}, Time{"7:05 a.m.", 7, 5}, Time{"9:15PM", 21, 15}}) {
        // Puts the time into the first slot row. The comma is part of the searched text, so it is
        // added again after the time.
        const memdoc::ReadResult r =
            memdoc::ReadCsv(QByteArray(kCsv).replace("7,1,06:30,", QByteArray("7,1,") + t.text + ','));
        ASSERT_TRUE(r.memory) << t.text << ": " << Texts(r).front();
        EXPECT_EQ(r.memory->tSlots(7, 1).Hour, t.hour) << t.text;
        EXPECT_EQ(r.memory->tSlots(7, 1).Minute, t.minute) << t.text;
    }
}

// A key given twice: each occurrence is checked as itself, and each error
// names the line and column where it is.
struct RepeatCase {
    // Used as the test's name without passing through CaseName, so it may contain only letters,
    // digits and underscores.
    const char* name;
    const char* from;
    const char* to;
    // Holds the errors of both occurrences and the duplicate key error, ordered by place.
    std::vector<std::string> errors;
};
std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }

// Needs its own class because the parameter type differs from that of the other two suites.
class RepeatedKeys : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedKeys, EveryOccurrenceIsCheckedWhereItStands)
{
    const RepeatCase& c = GetParam();
    // Wraps the case in a temporary ErrorCase so that Edited can be reused. Its error list stays
    // empty because Edited does not read it; the expected errors come from the case itself below.
    const memdoc::ReadResult r = memdoc::ReadJson(Edited(kJson, {c.name, c.from, c.to, {}}));
    EXPECT_FALSE(r.memory);
    EXPECT_EQ(Texts(r), c.errors);
}

// The errors are listed by line and column, not by kind: in SlotKey the duplicate key at column 43
// stands between the values at columns 39 and 58. A wrong number of items does not stop the check
// of the items present, so [[100]] gives the duplicate key, one room instead of eight, one day
// instead of seven and the program out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedKeys,
    ::testing::Values(
        // The first program 7 has an hour 24, the second a temperature 99:
        // both are found, each in its own program.
        RepeatCase{"Program",
                   "{\"start\": \"00:00\", \"temperature\": 0, \"used\": false}\n  ]}",
                   "{\"start\": \"24:00\", \"temperature\": 0, \"used\": false}\n  ],\n"
                   "  \"7\": [{\"start\": \"06:30\", \"temperature\": 99, \"used\": true}]}",
                   {"13:15: programs.7[7].start: hour 24 is outside 0–23",
                    "15:3: programs.7: duplicate key \"7\" (first at line 5, column 16)",
                    "15:8: programs.7: has 1 items; it must be a list of 8 slots",
                    "15:43: programs.7[0].temperature: temperature 99 is outside 0–50"}},
        RepeatCase{"SlotKey",
                   "\"temperature\": 21,",
                   "\"temperature\": 70, \"temperature\": 99,",
                   {"6:39: programs.7[0].temperature: temperature 70 is outside 0–50",
                    "6:43: programs.7[0].temperature: duplicate key \"temperature\" (first at line 6, column 24)",
                    "6:58: programs.7[0].temperature: temperature 99 is outside 0–50"}},
        RepeatCase{"Format",
                   "\"format\": \"kv5-memory/1\",",
                   "\"format\": \"kv5-memory/0\",\n  \"format\": \"kv5-memory/1\",",
                   {"2:13: format: must be \"kv5-memory/1\"",
                    "3:3: format: duplicate key \"format\" (first at line 2, column 3)"}},
        RepeatCase{"Assignments",
                   "\"programs\": {",
                   "\"assignments\": [[100]],\n  \"programs\": {",
                   {"5:3: assignments: duplicate key \"assignments\" (first at line 3, column 3)",
                    "5:18: assignments: has 1 items; it must be a list of 8 rooms, each a list of 7 program "
                    "numbers (Monday first)",
                    "5:19: assignments[0]: has 1 items; it must be a list of 7 program numbers (Monday first)",
                    "5:20: assignments[0][0]: program 100 is outside 0–99"}}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(MemoryDocuments, DamagedValuesAreTakenWithAllowDamaged)
{
    // Each new value breaks its normal range but fits its stored width: 24 and 61 fit in a byte,
    // -5 in 16 bits and 150 in 32 bits. The strict cases above show hour 24 and the used flag 1
    // being refused without the option.
    const QByteArray json =
        QByteArray(kJson)
            .replace("\"06:30\", \"temperature\": 21, \"used\": true", "\"24:61\", \"temperature\": -5, \"used\": 1")
            .replace("[[7,", "[[150,");
    const memdoc::ReadResult r = memdoc::ReadJson(json, {.allowDamaged = true});
    // With the option set, the values must be accepted without an error, not reported alongside a
    // result.
    ASSERT_TRUE(r.memory) << Texts(r).front();
    EXPECT_EQ(r.memory->lAssignment(1, 1), 150);
    // The values must arrive unchanged: the hour is not wrapped to 0, and the used flag stays 1
    // instead of becoming the usual -1 for true.
    EXPECT_EQ(r.memory->tSlots(7, 1), (TimeSlot{24, 61, -5, 1}));
}

} // namespace
} // namespace kv5::testing
