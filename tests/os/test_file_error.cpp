// The text of a file error: what the programs print and show, with the file's
// name and the reason put in as they are.

#include "os/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kv5 {
namespace {

struct TextCase {
    const char* name;
    FileError error;
    const char* text;
};

class FileErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FileErrorText, NamesTheFileAndTheReason)
{
    EXPECT_EQ(GetParam().error.text(), QString::fromUtf8(GetParam().text));
}

const TextCase kTexts[] = {
    {"PathAndReason", {"/tmp/a.gif", "Permission denied", EACCES, {}}, "/tmp/a.gif: Permission denied"},
    {"NoFile", {{}, "no animation is being written", 0, {}}, "no animation is being written"},
    {"Wording",
     {"/tmp/m.bin.lock", "Read-only file system", EROFS, "the lock file %1 cannot be locked (%2)"},
     "the lock file /tmp/m.bin.lock cannot be locked (Read-only file system)"},
    // A name or a reason that looks like a placeholder is not filled in again.
    {"PlaceholdersInTheName",
     {"/tmp/%2 and %1.bin", "is %1", 0, "the lock file %1 cannot be locked (%2)"},
     "the lock file /tmp/%2 and %1.bin cannot be locked (is %1)"},
    {"PlaceholdersWithoutWording", {"/tmp/%1", "%2", 0, {}}, "/tmp/%1: %2"},
    {"ReasonOnly",
     {"/tmp/s.kv5", "/tmp/s.kv5 cannot be saved", 0, "Skript nelze uložit: %2"},
     "Skript nelze uložit: /tmp/s.kv5 cannot be saved"},
    {"PathOnly", {"/tmp/s.kv5", {}, 0, "Nahrávání už běží do %1."}, "Nahrávání už běží do /tmp/s.kv5."},
    {"OtherPercents", {"/tmp/a", "full", 0, "100% of %1: %3 %2%"}, "100% of /tmp/a: %3 full%"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileErrorText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileErrorOf, TakesTheSystemsReasonAndNumber)
{
    FileFailure failure{};
    failure.step = FileStep::OpenForWriting;
    failure.errnum = ENOSPC;
    failure.reason = "No space left on device";
    failure.path = "/tmp/out.png";
    const FileError error = FileErrorOf(QStringLiteral("out.png"), failure);
    EXPECT_EQ(error.errorNumber, ENOSPC);
    EXPECT_EQ(error.text(), QStringLiteral("out.png: No space left on device"));
    EXPECT_EQ(ErrorText(error), error.text());
    EXPECT_EQ(ErrorText(std::nullopt), QString());
}

} // namespace
} // namespace kv5
