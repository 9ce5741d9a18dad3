// GoogleTest entry point for every suite: widgets need a QApplication, and the
// suites run on Qt's offscreen platform so that no display is needed.
#include "base/RuntimeDirectoryNotes.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const kv5::RuntimeDirectoryNoteFilter runtimeDirectoryNotes;
    QApplication app(argc, argv);
    // As the emulator names itself: the ASCII name that forms the window class.
    QApplication::setApplicationName(QStringLiteral("Kv5_emulator"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
