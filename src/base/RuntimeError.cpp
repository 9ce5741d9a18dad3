/*
 * Keeps one process-wide record of the latest error next to the exception that carries it. Raising
 * fills in a missing description, stores the record, then throws the same data. Catching the
 * exception leaves the record in place until it is cleared or replaced.
 */
#include "base/RuntimeError.h"

namespace kv5 {

namespace {
ErrorInfo& currentError()
{
    static ErrorInfo current;
    return current;
}
} // namespace

// m_info is declared before m_what, so the text is built from the filled m_info; `info` has been
// moved from by then.
RuntimeError::RuntimeError(ErrorInfo info) : m_info(std::move(info)), m_what(ErrorMessageText(m_info).toStdString()) {}

QString DefaultDescription(std::int32_t number)
{
    switch (number) {
    case err::InvalidProcedureCall: return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow: return QStringLiteral("Overflow");
    case err::SubscriptOutOfRange: return QStringLiteral("Subscript out of range");
    case err::SetNotSupportedAtRuntime: return QStringLiteral("Set not supported at runtime");
    case err::GetNotSupportedAtRuntime: return QStringLiteral("Get not supported at runtime");
    default: return {};
    }
}

// The reference follows the live record, so copy it to keep an error past the next raise or clear.
const ErrorInfo& Err() { return currentError(); }

void ClearError() { currentError() = ErrorInfo{}; }

void SetCurrentError(const ErrorInfo& info) { currentError() = info; }

void RaiseError(std::int32_t number, const QString& source, const QString& description, const QString& helpFile,
                std::int32_t helpContext)
{
    ErrorInfo info{number, source, description.isEmpty() ? DefaultDescription(number) : description, helpFile,
                   helpContext};
    // Stored before the throw, because the move there gives up the contents of `info`.
    currentError() = info;
    throw RuntimeError(std::move(info));
}

// Number 9 with its standard description and no source gives "Run-time error '9':", a blank line,
// then "Subscript out of range".
QString ErrorMessageText(const ErrorInfo& info)
{
    QString text = QStringLiteral("Run-time error '%1':").arg(info.Number);
    if (!info.Description.isEmpty())
        text += QStringLiteral("\n\n") + info.Description;
    if (!info.Source.isEmpty())
        text += QStringLiteral("\n(") + info.Source + QLatin1Char(')');
    return text;
}

} // namespace kv5
