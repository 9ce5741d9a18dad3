#pragma once
// Run-time errors and the current error.
//
// A failure is a RuntimeError exception: raising it ends the operation and
// every caller up to the nearest one that catches it. Raising also records the
// error as the current error, which stays readable (Err()) until ClearError().

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace kv5 {

struct ErrorInfo {
    std::int32_t Number = 0;
    QString Source;
    QString Description;
    QString HelpFile;
    std::int32_t HelpContext = 0;
};

namespace err {
inline constexpr std::int32_t InvalidProcedureCall = 5;
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t SetNotSupportedAtRuntime = 382;
inline constexpr std::int32_t GetNotSupportedAtRuntime = 393;
// Base of the numbers that objects define for their own errors (0x80040000).
inline constexpr std::int32_t ObjectErrorBase = -2147221504;
} // namespace err

class RuntimeError : public std::exception {
public:
    explicit RuntimeError(ErrorInfo info);
    const ErrorInfo& info() const noexcept { return m_info; }
    std::int32_t number() const noexcept { return m_info.Number; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ErrorInfo m_info;
    std::string m_what;
};

// The standard description of a known error number, empty for unknown ones.
QString DefaultDescription(std::int32_t number);

// The current error: the one raised last, until cleared.
const ErrorInfo& Err();
void ClearError();
// Makes `info` the current error without raising it.
void SetCurrentError(const ErrorInfo& info);

// Records the error as current and throws it. An empty description takes the
// standard one of the number.
[[noreturn]] void RaiseError(std::int32_t number, const QString& source = {}, const QString& description = {},
                             const QString& helpFile = {}, std::int32_t helpContext = 0);

// The text shown when an error reaches the top unhandled.
QString ErrorMessageText(const ErrorInfo& info);

} // namespace kv5
