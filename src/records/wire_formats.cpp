/*
 * Strict, position-based parsers and matching writers for UUIDs and date-times. The date parser
 * checks length and separators first, then reads the digit groups, then leaves calendar and clock
 * ranges to QDate and QTime. It works out the UTC instant last. Failure at any step gives an empty
 * result, and the fraction rule is the caller's choice.
 */
#include "records/wire_formats.h"

#include <QTimeZone>

namespace quenvarel {
namespace {

// ASCII alone counts; `QChar::isDigit` would also accept digits of other scripts.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Reads `count` ASCII digits at `position`; -1 when any is missing or not a digit.
int digitsAt(QStringView text, qsizetype position, int count) {
    // The bounds check lets callers probe past the end, which the fraction loop and the zone
    // parsing both rely on.
    if (position < 0 || position + count > text.size()) {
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

std::optional<QUuid> parseCanonicalUuid(QStringView text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        // The shape is checked here because `QUuid::fromString` also accepts a form in braces.
        if (hyphenPosition ? text[i] != u'-' : !isHexDigit(text[i])) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString upperCaseUuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> parseInternetDateTime(QStringView text, FractionalSeconds fraction) {
    // yyyy-MM-ddTHH:mm:ss, then .f… as the rule says, then Z or ±hh:mm
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        // The length test comes first, so the index accesses stay in bounds. Twenty is the 19
        // characters up to the seconds plus at least one for the zone.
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

    qsizetype position = 19;
    int milliseconds = 0;
    if (text[position] == u'.') {
        if (fraction == FractionalSeconds::forbidden) {
            return std::nullopt;
        }
        int digits = 0;
        for (++position; position < text.size() && digitsAt(text, position, 1) >= 0; ++position, ++digits) {
            if (digits < 3) {
                // Digits past the third are counted and skipped, not rounded: .1239 gives 123.
                milliseconds = milliseconds * 10 + digitsAt(text, position, 1);
            }
        }
        if (digits == 0) {
            return std::nullopt;
        }
        // Scales a short fraction to milliseconds: .25 has read 25 with two digits, and one more
        // step makes it 250.
        for (; digits < 3; ++digits) {
            milliseconds *= 10;
        }
    } else if (fraction == FractionalSeconds::required) {
        return std::nullopt;
    }

    int offsetSeconds = 0;
    // Empty when the text ends right after the fraction; the size check below then rejects it.
    const QStringView zone = text.sliced(position);
    if (zone != u"Z") {
        const int offsetHours = digitsAt(zone, 1, 2);
        const int offsetMinutes = digitsAt(zone, 4, 2);
        // The size is tested before the characters are indexed, since `zone` may be shorter than
        // six.
        if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':' || offsetHours < 0 ||
            offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The sign covers hours and minutes together: -05:30 gives -19800. The offset is later
        // subtracted, so 11:30+02:00 becomes 09:30 UTC.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == u'-' ? -1 : 1);
    }

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // Rejects 30 February, year 0, hour 24 and a leap second written as 60.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // An offset can carry the instant out of the years four digits write (0001-01-01T00:00:00+01:00):
    // such a time could never be written back in this form.
    const QDateTime instant = QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
    if (instant.date().year() < 1 || instant.date().year() > 9999) {
        return std::nullopt;
    }
    return instant;
}

std::optional<QDateTime> parseWholeSecondDate(QStringView text) {
    return parseInternetDateTime(text, FractionalSeconds::forbidden);
}

QString wholeSecondUtcText(const QDateTime& date) {
    // Converted first because the Z is literal: 11:30:00.750+02:00 is written as 09:30:00Z.
    return date.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'");
}

} // namespace quenvarel
