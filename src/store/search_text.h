#pragma once

#include <QString>
#include <optional>

namespace quenvarel {

// The search text as it is sent: trimmed, and only when at least two user-perceived characters remain.
std::optional<QString> searchQueryToSend(const QString& text);

} // namespace quenvarel
