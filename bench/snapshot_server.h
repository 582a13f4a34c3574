#pragma once

// A server for the benchmarks that answers the session and the day of one team ("acme") from memory, on
// a thread of its own, over loopback HTTP. It notes when it answered each day, for benchmarks that line
// a client's activity up with its fetches.

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenvarel::bench {

class SnapshotServer {
public:
    // On `port` of 127.0.0.1, or a free one when 0; `listening()` tells whether it could bind. With an
    // `otherDay`, the answers of the day alternate between the two.
    explicit SnapshotServer(const QByteArray& today, int port = 0, const QByteArray& otherDay = {})
        : m_days{today.toStdString()} {
        if (!otherDay.isEmpty()) {
            m_days.push_back(otherDay.toStdString());
        }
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
                         const std::lock_guard lock(m_mutex);
                         // With this content type the server sends the bytes as they are, uncompressed.
                         response.set_content(m_days[m_todayServedAt.size() % m_days.size()],
                                              "application/json; charset=utf-8");
                         m_todayServedAt.push_back(std::chrono::steady_clock::now());
                     });
        if (port == 0) {
            m_port = m_server.bind_to_any_port("127.0.0.1");
        } else if (m_server.bind_to_port("127.0.0.1", port)) {
            m_port = port;
        } else {
            m_port = -1;
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~SnapshotServer() {
        m_server.stop();
        m_thread.join();
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    bool listening() const { return m_port > 0; }
    // When each answer of the day was handed over, in order.
    std::vector<std::chrono::steady_clock::time_point> todayServedAt() const {
        const std::lock_guard lock(m_mutex);
        return m_todayServedAt;
    }

private:
    std::vector<std::string> m_days;
    httplib::Server m_server;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_todayServedAt;
    std::thread m_thread;
};

} // namespace quenvarel::bench
