#pragma once

#include <QString>
#include <optional>

namespace quenvarel {

// White space and line breaks removed at both ends; absent when nothing is left.
std::optional<QString> nonBlankTrimmed(const QString& text);

// "HH:MM:SS" of a number of seconds; negative counts as zero and hours do not wrap at 24.
QString clockText(qint64 seconds);

} // namespace quenvarel
