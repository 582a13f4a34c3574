#pragma once

// What the tests of the windows share: finding the rows of a list, pressing a control as a user and as
// an assistive tool do, and, for the tests that write pictures of the windows (with
// QUENVAREL_SCREENSHOT_DIR set), a dark desktop palette, which the windows follow as they follow the
// desktop's.

#include <QAccessible>
#include <QColor>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace quenvarel::testing {

// The first shown item under `under` whose objectName starts with `prefix`, among the items drawn: the
// rows of a list are named by what they show, and its delegates have no object parent to find them by.
inline QQuickItem* findShown(QQuickItem* under, const QString& prefix) {
    const auto children = under->childItems();
    for (QQuickItem* item : children) {
        if (!item->isVisible()) {
            continue;
        }
        if (item->objectName().startsWith(prefix)) {
            return item;
        }
        if (QQuickItem* found = findShown(item, prefix)) {
            return found;
        }
    }
    return nullptr;
}

// A real click in the middle of the item.
inline void click(QQuickWindow* window, QQuickItem* item) {
    ASSERT_TRUE(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// What an assistive tool's action does (its "Press", or a switch's "Toggle"): the item's accessible
// action, which must come with a name to find the item by.
inline void pressAsAssistiveTool(QQuickItem* item,
                                 const QString& action = QAccessibleActionInterface::pressAction()) {
    ASSERT_TRUE(item);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    accessible->actionInterface()->doAction(action);
}

inline QPalette darkDesktopPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    return dark;
}

} // namespace quenvarel::testing
