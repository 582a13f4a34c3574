#include "app/quenvarel_app.h"

namespace quenvarel {

QuenvarelApp::QuenvarelApp(QUrl baseURL, StoreEnvironment environment, QObject* parent)
    : QObject(parent), m_store(std::make_unique<AppStore>(std::move(baseURL), std::move(environment))),
      m_coordinator(std::make_unique<AppRuntimeCoordinator>()) {}

// The hand-over goes first, so no request arrives while the rest is taken down.
QuenvarelApp::~QuenvarelApp() {
    m_handOver.reset();
}

void QuenvarelApp::serveHandOver(std::unique_ptr<SingleInstanceServer> server) {
    m_handOver = std::move(server);
    if (!m_handOver) {
        return;
    }
    connect(m_handOver.get(), &SingleInstanceServer::urlReceived, this, &QuenvarelApp::openURL);
    connect(m_handOver.get(), &SingleInstanceServer::showMainWindowRequested, this,
            &QuenvarelApp::showMainWindowRequested);
    connect(m_handOver.get(), &SingleInstanceServer::signInRequested, this, &QuenvarelApp::startSignIn);
}

void QuenvarelApp::openURL(const QUrl& url) {
    QMetaObject::invokeMethod(
        &m_store->webAuthentication(),
        [service = &m_store->webAuthentication(), url] { service->receiveCallback(url); },
        Qt::QueuedConnection);
}

void QuenvarelApp::startSignIn() {
    // The task runs on by itself; the store outlives it.
    [[maybe_unused]] auto task = m_store->signIn();
}

void QuenvarelApp::start() {
    m_coordinator->start(*m_store);
}

} // namespace quenvarel
