/*
 * Translates a shortcut choice to and from its raw text, and to its letter and label. The switches
 * have no default case, so a new choice needs a case in both, and a place in kShortcutChoices
 * before its text can be read back.
 */
#include "runtime/shortcut_choice.h"

namespace quenvarel {

QString rawValue(ShortcutChoice choice) {
    switch (choice) {
    case ShortcutChoice::disabled:
        return QStringLiteral("disabled");
    case ShortcutChoice::controlOptionCommandT:
        return QStringLiteral("controlOptionCommandT");
    case ShortcutChoice::controlOptionCommandS:
        return QStringLiteral("controlOptionCommandS");
    case ShortcutChoice::controlOptionCommandR:
        return QStringLiteral("controlOptionCommandR");
    }
    Q_UNREACHABLE();
    return {};
}

// Searches rawValue's own results rather than a second table, so the two directions cannot
// disagree. The match is exact: "Disabled" or an empty text gives nothing.
std::optional<ShortcutChoice> shortcutChoiceFromRawValue(QStringView raw) {
    for (const ShortcutChoice choice : kShortcutChoices) {
        if (raw == rawValue(choice)) {
            return choice;
        }
    }
    return std::nullopt;
}

std::optional<char> letter(ShortcutChoice choice) {
    switch (choice) {
    case ShortcutChoice::disabled:
        return std::nullopt;
    case ShortcutChoice::controlOptionCommandT:
        return 'T';
    case ShortcutChoice::controlOptionCommandS:
        return 'S';
    case ShortcutChoice::controlOptionCommandR:
        return 'R';
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

QString label(ShortcutChoice choice) {
    const auto key = letter(choice);
    return key ? QStringLiteral("Ctrl+Alt+Super+") + QLatin1Char(*key) : QStringLiteral("Off");
}

} // namespace quenvarel
