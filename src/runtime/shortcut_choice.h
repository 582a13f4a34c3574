#pragma once

// The two global shortcut actions and the combinations a user may pick for them.

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace quenvarel {

// Also the hot key's numeric identifier.
enum class ShortcutAction : quint32 { startOrSwitch = 1, stop = 2 };

// Control+Alt+Super with a letter, so an ordinary desktop or accessibility shortcut is never taken.
// The raw values keep their historical names: they are what the preferences hold.
enum class ShortcutChoice { disabled, controlOptionCommandT, controlOptionCommandS, controlOptionCommandR };

inline constexpr std::array kShortcutChoices{ShortcutChoice::disabled, ShortcutChoice::controlOptionCommandT,
                                             ShortcutChoice::controlOptionCommandS,
                                             ShortcutChoice::controlOptionCommandR};

// "disabled", "controlOptionCommandT", …
QString rawValue(ShortcutChoice choice);
// Absent for any other text.
std::optional<ShortcutChoice> shortcutChoiceFromRawValue(QStringView raw);
// "Off", "Ctrl+Alt+Super+T", …
QString label(ShortcutChoice choice);
// The letter pressed with the modifiers; absent for `disabled`.
std::optional<char> letter(ShortcutChoice choice);

} // namespace quenvarel
