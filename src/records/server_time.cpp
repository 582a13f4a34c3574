#include "records/server_time.h"

#include <QTimeZone>
#include <cmath>

namespace quenvarel {
namespace {

int digitsAt(QStringView text, qsizetype position, int count) {
    if (position + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t u = text[position + i].unicode();
        if (u < '0' || u > '9') {
            return -1;
        }
        value = value * 10 + (u - '0');
    }
    return value;
}

} // namespace

std::optional<QDateTime> parseServerTime(QStringView text) {
    // yyyy-MM-ddTHH:mm:ss.f… then Z or ±hh:mm
    if (text.size() < 22 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'.') {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }

    qsizetype position = 20;
    int milliseconds = 0;
    int fractionDigits = 0;
    while (position < text.size() && text[position].isDigit() && text[position].unicode() < 128) {
        if (fractionDigits < 3) {
            milliseconds = milliseconds * 10 + (text[position].unicode() - '0');
        }
        ++fractionDigits;
        ++position;
    }
    if (fractionDigits == 0) {
        return std::nullopt;
    }
    for (int i = fractionDigits; i < 3; ++i) {
        milliseconds *= 10;
    }

    int offsetSeconds = 0;
    const QStringView zone = text.sliced(position);
    if (zone == u"Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == u'+' || zone[0] == u'-') && zone[3] == u':') {
        const int offsetHours = digitsAt(zone, 1, 2);
        const int offsetMinutes = digitsAt(zone, 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

QString serverTimeText(const QDateTime& instant) {
    return instant.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
}

QDateTime ServerClock::at(double uptime) const {
    const double elapsed = std::max(0.0, uptime - referenceUptime);
    return referenceDate.addMSecs(static_cast<qint64>(std::floor(elapsed * 1000.0)));
}

} // namespace quenvarel
