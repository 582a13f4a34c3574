#pragma once

#include <QUrl>

namespace quenvarel {

// The server base URL compiled into this build (the QUENVAREL_API_BASE_URL build setting).
QUrl configuredBaseURL();

// Plain http is accepted only for a loopback host (the demo server); everything else must be https.
bool isPermittedBaseURL(const QUrl& url);

} // namespace quenvarel
