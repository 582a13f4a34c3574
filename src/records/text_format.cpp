/*
 * Small text helpers for trimmed input and clock-style durations.
 */
#include "records/text_format.h"

namespace quenvarel {

std::optional<QString> nonBlankTrimmed(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString clockText(qint64 seconds) {
    const qint64 total = seconds < 0 ? 0 : seconds;
    // Hours take as many digits as they need: 90061 seconds gives 25:01:01.
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

} // namespace quenvarel
