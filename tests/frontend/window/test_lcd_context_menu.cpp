// The LCD's context menu: a right click on the LCD opens it and not on a
// key; its two entries copy the rows and save the dots as a PNG.

#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/window/AnimationRecording.h"
#include "frontend/window/KeyButton.h"
#include "frontend/window/LcdContextMenu.h"
#include "frontend/window/frmKv5.h"
#include "host/VirtualHost.h"
#include "lcd/LcdSnapshot.h"
#include "support/GifDecode.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace kv5 {
namespace {

class LcdMenu : public ::testing::Test {
protected:
    LcdMenu()
    {
        form.show();
        form.LCD().WriteText(QStringLiteral("Mistnost: 2"), 0, 4);
    }
    LcdContextMenu& contextMenu() { return *form.LCD().findChild<LcdContextMenu*>(); }
    void RightClick(QWidget& w)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, w.rect().center(), w.mapToGlobal(w.rect().center()));
        QApplication::sendEvent(&w, &event);
    }

    VirtualEventHost host;
    frmKv5 form{host};
};

TEST_F(LcdMenu, OpensOnTheLcdWithItsEntries)
{
    QMenu& menu = contextMenu().menu();
    RightClick(form.cmdT(1));
    EXPECT_FALSE(menu.isVisible());
    RightClick(form.LCD());
    EXPECT_TRUE(menu.isVisible());
    QStringList entries;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            entries << action->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Kopírovat text"), QStringLiteral("Uložit obrázek…"),
                                    QStringLiteral("Nahrát animaci…"), QStringLiteral("Ukončit animaci"),
                                    QStringLiteral("Nahrát skript…"), QStringLiteral("Ukončit nahrávání"),
                                    QStringLiteral("Uložit stav…"), QStringLiteral("Načíst stav…"),
                                    QStringLiteral("Vrátit čas…"), QStringLiteral("Zpět: vrácení času"),
                                    QStringLiteral("Čas…"), QStringLiteral("Upravit programy…")}));
    menu.hide();
}

TEST_F(LcdMenu, OpensTheScheduleEditor)
{
    EXPECT_EQ(form.scheduleEditor(), nullptr);
    contextMenu().menu().actions().last()->trigger();
    ASSERT_NE(form.scheduleEditor(), nullptr);
    EXPECT_TRUE(form.scheduleEditor()->isVisible());
}

TEST_F(LcdMenu, CopiesTheEightRowsAsPlainText)
{
    contextMenu().menu().actions().at(0)->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, form.LCD().ScreenText());
    EXPECT_EQ(text.split(QLatin1Char('\n')).size(), 8);
    EXPECT_EQ(text.split(QLatin1Char('\n')).at(3).trimmed(), QStringLiteral("Mistnost: 2"));
}

TEST_F(LcdMenu, SavesTheDotsEnlargedByWholePixels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lcd.png"));
    for (int scale = 1; scale <= 4; ++scale) {
        ASSERT_EQ(ErrorText(contextMenu().saveImage(path, scale)), QString());
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage dots = form.LCD().DisplayImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), dots.size() * scale);
        bool same = true;
        for (int y = 0; y < saved.height() && same; ++y)
            for (int x = 0; x < saved.width() && same; ++x)
                same = saved.pixel(x, y) == dots.pixel(x / scale, y / scale);
        EXPECT_TRUE(same) << "scale " << scale;
    }
    EXPECT_NE(ErrorText(contextMenu().saveImage(dir.filePath(QStringLiteral("no/such/dir/lcd.png")), 1)), QString());
}

