#pragma once

// Text forms of the few typed values on the wire: UUIDs and whole-second UTC dates.

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace quenvarel {

// The canonical 36-character form (8-4-4-4-12 hexadecimal digits), in either letter case; nothing else.
std::optional<QUuid> parseCanonicalUuid(QStringView text);
// Upper-case canonical form, as written on the wire.
QString upperCaseUuidText(const QUuid& uuid);

enum class FractionalSeconds { forbidden, required };

// ISO-8601 internet date-time ("2024-05-06T09:30:00Z", "…+02:00"), with or without a fractional part as
// `fraction` demands. Milliseconds are kept; further digits are dropped.
std::optional<QDateTime> parseInternetDateTime(QStringView text, FractionalSeconds fraction);

// ISO-8601 internet date-time with whole seconds ("2024-05-06T09:30:00Z", or an offset "+02:00");
// a fractional part does not parse.
std::optional<QDateTime> parseWholeSecondDate(QStringView text);
// UTC with whole seconds: "2024-05-06T09:30:00Z" (any fraction is dropped).
QString wholeSecondUtcText(const QDateTime& date);

} // namespace quenvarel
