#pragma once

#include <QObject>
#include <QUrl>

namespace quenvarel {

// The desktop's default handler for a URL's scheme, reached through xdg-open. xdg-open exits 0 once a
// handler has taken the URL and non-zero when none could (3: no handler or browser, 4: the handler
// failed); it may first run for a while, as it can wait for the browser to take over.
class DesktopBrowser final : public QObject {
    Q_OBJECT

public:
    // The process's one opener: lives on the main thread, as long as the application object.
    static DesktopBrowser& instance();
    ~DesktopBrowser() override;

    // Starts xdg-open on `url` and returns without waiting for it; false when it could not be started.
    // A run that ends in failure later is announced by openFailed.
    bool open(const QUrl& url);

signals:
    // xdg-open did not hand `url` to any handler.
    void openFailed(const QUrl& url);

private:
    using QObject::QObject;
};

// DesktopBrowser::instance().open(url).
bool openInDesktopBrowser(const QUrl& url);

} // namespace quenvarel
