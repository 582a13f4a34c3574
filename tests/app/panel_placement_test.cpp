// Where the panel drops down, for a status item in a panel at the top or the bottom, in the middle or at
// an edge of the screen, and for a panel larger than the available area; and where a click the panel
// host reports in device pixels lies in the logical pixels windows are placed in, on scaled screens.

#include "app/panel_placement.h"

#include <gtest/gtest.h>
#include <vector>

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

// Where the window system says nothing of the panels' space (Wayland), the bar is read from the click:
// along the nearest edge, at least 48 pixels thick, and holding the click in its middle; the panel then
// opens clear of it, however far from the bar's middle the click landed.
TEST(PanelPlacement, WithoutAWorkAreaTheBarIsTakenFromTheClick) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QPoint click;
        QRect area;
    };
    const Case cases[] = {
        {"a bottom bar, clicked in its middle", {1064, 778}, QRect(0, 0, 1280, 752)},
        {"a bottom bar, clicked near the screen's edge", {1064, 790}, QRect(0, 0, 1280, 752)},
        {"a bottom bar, clicked near its top", {1064, 768}, QRect(0, 0, 1280, 737)},
        {"a top bar", {1145, 16}, QRect(0, 48, 1280, 752)},
        {"a bar on the left", {30, 400}, QRect(61, 0, 1219, 800)},
        {"a bar on the right", {1262, 400}, QRect(0, 0, 1232, 800)},
        {"a click far from every edge", {640, 400}, screen},
        {"a click off the screen", {-5, 400}, screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areaBesideEdgeBar(c.click, screen), c.area);
    }
    // The panel opened from Plasma's 44-pixel bottom bar ends above it, near the click.
    for (const int y : {760, 778, 795}) {
        const QPoint opened = panelPosition({1064, y}, QSize(380, 532), areaBesideEdgeBar({1064, y}, screen));
        EXPECT_LE(opened.y() + 532, 756) << y;
        EXPECT_LE(y - (opened.y() + 532), 48) << y;
    }
}

TEST(PanelPlacement, AClickInDevicePixelsLandsOnItsScreenInLogicalPixels) {
    // Each screen's logical geometry keeps the top-left corner of its device pixels (as Qt lays screens
    // out) and divides the size by the ratio.
    const ScreenScale plain{QRect(0, 0, 1920, 1080), 1};
    const ScreenScale doubled{QRect(0, 0, 1280, 800), 2};        // 2560 × 1600 device pixels
    const ScreenScale oneAndAHalf{QRect(0, 0, 1280, 720), 1.5};  // 1920 × 1080
    const ScreenScale doubledRight{QRect(2560, 0, 960, 540), 2}; // 1920 × 1080 right of `doubled`
    const ScreenScale halfRight{QRect(1920, 0, 1707, 960), 1.5}; // 2560 × 1440 right of `oneAndAHalf`
    // 1366 device pixels at 1.5 make 911 logical ones, which make 1367 again: the seam is a pixel off.
    const ScreenScale odd{QRect(0, 0, 911, 512), 1.5};
    const ScreenScale oddRight{QRect(1366, 0, 911, 512), 1.5};
    struct Case {
        const char* name;
        std::vector<ScreenScale> screens;
        QPoint native;
        qsizetype screen;
        QPoint logical;
    };
    const Case cases[] = {
        {"scale 1", {plain}, {1910, 14}, 0, {1910, 14}},
        {"scale 2, top right", {doubled}, {2550, 8}, 0, {1275, 4}},
        {"scale 2, bottom", {doubled}, {1000, 1590}, 0, {500, 795}},
        {"scale 1.5", {oneAndAHalf}, {1905, 15}, 0, {1270, 10}},
        {"second screen, both at 2", {doubled, doubledRight}, {3000, 20}, 1, {2780, 10}},
        {"first of two screens at 2", {doubled, doubledRight}, {2550, 20}, 0, {1275, 10}},
        {"second screen, both at 1.5", {oneAndAHalf, halfRight}, {2001, 30}, 1, {1974, 20}},
        {"on the seam, the screen that starts there", {odd, oddRight}, {1366, 10}, 1, {1366, 7}},
        {"the last column before the seam", {odd, oddRight}, {1365, 10}, 0, {910, 7}},
        {"just outside every screen: the nearest", {doubled, doubledRight}, {4490, 1200}, 1, {3525, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = logicalPoint(c.native, c.screens);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->screen, c.screen);
        EXPECT_EQ(found->point, c.logical);
    }
    EXPECT_FALSE(logicalPoint({10, 10}, {}));
}
