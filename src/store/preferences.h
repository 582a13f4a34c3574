/*
 * Hands each caller its own QSettings over one INI file; objects open at once in this process see
 * each other's changes immediately.
 */
#pragma once

// The per-user preferences (~/.config/Quenvarel/Quenvarel.conf).

#include <QSettings>
#include <memory>

namespace quenvarel {

inline const QString kDeviceIdPreference = QStringLiteral("device-id");

inline std::unique_ptr<QSettings> userPreferences() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Quenvarel"), QStringLiteral("Quenvarel"));
}

} // namespace quenvarel
