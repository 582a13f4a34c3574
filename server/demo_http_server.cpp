#include "demo_http_server.h"

#include "demo_service.h"
#include "url_text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

namespace quenvarel::demo {

namespace {

constexpr std::size_t requestLogLimit = 10000;
constexpr std::size_t largestBody = 1024 * 1024;
constexpr std::string_view controlPrefix = "_control/";
// A trickled body goes out in this many pieces.
constexpr std::size_t tricklePieces = 10;

// httplib adds these to every request's headers; they were never sent by the client.
constexpr std::array<std::string_view, 4> injectedHeaders = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                             "LOCAL_PORT"};

// Now on the wall clock, as HH:MM:SS.mmm in UTC: what a request log is read beside.
std::string wallClockText() {
    const auto now = std::chrono::system_clock::now();
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 86'400'000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(milliseconds / 3'600'000),
                  int(milliseconds / 60'000 % 60), int(milliseconds / 1000 % 60), int(milliseconds % 1000));
    return text;
}

// Covers IPv4 loopback, IPv6 loopback and IPv4 loopback in the mapped form that a dual-stack
// socket reports.
bool isLoopback(const std::string& address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void writeAnswer(const Answer& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name, value);
    // With an empty body no content type is set either, which handle() makes up for when a fault
    // names one.
    if (!answer.body.empty())
        response.set_content(answer.body, answer.contentType);
}

// A wildcard address can be listened on but is no address to call, so loopback stands in for it.
// Other IPv6 addresses get the brackets a URL needs, since their colons would run into the port.
std::string hostForUrl(const std::string& host) {
    if (host == "0.0.0.0")
        return "127.0.0.1";
    if (host == "::")
        return "[::1]";
    if (host.find(':') != std::string::npos)
        return "[" + host + "]";
    return host;
}

// Decoded path segments, or nothing when an escape is malformed.
std::optional<std::vector<std::string>> decodeSegments(std::string_view rawPath) {
    std::vector<std::string> segments;
    // An empty path has no segments, while "a//b" has three and "a/" has two, the last one empty.
    if (rawPath.empty())
        return segments;
    while (true) {
        const auto slash = rawPath.find('/');
        // Splitting comes before decoding, so "a%2Fb" stays one segment.
        auto segment = percentDecode(rawPath.substr(0, slash), false);
        if (!segment)
            return std::nullopt;
        segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos)
            return segments;
        rawPath.remove_prefix(slash + 1);
    }
}

// An encoded slash can no longer be told from a separator here, so the result serves only to match
// faults.
std::string joined(const std::vector<std::string>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += segments[i];
    }
    return out;
}

// Shuts the connection a request arrived on, in both directions, so the client sees it close. httplib
// does not hand out its sockets, but the accepted socket is the descriptor of this process whose
// ports are the request's two ports.
void closeConnection(const httplib::Request& request) {
    const auto portOf = [](const sockaddr_storage& address) {
        if (address.ss_family == AF_INET)
            return int(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
        if (address.ss_family == AF_INET6)
            return int(ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port));
        return -1;
    };
    // With the error object a directory that cannot be opened gives an empty loop, and the throw
    // at the end reports it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc{})
            continue;
        sockaddr_storage peer{};
        sockaddr_storage local{};
        socklen_t peerSize = sizeof peer;
        socklen_t localSize = sizeof local;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
            continue;
        // Both ports are needed: the remote one picks the client, and the pair keeps out a client
        // end in this same process, whose ports are the other way round.
        if (portOf(peer) == request.remote_port && portOf(local) == request.local_port) {
            // Shuts down but does not close: httplib still owns the descriptor and closes it
            // later, and a number freed here could already belong to another connection by then.
            shutdown(descriptor, SHUT_RDWR);
            return;
        }
    }
    throw std::runtime_error("the connection of the request was not found");
}

} // namespace

