#include "base/RuntimeDirectoryNotes.h"

#include <QString>

// Every start of a Qt GUI program (Qt 6.4, the offscreen platform included)
// asks QStandardPaths for the XDG runtime folder, only to see whether a
// "flatpak-info" file lies there. Where XDG_RUNTIME_DIR is not set (root
// shells, cron, containers, CI) or names a folder that is not the user's
// own (su without -l), Qt answers with a warning on standard error and falls
// back to a folder in /tmp. None of our programs keeps anything in the runtime
// folder, so the warning tells their users nothing; and a program without
// XDG_RUNTIME_DIR is not in a Flatpak sandbox (Flatpak always sets it), so the
// probe's answer is right without it.
//
// Setting XDG_RUNTIME_DIR ourselves would silence Qt too, but only by
// inventing a folder the session does not have, and it would pass that
// invention on to every process we start. So the environment stays as it is
// and only these notes are dropped: Qt's warnings that start with
// "QStandardPaths: " and are about the runtime folder. Every other message,
// from Qt or from us, reaches standard error as before.

namespace kv5 {

namespace {

RuntimeDirectoryNoteFilter* g_current = nullptr;

} // namespace

RuntimeDirectoryNoteFilter::RuntimeDirectoryNoteFilter()
    : m_next(qInstallMessageHandler(&RuntimeDirectoryNoteFilter::handle)), m_outer(g_current)
{
    g_current = this;
}

RuntimeDirectoryNoteFilter::~RuntimeDirectoryNoteFilter()
{
    qInstallMessageHandler(m_next);
    g_current = m_outer;
}

bool RuntimeDirectoryNoteFilter::isRuntimeDirectoryNote(QtMsgType type, const QString& text)
{
    return type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: "))
           && (text.contains(QLatin1String("XDG_RUNTIME_DIR")) || text.contains(QLatin1String("runtime directory")));
}

void RuntimeDirectoryNoteFilter::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (isRuntimeDirectoryNote(type, text))
        return;
    // The handler below the innermost filter; a filter made right over
    // another one has this function below it, and passes on to what is below
    // that one. qInstallMessageHandler gives back Qt's default handler when
    // none was installed before, so the chain ends in Qt's output.
    for (const RuntimeDirectoryNoteFilter* filter = g_current; filter; filter = filter->m_outer) {
        if (filter->m_next != &RuntimeDirectoryNoteFilter::handle) {
            filter->m_next(type, context, text);
            return;
        }
    }
}

} // namespace kv5
