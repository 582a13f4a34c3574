#pragma once

// The application object: it builds the system's long-lived objects once, in order, and wires them.
// Later the login-item controller and the shortcut manager join between the store and the coordinator,
// and the windows and the status item are declared here; until then nothing is shown.

#include "app/single_instance.h"
#include "runtime/app_runtime_coordinator.h"
#include "store/app_store.h"

#include <QObject>
#include <QUrl>
#include <memory>

namespace quenvarel {

class QuenvarelApp : public QObject {
    Q_OBJECT

public:
    // Builds the store over `baseURL` (the configured one in the product) and the coordinator; starts
    // nothing.
    explicit QuenvarelApp(QUrl baseURL, StoreEnvironment environment = {}, QObject* parent = nullptr);
    ~QuenvarelApp() override;

    AppStore& store() { return *m_store; }
    AppRuntimeCoordinator& coordinator() { return *m_coordinator; }

    // Serves later `quenvarel` processes for as long as this object lives: their URLs go to the sign-in,
    // their other requests to the signals below.
    void serveHandOver(std::unique_ptr<SingleInstanceServer> server);

    // A quenvarel: URL this process was given or handed: the callback of the sign-in that waits, if any
    // (otherwise ignored). Delivered from the event loop, never inside the caller.
    void openURL(const QUrl& url);

    // Starts a browser sign-in (until the windows offer one).
    void startSignIn();

    // Starts the synchronization loop; later calls do nothing.
    void start();

signals:
    // A later `quenvarel` without a URL: the main window should come forward.
    void showMainWindowRequested();

private:
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    std::unique_ptr<SingleInstanceServer> m_handOver;
};

} // namespace quenvarel
