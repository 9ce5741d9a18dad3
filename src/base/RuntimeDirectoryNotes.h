#pragma once
// Qt's own notes about the XDG runtime folder, kept off standard error: our
// programs never use that folder (see the .cpp for why Qt looks at it).

#include <QtGlobal>

class QString;

namespace kv5 {

// While it lives, Qt's warnings about the XDG runtime folder
// ("QStandardPaths: XDG_RUNTIME_DIR not set, ...") are dropped; every other
// message goes to the handler that was installed before it. Make one at the
// start of main(), before the application object; instances nest.
class RuntimeDirectoryNoteFilter {
public:
    RuntimeDirectoryNoteFilter();
    ~RuntimeDirectoryNoteFilter();
    RuntimeDirectoryNoteFilter(const RuntimeDirectoryNoteFilter&) = delete;
    RuntimeDirectoryNoteFilter& operator=(const RuntimeDirectoryNoteFilter&) = delete;

    // Whether Qt's message `text` of `type` is one of those notes.
    static bool isRuntimeDirectoryNote(QtMsgType type, const QString& text);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler m_next;
    RuntimeDirectoryNoteFilter* m_outer;
};

} // namespace kv5
