#pragma once

#include <QUrl>

namespace quenvarel {

// The server base URL compiled into this build (the QUENVAREL_API_BASE_URL build setting).
QUrl configuredBaseURL();

// An https URL, or a plain http one to a loopback host (the demo server). The only kind of URL the client
// sends its token to or opens in the browser.
bool isHttpsOrLoopbackURL(const QUrl& url);

} // namespace quenvarel
