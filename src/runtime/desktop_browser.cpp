#include "runtime/desktop_browser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

namespace quenvarel {

DesktopBrowser& DesktopBrowser::instance() {
    // Owned by the application object, so the runs still watched end with it rather than after it.
    static QPointer<DesktopBrowser> browser;
    if (!browser) {
        browser = new DesktopBrowser(QCoreApplication::instance());
    }
    return *browser;
}

DesktopBrowser::~DesktopBrowser() {
    // Runs still under way end with the application: xdg-open is stopped (a browser it started runs on),
    // and that is no failure to report.
    for (QProcess* run : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        run->disconnect(this);
        run->kill();
        run->waitForFinished();
    }
}

bool DesktopBrowser::open(const QUrl& url) {
    auto* process = new QProcess(this);
    // Output goes where ours goes, as for any program the desktop starts; none is read here, so a chatty
    // browser can never fill a pipe and stall.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process, url](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || exitCode != 0) {
                    emit openFailed(url);
                }
            });
    // The URL is one argument of the handler, never text for a shell.
    process->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    // Only the start is waited for (the exec of a program), as a detached start would; never its end.
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

bool openInDesktopBrowser(const QUrl& url) {
    return DesktopBrowser::instance().open(url);
}

} // namespace quenvarel
