/*
 * Supplies the built-in base URL and judges a URL by its scheme and host.
 */
#include "api/base_url.h"

#include <QHostAddress>

namespace quenvarel {

QUrl configuredBaseURL() {
    static const QUrl url(QStringLiteral(QUENVAREL_API_BASE_URL));
    return url;
}

bool isHttpsOrLoopbackURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") {
        return true;
    }
    if (scheme != u"http") {
        return false;
    }
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

} // namespace quenvarel
