/*
 * Reads and writes server times and projects the server's clock from its anchor.
 */
#include "records/server_time.h"

#include "records/wire_formats.h"

#include <cmath>

namespace quenvarel {

std::optional<QDateTime> parseServerTime(QStringView text) {
    return parseInternetDateTime(text, FractionalSeconds::required);
}

QString serverTimeText(const QDateTime& instant) {
    // The Z is literal text, so the instant must be in UTC first.
    return instant.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
}

QDateTime ServerClock::at(double uptime) const {
    const double elapsed = std::max(0.0, uptime - referenceUptime);
    // Rounds down: 1.2345 s adds 1234 ms.
    return referenceDate.addMSecs(static_cast<qint64>(std::floor(elapsed * 1000.0)));
}

} // namespace quenvarel
