#pragma once

// The preferences file where users and their tools find it, opened by its path as an editor would
// see it, not through the app's own way of locating it.

#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace quenvarel::testing {

inline QString preferencesFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quenvarel/Quenvarel.conf");
}

} // namespace quenvarel::testing
