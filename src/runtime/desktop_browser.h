#pragma once

#include <QUrl>

namespace quenvarel {

// Opens `url` with the desktop's default handler for its scheme (xdg-open), without waiting for it;
// false when the handler could not be started.
bool openInDesktopBrowser(const QUrl& url);

} // namespace quenvarel
