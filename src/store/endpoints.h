#pragma once

#include "api/api_client.h"

namespace quenvarel {

inline const QString kSessionEndpoint = QStringLiteral("api/macos/v1/session");

// The secret item that holds the bearer token.
inline const QString kAccessTokenAccount = QStringLiteral("access-token");

// "api/macos/v1/teams/{slug}/{rest}", the slug as one percent-encoded path segment.
inline QString teamEndpoint(const QString& slug, const QString& rest) {
    return QStringLiteral("api/macos/v1/teams/") + pathSegment(slug) + u'/' + rest;
}

} // namespace quenvarel