// HOME and XDG_CONFIG_HOME (where user-dirs.dirs names the Pictures folder)
// set to a temporary home for the test's lifetime.
class TemporaryHome {
public:
    TemporaryHome()
        : m_home("HOME", QFile::encodeName(m_dir.path())),
          m_config("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral(".config"))))
    {
        EXPECT_TRUE(m_dir.isValid());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void mkdir(const QString& name) const { ASSERT_TRUE(QDir().mkpath(path(name))); }
    // user-dirs.dirs as xdg-user-dirs writes it, naming the Pictures folder.
    void setPicturesFolder(const QString& name) const
    {
        mkdir(QStringLiteral(".config"));
        QFile f(path(QStringLiteral(".config/user-dirs.dirs")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("XDG_PICTURES_DIR=\"$HOME/" + name.toUtf8() + "\"\n");
    }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_config;
};

// The file dialog starts in the working directory, as every file dialog of
// the window does before a file was chosen, whatever Pictures folder the
// user has.
TEST_F(LcdMenu, TheImageDialogStartsInTheWorkingDirectory)
{
    struct Case {
        const char* name;
        const char* picturesSetting; // XDG_PICTURES_DIR under $HOME, nullptr: none set
        const char* made;            // the folder made under $HOME, nullptr: none
    };
    const std::vector<Case> cases{
        {"~/Pictures", nullptr, "Pictures"},
        {"user-dirs.dirs", "Obrázky", "Obrázky"},
        {"user-dirs.dirs, folder missing", "Obrázky", nullptr},
        {"no Pictures folder", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const TemporaryHome home;
        if (c.picturesSetting)
            home.setPicturesFolder(QString::fromUtf8(c.picturesSetting));
        if (c.made)
            home.mkdir(QString::fromUtf8(c.made));
        EXPECT_EQ(contextMenu().proposedImagePath().toStdString(),
                  QDir::current().absoluteFilePath(QStringLiteral("kv5-lcd.png")).toStdString())
            << c.name;
    }
}

// Answers the dialogs of "Uložit obrázek…" as they open: the scale (its
// default, 2×), then the file dialog, whose start is recorded and which gets
// `file` (empty: cancelled).
class ImageDialogs {
public:
    explicit ImageDialogs(QString file) : m_file(std::move(file))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(1);
    }
    std::string start; // what the file dialog proposed, empty before it opened
    QString folder;    // the folder it started in
    QStringList filters;
    QString scaleTitle; // the scale dialog's title, and its width
    int scaleWidth = 0;

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* scale = qobject_cast<QInputDialog*>(modal)) {
            scaleTitle = scale->windowTitle();
            scaleWidth = scale->width();
            scale->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            folder = files->directory().absolutePath();
            filters = files->nameFilters();
            start = files->directory()
                        .filePath(files->selectedFiles().value(0).section(QLatin1Char('/'), -1))
                        .toStdString();
            if (m_file.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(m_file);
                static_cast<QDialog*>(files)->accept(); // QFileDialog's own accept() takes the file
            }
        }
    }

    QString m_file;
    QTimer m_timer;
};

// After a save, the dialog starts in that folder for the rest of the run;
// a cancelled dialog changes nothing, and a folder that is gone meanwhile
// gives way to the working directory again.
TEST_F(LcdMenu, TheImageDialogStartsInTheFolderUsedLast)
{
    const TemporaryHome home;
    home.mkdir(QStringLiteral("Pictures"));
    home.mkdir(QStringLiteral("shots"));
    const QString pictures = QDir::current().absoluteFilePath(QStringLiteral("kv5-lcd.png"));
    const QString saved = home.path(QStringLiteral("shots/b2.png"));
    QAction* save = contextMenu().menu().actions().at(1);
    {
        ImageDialogs answers{saved};
        save->trigger();
        EXPECT_EQ(answers.start, pictures.toStdString());
    }
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(QImage(saved).size(), form.LCD().DisplayImage().size() * 2);
    const QString again = home.path(QStringLiteral("shots/kv5-lcd.png"));
    EXPECT_EQ(contextMenu().proposedImagePath().toStdString(), again.toStdString());
    {
        ImageDialogs answers{QString()};
        save->trigger();
        EXPECT_EQ(answers.start, again.toStdString());
    }
    EXPECT_EQ(contextMenu().proposedImagePath().toStdString(), again.toStdString()) << "a cancelled dialog";
    ASSERT_TRUE(QDir(home.path(QStringLiteral("shots"))).removeRecursively());
    EXPECT_EQ(contextMenu().proposedImagePath().toStdString(), pictures.toStdString());
}

// "Nahrát animaci…" asks as "Uložit obrázek…" does (the scale, 2× by
// default; the file, from the working directory), then records until
// "Ukončit animaci"; the caption says so meanwhile.
TEST_F(LcdMenu, TheAnimationEntryAsksTheScaleAndTheFileThenRecords)
{
    const TemporaryHome home;
    home.mkdir(QStringLiteral("Pictures"));
    const QString gif = home.path(QStringLiteral("Pictures/walk.gif"));
    AnimationRecording& animation = form.Animation();
    {
        ImageDialogs answers{gif};
        animation.startAction().trigger();
        EXPECT_EQ(answers.start, QDir::current().absoluteFilePath(QStringLiteral("kv5-lcd.gif")).toStdString());
    }
    ASSERT_TRUE(animation.isRecording());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Řídící jednotka KV5 – nahrává se animace"));
    form.LCD().WriteText(QStringLiteral("Mistnost: 3"), 0, 4);
    animation.stopAction().trigger();
    EXPECT_FALSE(animation.isRecording());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Řídící jednotka KV5"));
    const testing::DecodedGif decoded = testing::DecodeGif(gif);
    ASSERT_EQ(decoded.error, QString());
    EXPECT_EQ(QSize(decoded.width, decoded.height), form.LCD().DisplayImage().size() * 2);
    EXPECT_TRUE(decoded.frames.back().picture == LcdSnapshot(form.LCD(), 2));
}

// Every file dialog of the window and the editor starts in the folder of
// the file chosen last in any of them, and shows the files of its kind; the
// scale dialog is wide enough for its whole title.
TEST_F(LcdMenu, EveryFileDialogStartsWhereAFileWasChosenLast)
{
    const TemporaryHome home;
    home.mkdir(QStringLiteral("shots"));
    const QString saved = home.path(QStringLiteral("shots/b2.png"));
    {
        ImageDialogs answers{saved};
        contextMenu().menu().actions().at(1)->trigger();
        EXPECT_EQ(answers.filters, QStringList{QStringLiteral("Obrázky PNG (*.png)")});
    }
    ASSERT_TRUE(QFile::exists(saved));
    const QString shots = home.path(QStringLiteral("shots"));

    for (QAction* action : contextMenu().menu().actions())
        if (action->text() == QStringLiteral("Nahrát skript…"))
            action->trigger(); // the host's dialog: cancelled
    EXPECT_EQ(host.lastFileDialogStart(), QDir(shots).filePath(QStringLiteral("nahravka.kv5")));
    EXPECT_EQ(host.lastFileDialogFilter(), QStringLiteral("Skripty KV5 (*.kv5)"));

    {
        ImageDialogs answers{QString()};
        form.Animation().startAction().trigger();
        EXPECT_EQ(answers.start, QDir(shots).filePath(QStringLiteral("kv5-lcd.gif")).toStdString());
        EXPECT_EQ(answers.filters, QStringList{QStringLiteral("Animace GIF (*.gif)")});
        EXPECT_EQ(answers.scaleTitle, QStringLiteral("Nahrát animaci"));
        QFont bold = form.font();
        bold.setBold(true);
        EXPECT_GE(answers.scaleWidth, QFontMetrics(bold).horizontalAdvance(answers.scaleTitle) + 100)
            << "the title beside the title bar's buttons";
    }

    form.OpenScheduleEditor();
    for (const char* entry : {"Importovat…", "Exportovat…", "Exportovat graf…"}) {
        ImageDialogs answers{QString()};
        for (QAction* action : form.scheduleEditor()->actions())
            if (action->text() == QString::fromUtf8(entry))
                action->trigger();
        EXPECT_EQ(answers.folder, shots) << entry;
    }
}

} // namespace
} // namespace kv5
