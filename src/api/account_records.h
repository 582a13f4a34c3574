#pragma once

// Records of the session and sign-in endpoints.

#include "records/json_codec.h"
#include "records/record_hash.h"
#include "records/team_summary.h"

namespace quenvarel {

struct User {
    qint64 id = 0;
    QString name;
    QString email;

    bool operator==(const User&) const = default;
};
QUENVAREL_JSON_RECORD(User, id, name, email)

struct SessionData {
    User user;
    std::optional<TeamSummary> defaultTeam;
    QList<TeamSummary> teams;
    // Web destinations by name; the client reads "account".
    json::StringMap<QUrl> links;

    bool operator==(const SessionData&) const = default;
};
QUENVAREL_JSON_RECORD(SessionData, user, defaultTeam, teams, links)

// Result of the authorization-code exchange; only the access token is used, the other two must be
// present all the same.
struct TokenData {
    QString accessToken;
    QString tokenType;
    QString expiresAt;

    bool operator==(const TokenData&) const = default;
};
QUENVAREL_JSON_RECORD(TokenData, accessToken, tokenType, expiresAt)

// Result of the sign-out request.
struct RevocationData {
    bool revoked = false;

    bool operator==(const RevocationData&) const = default;
};
QUENVAREL_JSON_RECORD(RevocationData, revoked)

} // namespace quenvarel

QUENVAREL_JSON_CODEC_DECLARE(quenvarel::SessionData)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::TokenData)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::RevocationData)
