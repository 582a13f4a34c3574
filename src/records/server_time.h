#pragma once

// The server's clock: its time text, and a running reading of it anchored to the boot clock.

#include <QDateTime>
#include <QString>
#include <optional>

namespace quenvarel {

// ISO-8601 internet date-time with a fractional part and a zone designator
// ("2024-05-06T09:30:00.250Z", "2024-05-06T11:30:00.250+02:00"); text without either does not parse.
// Milliseconds are kept; further digits are dropped.
std::optional<QDateTime> parseServerTime(QStringView text);

// UTC with exactly three fractional digits: "2024-05-06T09:30:00.250Z".
QString serverTimeText(const QDateTime& instant);

// When the boot clock read `referenceUptime` seconds, the server's clock read `referenceDate`.
struct ServerClock {
    QDateTime referenceDate;
    double referenceUptime = 0;

    // The server's time when the boot clock reads `uptime`; never earlier than the anchor.
    QDateTime at(double uptime) const;

    bool operator==(const ServerClock&) const = default;
};

} // namespace quenvarel
