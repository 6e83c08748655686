/*
 * Accepts browser connections on the loopback address and answers one request on each from a fixed
 * map of files. The constructor opens the listening socket and learns its port; Serve then polls
 * that socket and the open connections on the calling thread, gathering bytes until a request head
 * is complete. Answer turns the head into a response without touching the socket, ResponseBytes
 * lays that out as HTTP text and SendAll writes it, after which the connection is closed. Answer
 * holds the Host header to the port found at construction, so that port must be known before the
 * first request.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tool_error.h"

namespace tressa::cli {
namespace {

// Checked after a read of up to 4096 bytes, and just when no blank line has come yet, so a
// connection's buffer stays at or below 16384 + 4096 = 20480 bytes.
constexpr size_t kMostHeadBytes = 16 * 1024;
constexpr auto kIdleLimit = std::chrono::seconds(10);

// Maps A to Z alone, whatever the locale. Header and host names compare without regard to case, so
// "Host" and "HOST" must both give "host".
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

HttpResponse Plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text) + "\n", {}}; }

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Internal Server Error";
    }
}

// False when the file cannot be opened or a read fails part way. `out` may then hold part of the
// file, which Answer drops by returning a fresh 404.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Sends all of `bytes` on a non-blocking socket, waiting while its buffer is full.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error, where SIGPIPE would by
        // default end the process. A send may take just part of the bytes; the loop goes on with
        // the rest.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd waiting{fd, POLLOUT, 0};
            // The 10 s limit is for one wait, so it starts anew after the peer has taken some
            // bytes.
            if (poll(&waiting, 1, 10000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

HttpResponse Answer(std::string_view head, const std::map<std::string, ServedFile>& files, int32_t port) {
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    // "GET / HTTP/1.1" has its spaces at 3 and 5, which gives the method "GET" and the target "/".
    // With a single space both searches stop at the same place and the line is refused.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace || !line.substr(lastSpace + 1).starts_with("HTTP/1.")) {
        return Plain(400, "bad request");
    }
    const std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);

    std::string host;
    bool hostSeen = false;
    // `at` stands on the CRLF before a field. Serve passes a head that still ends in the last
    // field's CRLF; there at + 2 equals the size, which ends the loop without an empty field.
    for (size_t at = lineEnd; at != std::string_view::npos && at + 2 < head.size();) {
        const size_t next = head.find("\r\n", at + 2);
        const std::string_view field = head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
        const size_t colon = field.find(':');
        if (colon != std::string_view::npos && Lower(Trim(field.substr(0, colon))) == "host") {
            // With two Host headers it is unclear which one counts, so the request is refused
            // rather than one of them picked.
            if (hostSeen) return Plain(400, "bad request");
            hostSeen = true;
            host = Lower(Trim(field.substr(colon + 1)));
        }
        at = next;
    }
    // "localhost:8080" splits into "localhost" and "8080". A missing Host leaves the string empty
    // and a Host without a port has no colon; both end in 403, ahead of the method and path
    // checks.
    const size_t colon = host.rfind(':');
    const std::string_view name = std::string_view(host).substr(0, colon);
    if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(port) ||
        (name != "127.0.0.1" && name != "localhost")) {
        return Plain(403, "forbidden");
    }

    if (method != "GET") {
        HttpResponse refused = Plain(405, "only GET");
        refused.allow = "GET";
        return refused;
    }
    // The query is cut off before the lookup, so "/image?v=2" is found as "/image". The target is
    // just a key of the map and is not used as a file path.
    target = target.substr(0, target.find_first_of("?#"));
    const auto found = files.find(std::string(target));
    // Browsers ask for an icon the page does not have; no content, rather than an error they log.
    if (found == files.end() && target == "/favicon.ico") return {204, "image/x-icon", {}, {}};
    if (found == files.end()) return Plain(404, "not found");
    HttpResponse response{200, found->second.mediaType, {}, {}};
    if (!ReadWhole(found->second.path, response.body)) return Plain(404, "not found");
    return response;
}

std::string ResponseBytes(const HttpResponse& response) {
    std::ostringstream out;
    out << "HTTP/1.1 " << response.status << ' ' << Reason(response.status) << "\r\n"
        << "Content-Type: " << response.mediaType << "\r\n"
        << "Content-Length: " << response.body.size() << "\r\n"
        // The page is cross-origin isolated, so it has SharedArrayBuffer and renders on threads.
        << "Cross-Origin-Opener-Policy: same-origin\r\n"
        << "Cross-Origin-Embedder-Policy: require-corp\r\n"
        << "Cross-Origin-Resource-Policy: same-origin\r\n"
        << "X-Content-Type-Options: nosniff\r\n"
        << "Cache-Control: no-store\r\n";
    if (!response.allow.empty()) out << "Allow: " << response.allow << "\r\n";
    // Matches Serve, which closes the socket after one response.
    out << "Connection: close\r\n\r\n" << response.body;
    return out.str();
}

LoopbackServer::LoopbackServer(int32_t port) {
    // Non-blocking, so that the accept in Serve returns at once if the waiting connection has gone
    // since poll reported it.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw ToolError(kExitRenderFailed, std::string("cannot open a socket: ") + std::strerror(errno));
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
        // Saved first because close may overwrite errno. The socket is closed here because a
        // constructor that throws gets no destructor call.
        const int error = errno;
        close(listener_);
        listener_ = -1;
        throw ToolError(kExitBadInput, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(error));
    }
    // For port 0 the system picked the number, so it is read back from the socket.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() {
    if (listener_ >= 0) close(listener_);
}

void LoopbackServer::Serve(const std::map<std::string, ServedFile>& files, const std::function<bool()>& stop) {
    // Browsers open connections ahead of their requests, so every connection is watched at once
    // and none can hold up another.
    struct Connection {
        int fd;
        std::string head;
        std::chrono::steady_clock::time_point lastHeard;
    };
    std::vector<Connection> connections;
    while (!stop()) {
        std::vector<pollfd> watched{{listener_, POLLIN, 0}};
        // Entry 0 is the listener and entry i + 1 is connections[i]. New connections are accepted
        // after the loop below, so that this match holds for the whole round.
        for (const Connection& c : connections) watched.push_back({c.fd, POLLIN, 0});
        const int ready = poll(watched.data(), watched.size(), 200);
        // A signal that interrupts the wait leaves `ready` at -1: no revents are looked at, and
        // the loop comes round to ask `stop` again.
        if (ready < 0 && errno != EINTR) throw ToolError(kExitRenderFailed, std::string("poll: ") + std::strerror(errno));
        const auto now = std::chrono::steady_clock::now();
        std::vector<Connection> kept;
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            bool done = now - c.lastHeard > kIdleLimit;
            if (ready > 0 && (watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
                // 0 means the peer has closed. An interrupted read, or one with nothing to take
                // yet, leaves the connection for a later round.
                if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
                    done = true;
                } else if (got > 0) {
                    c.head.append(buffer, static_cast<size_t>(got));
                    c.lastHeard = now;
                    const size_t end = c.head.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        SendAll(c.fd, ResponseBytes(Answer(std::string_view(c.head).substr(0, end + 2), files, port_)));
                        done = true;
                    } else if (c.head.size() > kMostHeadBytes) {
                        SendAll(c.fd, ResponseBytes(Plain(431, "request head too large")));
                        done = true;
                    }
                }
            }
            if (done) {
                close(c.fd);
            } else {
                kept.push_back(std::move(c));
            }
        }
        connections = std::move(kept);
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // One connection is taken a round; others wait in the listen queue and make the next
            // poll return at once.
            if (fd >= 0) connections.push_back({fd, {}, now});
        }
    }
    for (const Connection& c : connections) close(c.fd);
}

}  // namespace tressa::cli
