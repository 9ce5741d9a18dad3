#pragma once
// A directory made read-only for one scope, so that creating a file in it
// fails with EACCES, for root too: root passes permission checks only by its
// CAP_DAC_OVERRIDE capability, which is taken out of this thread's effective
// set for the scope (capabilities are per thread, so Qt's other threads are
// not touched) and put back after.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv5 {

class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(const QString& directory) : m_path(QFile::encodeName(directory))
    {
        EXPECT_EQ(::chmod(m_path.constData(), 0555), 0);
        if (::geteuid() == 0 && Get()) {
            __user_cap_data_struct lowered[2] = {m_caps[0], m_caps[1]};
            lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            m_lowered = Set(lowered);
            EXPECT_TRUE(m_lowered) << "cannot lower CAP_DAC_OVERRIDE";
        }
    }
    ~ReadOnlyDirectory() { Restore(); }
    // Makes the directory writable again before the scope ends.
    void Restore()
    {
        if (m_lowered)
            Set(m_caps);
        m_lowered = false;
        ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

private:
    bool Get()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, m_caps) == 0;
    }
    static bool Set(__user_cap_data_struct* caps)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, caps) == 0;
    }

    QByteArray m_path;
    __user_cap_data_struct m_caps[2]{};
    bool m_lowered = false;
};

} // namespace kv5
