#pragma once

// A server for the benchmarks that answers the session and the day of one team ("acme") from memory, on
// a thread of its own, over loopback HTTP.

#include <QByteArray>
#include <QUrl>
#include <httplib.h>
#include <string>
#include <thread>

namespace quenvarel::bench {

class SnapshotServer {
public:
    explicit SnapshotServer(const QByteArray& today) : m_today(today.toStdString()) {
        m_server.set_tcp_nodelay(true);
        m_server.Get("/api/macos/v1/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":{"user":{"id":1,"name":"Ada","email":"ada@example.com"},)"
                                 R"("default_team":{"id":3,"name":"Acme Studio","slug":"acme"},)"
                                 R"("teams":[{"id":3,"name":"Acme Studio","slug":"acme"}],)"
                                 R"("links":{"account":"https://app.quenvarel.com/account"}}})",
                                 "application/json; charset=utf-8");
        });
        m_server.Get("/api/macos/v1/teams/acme/today",
                     [this](const httplib::Request&, httplib::Response& response) {
                         // With this content type the server sends the bytes as they are, uncompressed.
                         response.set_content(m_today, "application/json; charset=utf-8");
                     });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~SnapshotServer() {
        m_server.stop();
        m_thread.join();
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

private:
    std::string m_today;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace quenvarel::bench
