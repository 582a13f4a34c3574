// Where the panel drops down, for a status item in a panel at the top or the bottom, in the middle or at
// an edge of the screen, and for a panel larger than the available area.

#include "app/panel_placement.h"

#include <gtest/gtest.h>

using namespace quenvarel;

TEST(PanelPlacement, BesideTheClickAndInsideTheAvailableArea) {
    // A 1920 × 1080 screen with a 28-pixel panel at the top (or the bottom): the area left to windows.
    const QRect belowTopPanel(0, 28, 1920, 1052);
    const QRect aboveBottomPanel(0, 0, 1920, 1052);
    const QSize panel(380, 520);
    struct Case {
        const char* name;
        QPoint click;
        QSize size;
        QRect available;
        QPoint expected;
    };
    const Case cases[] = {
        {"top panel, middle", {960, 14}, panel, belowTopPanel, {770, 28}},
        {"top panel, right edge", {1910, 14}, panel, belowTopPanel, {1540, 28}},
        {"top panel, left edge", {5, 14}, panel, belowTopPanel, {0, 28}},
        {"click below the panel's own edge", {960, 40}, panel, belowTopPanel, {770, 44}},
        {"bottom panel, middle", {960, 1066}, panel, aboveBottomPanel, {770, 532}},
        {"bottom panel, right edge", {1915, 1066}, panel, aboveBottomPanel, {1540, 532}},
        {"a second screen to the right", {2900, 14}, panel, QRect(1920, 28, 1280, 996), {2710, 28}},
        {"taller than the area: top-left kept in", {960, 14}, QSize(380, 2000), belowTopPanel, {770, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelPosition(c.click, c.size, c.available), c.expected);
    }
}
