#pragma once

// The HTTP side of the demo server: base path, routing to the service, the control API, the request
// log and injected faults.

#include "answer.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quenvarel::demo {

class DemoService;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    bool autoApprove = false;
    std::string tlsCertFile;
    std::string tlsKeyFile;
    bool control = false;
    std::string basePath; // empty, or "/prefix" without a trailing slash
};

class DemoHttpServer {
public:
    explicit DemoHttpServer(ServerOptions options);
    ~DemoHttpServer();
    DemoHttpServer(const DemoHttpServer&) = delete;
    DemoHttpServer& operator=(const DemoHttpServer&) = delete;

    // Binds the listening socket and returns the base URL (ending with "/"); throws on failure.
    std::string bind();
    // Serves until stop() is called.
    void run();
    // Safe to call from any thread; also ends pending injected delays.
    void stop();

private:
    struct Fault {
        std::optional<std::string> method;
        std::optional<std::string> path;
        std::optional<std::string> pathPrefix;
        std::int64_t remaining = 1;
        std::optional<int> status;
        std::string body;
        std::optional<std::string> contentType;
        std::int64_t delayMs = 0;
        bool drop = false;
        bool garbage = false;
        bool close = false;                  // close the connection before any byte of an answer
        std::optional<std::string> redirect; // Location of a redirect (status 302 unless given)
        std::int64_t trickleMs = 0;          // pause before each piece of the answer's body
        bool handleFirst = false;            // carry the request out, then answer with the fault

        // The fault gives an answer of its own instead of the real one.
        bool replacesAnswer() const { return status || drop || garbage || close || redirect; }
    };
    struct RecordedRequest {
        std::string method;
        std::string path;
        std::string query;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::uint64_t sequence = 0;
        std::string receivedAt; // the server's wall clock, HH:MM:SS.mmm UTC
        std::string answer;     // the status sent, "dropped" or "closed"; empty while it is being handled
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    // Logs the request and returns its sequence number, by which its answer is noted afterwards.
    std::uint64_t record(const httplib::Request& request, std::string_view rawPath, std::string_view rawQuery);
    void noteAnswer(std::uint64_t sequence, std::string answer);
    Answer handleControl(const httplib::Request& request, std::string_view action);
    Answer addFault(const std::string& body);
    Answer listRequests();
    std::optional<Fault> takeFault(std::string_view method, std::string_view rawPath,
                                   std::string_view decodedPath);
    void trickle(const Answer& answer, std::int64_t pauseMs, httplib::Response& response);
    void waitFor(std::int64_t milliseconds);

    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<DemoService> service_;

    std::mutex faultsMutex_;
    std::vector<Fault> faults_;

    std::mutex logMutex_;
    std::vector<RecordedRequest> log_;
    std::uint64_t nextSequence_ = 0;

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

} // namespace quenvarel::demo
