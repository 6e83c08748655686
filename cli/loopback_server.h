// A tiny HTTP server for `tressa preview`: loopback only, GET only, a fixed set of files by path,
// nothing listed. Written for the job because the project has no HTTP library and the page needs
// only a few whole files with two headers that make it cross-origin isolated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tressa::cli {

// What a path serves: a file read whole when asked for, and its media type.
struct ServedFile {
    std::string path;
    std::string mediaType;
};

struct HttpResponse {
    int status = 200;
    std::string mediaType;  // of the body
    std::string body;
    std::string allow;      // the Allow header of a 405
};

// The answer to one request's head (the request line and the headers, up to the blank line).
// `files` maps a path ("/", "/image") to what it serves; `port` is the one the server listens on,
// which the Host header must name (with 127.0.0.1 or localhost), so that no other site reaches
// it through a name that resolves to this machine.
HttpResponse Answer(std::string_view head, const std::map<std::string, ServedFile>& files, int32_t port);

// The whole response as sent: status line, the headers every answer carries (the cross-origin
// isolation pair among them) and the body.
std::string ResponseBytes(const HttpResponse& response);

class LoopbackServer {
public:
    // Listens on 127.0.0.1:port (0: an ephemeral port). Throws ToolError when it cannot.
    explicit LoopbackServer(int32_t port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int32_t Port() const { return port_; }

    // Answers requests until `stop` returns true; it is asked at least every 200 ms.
    void Serve(const std::map<std::string, ServedFile>& files, const std::function<bool()>& stop);

private:
    int listener_ = -1;
    int32_t port_ = 0;
};

}  // namespace tressa::cli
