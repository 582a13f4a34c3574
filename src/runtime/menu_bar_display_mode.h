#pragma once

// What the status item's label shows beside its symbol.

#include <QString>
#include <array>
#include <optional>

namespace quenvarel {

enum class MenuBarDisplayMode { elapsedTime, privateStatus, iconOnly };

inline constexpr std::array kMenuBarDisplayModes{
    MenuBarDisplayMode::elapsedTime, MenuBarDisplayMode::privateStatus, MenuBarDisplayMode::iconOnly};

// "elapsedTime", "privateStatus", "iconOnly".
inline QString rawValue(MenuBarDisplayMode mode) {
    switch (mode) {
    case MenuBarDisplayMode::elapsedTime:
        return QStringLiteral("elapsedTime");
    case MenuBarDisplayMode::privateStatus:
        return QStringLiteral("privateStatus");
    case MenuBarDisplayMode::iconOnly:
        return QStringLiteral("iconOnly");
    }
    return QStringLiteral("elapsedTime");
}

// A text that names no mode reads as `elapsedTime`.
inline MenuBarDisplayMode menuBarDisplayModeFromRawValue(QStringView raw) {
    for (const MenuBarDisplayMode mode : kMenuBarDisplayModes) {
        if (raw == rawValue(mode)) {
            return mode;
        }
    }
    return MenuBarDisplayMode::elapsedTime;
}

} // namespace quenvarel