DemoHttpServer::DemoHttpServer(ServerOptions options) : options_(std::move(options)) {
    // A certificate path alone chooses HTTPS; an unusable certificate or key fails here, before
    // anything listens.
    if (!options_.tlsCertFile.empty()) {
        auto secure =
            std::make_unique<httplib::SSLServer>(options_.tlsCertFile.c_str(), options_.tlsKeyFile.c_str());
        if (!secure->is_valid())
            throw std::runtime_error("could not load the TLS certificate or key");
        http_ = std::move(secure);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    // Every kept-alive connection holds a worker, and injected delays hold theirs: allow plenty.
    http_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Without it every small answer on a reused connection waits ~40 ms for the delayed ACK.
    http_->set_tcp_nodelay(true);
    // httplib closes a connection after 5 requests by default; a client polling every few seconds
    // should be able to keep one.
    http_->set_keep_alive_max_count(1000);
    // Bodies above 1 MiB are refused by httplib and do not reach handle().
    http_->set_payload_max_length(largestBody);
    // httplib's default also sets SO_REUSEPORT, which lets a second server share a busy port
    // silently; a demo server must fail instead.
    http_->set_socket_options([](int socket) {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });

    // The handler keeps a pointer to this object, so the object must outlive the listening and
    // stay at its address.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Routing is done on the raw target, so that a percent-encoded "/" stays inside its segment.
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->Put(".*", handler);
    http_->Patch(".*", handler);
    http_->Delete(".*", handler);
    http_->Options(".*", handler);

    http_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            std::string what = "unknown failure";
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const std::exception& exception) {
                what = exception.what();
            } catch (...) {
            }
            // The cause goes to the server's own output only; the client gets a fixed text.
            std::fprintf(stderr, "quenvarel-demo-server: request failed: %s\n", what.c_str());
            writeAnswer(Answer::error(500, "Internal server error."), response);
        });
    http_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.target.c_str(),
                     response.status);
    });
}

DemoHttpServer::~DemoHttpServer() = default;

std::string DemoHttpServer::bind() {
    int port = options_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(options_.host);
        if (port < 0)
            throw std::runtime_error("could not listen on " + options_.host);
    } else if (!http_->bind_to_port(options_.host, port)) {
        throw std::runtime_error("could not listen on " + options_.host + ":" + std::to_string(port));
    }
    const std::string scheme = options_.tlsCertFile.empty() ? "http" : "https";
    // The base path must not end in a slash itself, as one is added here and again in handle(); an
    // empty one serves from the root.
    const std::string baseUrl =
        scheme + "://" + hostForUrl(options_.host) + ":" + std::to_string(port) + options_.basePath + "/";
    // Made only now because the service needs the real port in its URL; handle() uses it
    // unchecked, so nothing may be served before this line.
    service_ = std::make_unique<DemoService>(baseUrl, options_.autoApprove);
    return baseUrl;
}

void DemoHttpServer::run() {
    http_->listen_after_bind();
}

