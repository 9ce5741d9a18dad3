#pragma once
// An environment variable set or removed for a scope, and put back after it.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kv5 {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is empty (nullopt).
    ScopedEnv(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

} // namespace kv5
