#pragma once
// The one error of the programs' file work (the memory file's neighbours,
// documents, pictures, animations, scripts, reports, the lock): the file as
// messages name it and the reason, one phrase. A call that can fail returns
// std::optional<FileError>, nothing on success; one that also yields a value
// takes a FileError& to fill and returns std::optional of the value.
// FileSystem.h's FileFailure stays the record of the system step that
// failed; FileErrorOf words it.

#include "os/FileSystem.h"

#include <QString>

#include <optional>
#include <utility>

namespace kv5 {

struct FileError {
    FileError() = default;
    FileError(QString path, QString reason, int errorNumber = 0, QString what = {})
        : path(std::move(path)), reason(std::move(reason)), errorNumber(errorNumber), what(std::move(what))
    {}

    QString path;        // the file as messages show it
    QString reason;      // "is a directory", "Permission denied", ...
    int errorNumber = 0; // the system's error code; 0 when the program refused by itself or none is known
    // The message's wording, %1 the path and %2 the reason ("the lock file
    // %1 cannot be locked (%2)"), either may be left out; empty for the
    // usual "<path>: <reason>".
    QString what;

    // What the programs print and show: the wording filled in, or
    // "<path>: <reason>", or the reason alone for a refusal that concerns
    // no file (nothing is being written). The path and the reason go in as
    // they are, whatever they hold.
    QString text() const
    {
        if (what.isEmpty())
            return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
        QString text;
        for (qsizetype i = 0; i < what.size(); ++i) {
            const QChar next = i + 1 < what.size() ? what[i + 1] : QChar();
            if (what[i] == QLatin1Char('%') && (next == QLatin1Char('1') || next == QLatin1Char('2'))) {
                text += next == QLatin1Char('1') ? path : reason;
                ++i;
            } else {
                text += what[i];
            }
        }
        return text;
    }
};

// The error of the failed step `failure` on the file shown as `path`.
inline FileError FileErrorOf(const QString& path, const FileFailure& failure)
{
    return {path, QString::fromLocal8Bit(FailureReason(failure)), failure.errnum};
}

// The text of `error`, empty when there is none: for the places that hand the
// message on (a box, a report line) and for tests that compare it.
inline QString ErrorText(const std::optional<FileError>& error) { return error ? error->text() : QString(); }

} // namespace kv5