void DemoHttpServer::stop() {
    {
        // The flag changes under the mutex so that a waiter cannot check it, miss the signal and
        // then sleep its full time.
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    // Wakes delayed handlers first, or they would hold their workers, and the shutdown with them,
    // for up to ten minutes.
    stopSignal_.notify_all();
    http_->stop();
}

void DemoHttpServer::waitFor(std::int64_t milliseconds) {
    std::unique_lock lock(stopMutex_);
    // The predicate covers spurious wake-ups and a stop that came before the wait, which then
    // returns at once.
    stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void DemoHttpServer::handle(const httplib::Request& request, httplib::Response& response) {
    const std::string_view target = request.target;
    const auto questionMark = target.find('?');
    const std::string_view rawPath = target.substr(0, questionMark);
    const std::string_view rawQuery =
        questionMark == std::string_view::npos ? std::string_view{} : target.substr(questionMark + 1);

    const std::string prefix = options_.basePath + "/";
    if (!rawPath.starts_with(prefix)) {
        noteAnswer(record(request, rawPath, rawQuery), "404");
        writeAnswer(Answer::error(404, "Not found."), response);
        return;
    }
    const std::string_view relativePath = rawPath.substr(prefix.size());

    if (options_.control && relativePath.starts_with(controlPrefix)) {
        if (!isLoopback(request.remote_addr)) {
            writeAnswer(Answer::error(403, "The control API answers only local clients."), response);
            return;
        }
        writeAnswer(handleControl(request, relativePath.substr(controlPrefix.size())), response);
        return;
    }

    const std::uint64_t sequence = record(request, rawPath, rawQuery);
    const auto segments = decodeSegments(relativePath);
    const std::string decodedPath = segments ? joined(*segments) : std::string(relativePath);
    const auto fault = takeFault(request.method, relativePath, decodedPath);
    if (fault && fault->delayMs > 0)
        waitFor(fault->delayMs);

    Answer answer = Answer::error(404, "Not found.");
    if (!fault || !fault->replacesAnswer() || fault->handleFirst) {
        if (segments) {
            ApiRequest apiRequest;
            apiRequest.method = request.method;
            apiRequest.segments = *segments;
            apiRequest.query = parseQuery(rawQuery);
            apiRequest.body = request.body;
            apiRequest.contentType = request.get_header_value("Content-Type");
            apiRequest.authorization = request.get_header_value("Authorization");
            answer = service_->handle(apiRequest);
        }
    }

    if (fault && fault->close) {
        // Not a byte of an answer: the client cannot tell whether the request was carried out.
        noteAnswer(sequence, "closed");
        closeConnection(request);
        return;
    }
    if (fault && fault->drop) {
        // Promise a body, then close the connection before sending it: the client sees the exchange
        // break off mid-answer.
        noteAnswer(sequence, "dropped");
        response.status = 200;
        response.set_content_provider(4096, std::string(jsonContentType),
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (fault && fault->garbage) {
        answer = Answer{200, "{\"data\": this is not JSON", std::string(jsonContentType), {}};
    } else if (fault && (fault->status || fault->redirect)) {
        answer = Answer{fault->status.value_or(302),
                        fault->body,
                        fault->contentType.value_or(std::string(jsonContentType)),
                        {}};
        if (fault->body.empty() && fault->contentType)
            answer.headers.emplace_back("Content-Type", *fault->contentType);
        if (fault->redirect)
            answer.headers.emplace_back("Location", *fault->redirect);
    }
    noteAnswer(sequence, std::to_string(answer.status));
    if (fault && fault->trickleMs > 0)
        trickle(answer, fault->trickleMs, response);
    else
        writeAnswer(answer, response);
}

void DemoHttpServer::trickle(const Answer& answer, std::int64_t pauseMs, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name, value);
    // httplib calls the provider after handle() has returned and its answer is gone, so the
    // callback shares ownership of a copy.
    const auto body = std::make_shared<const std::string>(answer.body);
    // Rounds up to spread the body over at most ten pieces: 25 bytes give (25 + 9) / 10 = 3, so
    // eight pieces of 3 and one of 1. A 4-byte body goes out byte by byte, and the lower bound
    // keeps the piece from being 0.
    const std::size_t piece = std::max<std::size_t>(1, (body->size() + tricklePieces - 1) / tricklePieces);
    response.set_content_provider(
        body->size(), answer.contentType,
        [this, body, piece, pauseMs](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
            // The pause comes before each piece, the first included, so ten pieces at 200 ms take
            // about 2 s.
            waitFor(pauseMs);
            return sink.write(body->data() + offset, std::min(piece, remaining));
        });
}

// ---------------------------------------------------------------------------------------------
// Request log and faults

std::uint64_t DemoHttpServer::record(const httplib::Request& request, std::string_view rawPath,
                                     std::string_view rawQuery) {
    RecordedRequest entry{.method = request.method,
                          .path = std::string(rawPath),
                          .query = std::string(rawQuery),
                          .target = request.target,
                          .headers = {},
                          .body = request.body,
                          .sequence = 0,
                          .receivedAt = wallClockText(),
                          .answer = {}};
    for (const auto& [name, value] : request.headers) {
        if (std::find(injectedHeaders.begin(), injectedHeaders.end(), name) != injectedHeaders.end())
            continue;
        const std::string lowerName = lowerAscii(name);
        const auto existing = std::find_if(entry.headers.begin(), entry.headers.end(),
                                           [&](const auto& header) { return header.first == lowerName; });
        if (existing != entry.headers.end())
            existing->second += ", " + value;
        else
            entry.headers.emplace_back(lowerName, value);
    }
    const std::lock_guard lock(logMutex_);
    entry.sequence = nextSequence_++;
    if (log_.size() == requestLogLimit)
        log_.erase(log_.begin());
    log_.push_back(std::move(entry));
    return log_.back().sequence;
}

void DemoHttpServer::noteAnswer(std::uint64_t sequence, std::string answer) {
    const std::lock_guard lock(logMutex_);
    // Recent entries are at the end; one cleared or pushed out of the log meanwhile is not found.
    const auto entry = std::find_if(log_.rbegin(), log_.rend(),
                                    [sequence](const RecordedRequest& logged) { return logged.sequence == sequence; });
    if (entry != log_.rend())
        entry->answer = std::move(answer);
}

Answer DemoHttpServer::listRequests() {
    Json requests = Json::array();
    const std::lock_guard lock(logMutex_);
    for (const auto& entry : log_) {
        Json headers = Json::Object{};
        for (const auto& [name, value] : entry.headers)
            headers.set(name, value);
        requests.push(Json::object({{"method", entry.method},
                                    {"path", entry.path},
                                    {"query", entry.query},
                                    {"target", entry.target},
                                    {"headers", std::move(headers)},
                                    {"body", entry.body},
                                    {"received_at", entry.receivedAt},
                                    {"answer", entry.answer}}));
    }
    return Answer::json(200, Json::object({{"requests", std::move(requests)}}));
}

std::optional<DemoHttpServer::Fault>
DemoHttpServer::takeFault(std::string_view method, std::string_view rawPath, std::string_view decodedPath) {
    const std::lock_guard lock(faultsMutex_);
    // The matching fault that was added first wins, and a condition left out matches everything.
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (fault->method && upperAscii(*fault->method) != method)
            continue;
        // Either spelling will do: teams/caf%C3%A9-ops and teams/café-ops match the same request.
        if (fault->path && *fault->path != rawPath && *fault->path != decodedPath)
            continue;
        if (fault->pathPrefix && !rawPath.starts_with(*fault->pathPrefix) &&
            !decodedPath.starts_with(*fault->pathPrefix))
            continue;
        // Copied first because erase() ends the life of the element. addFault() admits only counts
        // of 1 or more, so the countdown reaches 0 exactly.
        Fault taken = *fault;
        if (--fault->remaining == 0)
            faults_.erase(fault);
        return taken;
    }
    return std::nullopt;
}

Answer DemoHttpServer::addFault(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"method", FieldKind::text, false},
                                         FieldRule{"path", FieldKind::text, false},
                                         FieldRule{"path_prefix", FieldKind::text, false},
                                         FieldRule{"count", FieldKind::integer, false},
                                         FieldRule{"status", FieldKind::integer, false},
                                         FieldRule{"body", FieldKind::text, false},
                                         FieldRule{"content_type", FieldKind::text, false},
                                         FieldRule{"delay_ms", FieldKind::integer, false},
                                         FieldRule{"drop", FieldKind::boolean, false},
                                         FieldRule{"garbage", FieldKind::boolean, false},
                                         FieldRule{"close", FieldKind::boolean, false},
                                         FieldRule{"redirect", FieldKind::text, false},
                                         FieldRule{"trickle_ms", FieldKind::integer, false},
                                         FieldRule{"handle_first", FieldKind::boolean, false},
                                         FieldRule{"replace", FieldKind::boolean, false}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return Answer::invalid(errors);

    // Paths are matched relative to the base path, so "/teams" and "teams" have to mean the same.
    const auto withoutLeadingSlash = [](std::optional<std::string> path) {
        if (path && path->starts_with('/'))
            path->erase(0, 1);
        return path;
    };
    Fault fault;
    fault.method = body->text("method");
    fault.path = withoutLeadingSlash(body->text("path"));
    fault.pathPrefix = withoutLeadingSlash(body->text("path_prefix"));
    fault.remaining = body->integer("count").value_or(1);
    if (const auto status = body->integer("status"))
        fault.status = static_cast<int>(*status);
    fault.body = body->text("body").value_or("");
    fault.contentType = body->text("content_type");
    fault.delayMs = body->integer("delay_ms").value_or(0);
    fault.drop = body->boolean("drop").value_or(false);
    fault.garbage = body->boolean("garbage").value_or(false);
    fault.close = body->boolean("close").value_or(false);
    fault.redirect = body->text("redirect");
    fault.trickleMs = body->integer("trickle_ms").value_or(0);
    fault.handleFirst = body->boolean("handle_first").value_or(false);

    if (fault.path && fault.pathPrefix)
        errors.add("path_prefix", "Give either path or path_prefix, not both.");
    if (fault.remaining < 1)
        errors.add("count", "The count field must be at least 1.");
    // Tests the number as sent, not the int made from it, as the narrowing could turn a huge value
    // into a valid one.
    if (body->has("status") && (*body->integer("status") < 100 || *body->integer("status") > 599))
        errors.add("status", "The status field must be between 100 and 599.");
    if (fault.redirect && fault.status && (*fault.status < 300 || *fault.status > 399))
        errors.add("status", "With redirect the status field must be between 300 and 399.");
    if (fault.delayMs < 0 || fault.delayMs > 600000)
        errors.add("delay_ms", "The delay_ms field must be between 0 and 600000.");
    // Asks whether the field was sent: an explicit 0 is an error, while a missing one also reads
    // as 0 and is fine.
    if (body->has("trickle_ms") && (fault.trickleMs < 1 || fault.trickleMs > 60000))
        errors.add("trickle_ms", "The trickle_ms field must be between 1 and 60000.");
    // A redirect may name its status; every other answer stands alone.
    const int answerKinds = int(fault.status.has_value() && !fault.redirect) + int(fault.drop) +
                            int(fault.garbage) + int(fault.close) + int(fault.redirect.has_value());
    // Status 307 with a redirect counts as one kind; status 500 with drop counts as two and is
    // refused.
    if (answerKinds > 1)
        errors.add("status", "Give only one of status, drop, garbage, close and redirect.");
    // A delay or a trickle alone is enough to make a fault.
    if (answerKinds == 0 && fault.delayMs == 0 && fault.trickleMs == 0)
        errors.add("status", "Give status, drop, garbage, close, redirect, delay_ms or trickle_ms.");
    if (!fault.status && (body->has("body") || body->has("content_type")))
        errors.add("body", "The body and content_type fields go only with status.");
    if (fault.trickleMs > 0 && (fault.drop || fault.close))
        errors.add("trickle_ms", "The trickle_ms field does not go with drop or close.");
    if (fault.handleFirst && answerKinds == 0)
        errors.add("handle_first",
                   "The handle_first field goes only with status, drop, garbage, close or redirect.");
    // The checks go on after a failure, so one answer can report several. Nothing has been stored
    // or cleared yet, so a refused request leaves the pending faults alone.
    if (!errors.empty())
        return Answer::invalid(errors);

    // Replacing clears the pending faults under the same lock: no request slips through in between.
    const std::lock_guard lock(faultsMutex_);
    if (body->boolean("replace").value_or(false))
        faults_.clear();
    faults_.push_back(std::move(fault));
    // Counts stored faults, not their remaining uses: one fault with count 5 adds 1.
    return Answer::json(200, Json::object({{"ok", true}, {"pending_faults", faults_.size()}}));
}

// ---------------------------------------------------------------------------------------------
// Control API

Answer DemoHttpServer::handleControl(const httplib::Request& request, std::string_view action) {
    const std::string& method = request.method;
    const std::string& body = request.body;
    const auto post = [&](std::string_view name) { return action == name && method == "POST"; };

    // Each lock is taken and released in turn, not two at once. The steps are not one unit, so a
    // request running meanwhile may still be logged or meet an old fault.
    if (post("reset")) {
        service_->reset();
        {
            const std::lock_guard lock(faultsMutex_);
            faults_.clear();
        }
        {
            const std::lock_guard lock(logMutex_);
            log_.clear();
        }
        return Answer::json(200, Json::object({{"ok", true}}));
    }
    if (post("tokens"))
        return service_->issueToken(body);
    if (post("revoke-token"))
        return service_->revokeToken(body);
    if (post("revoke-membership"))
        return service_->revokeMembership(body);
    if (post("rename-team"))
        return service_->renameTeam(body);
    if (post("rename-project"))
        return service_->renameProject(body);
    if (post("sync-interval"))
        return service_->setSyncInterval(body);
    if (post("advance-clock"))
        return service_->advanceClock(body);
    if (post("timer"))
        return service_->setTimer(body);
    if (post("touch-entry"))
        return service_->touchEntry(body);
    if (action == "faults" && method == "POST")
        return addFault(body);
    if (action == "faults" && method == "DELETE") {
        const std::lock_guard lock(faultsMutex_);
        faults_.clear();
        return Answer::json(200, Json::object({{"ok", true}}));
    }
    if (action == "requests" && method == "GET")
        return listRequests();
    if (action == "requests" && method == "DELETE") {
        const std::lock_guard lock(logMutex_);
        log_.clear();
        return Answer::json(200, Json::object({{"ok", true}}));
    }
    // A known action with the wrong method ends here as well, so it gets 404 rather than 405.
    return Answer::error(404, "No such control.");
}

} // namespace quenvarel::demo
