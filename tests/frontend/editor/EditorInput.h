#pragma once
// Keyboard input into the schedule editor's tables, as a user types it.

#include <QAbstractSpinBox>
#include <QApplication>
#include <QModelIndex>
#include <QString>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace kv5::testing {

inline void Commit(QTableView& table, const QString& rest);

// Types `text` into a table cell as a user does: the cell becomes
// current, the first key opens its editor, Enter commits.
inline void TypeInto(QTableView& table, const QModelIndex& cell, const QString& text)
{
    table.setCurrentIndex(cell);
    QTest::keyClick(&table, text.at(0).toLatin1());
    Commit(table, text.mid(1));
}
// Opens a cell's editor and closes it again with Enter, changing nothing.
inline void OpenAndCommit(QTableView& table, const QModelIndex& cell)
{
    table.setCurrentIndex(cell);
    table.edit(cell);
    Commit(table, {});
}
// Types the rest into the open cell editor and presses Enter.
inline void Commit(QTableView& table, const QString& rest)
{
    auto* input = table.findChild<QAbstractSpinBox*>();
    ASSERT_NE(input, nullptr) << "no cell editor opened";
    QTest::keyClicks(input, rest);
    QTest::keyClick(input, Qt::Key_Return);
    // The view commits and closes the editor through queued calls.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(table.findChild<QAbstractSpinBox*>(), nullptr) << "the cell editor stays open";
}

} // namespace kv5::testing
