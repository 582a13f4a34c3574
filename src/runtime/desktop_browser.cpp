#include "runtime/desktop_browser.h"

#include <QProcess>

namespace quenvarel {

bool openInDesktopBrowser(const QUrl& url) {
    // The URL is one argument of the handler, never text for a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace quenvarel
