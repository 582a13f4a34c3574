#pragma once

// A team the user belongs to, as the session and the today snapshot name it.

#include "records/json_codec.h"
#include "records/record_hash.h"

namespace quenvarel {

struct TeamSummary {
    qint64 id = 0;
    QString name;
    QString slug;
    std::optional<QString> timezone;

    bool operator==(const TeamSummary&) const = default;
};
QUENVAREL_JSON_RECORD(TeamSummary, id, name, slug, timezone)

} // namespace quenvarel
