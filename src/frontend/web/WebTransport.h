#pragma once
// The HTTP and WebSocket layer of `kv5 serve`, on Boost.Beast, on a thread of
// its own. It bounds everything a client can make it hold before the server's
// sessions see anything: the request line and headers, the time to send a
// request and between requests, the connections in all and per client
// address, a WebSocket message, the bytes waiting to be sent to a client and
// the bytes received but not handled yet (it stops reading until they are).
// It checks the Host header of every request and the Origin of every
// WebSocket handshake, and answers the plain pages itself.
//
// Beast, not Qt HttpServer 6.4: that one reads a request line and headers
// whole, with no bound, no time limit and no hook before its parser, and
// gives no way to refuse a connection or see a WebSocket's unsent bytes.
//
// What happens on the WebSockets reaches the owner through `post`, in order,
// on the owner's thread; the owner answers through the Link, from any thread.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kv5::web {

struct TransportLimits {
    int maxConnections = 512;
    int maxConnectionsPerClient = 32;
    int maxRequestLineBytes = 8 * 1024;        // else 414
    int maxHeaderBytes = 16 * 1024;            // all header lines together; else 431
    int requestTimeoutMs = 10'000;             // a request must be complete by then
    int keepAliveMs = 30'000;                  // an idle connection between requests
    int helloTimeoutMs = 5'000;                // (the owner's; documented here with the rest)
    std::int64_t maxMessageBytes = 64 * 1024;  // a WebSocket message; else 1009
    std::int64_t maxUnsentBytes = 1024 * 1024; // past it the client is dropped
    int writeTimeoutMs = 30'000;               // a send that makes no progress
};

// The answer to a plain GET or HEAD.
struct PageAnswer {
    int status = 404;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body = "not found\n";
};

// One WebSocket as the owner sees it. Every function may be called from any
// thread; what is sent goes out in the order of the calls.
class Link {
public:
    struct Impl;
    explicit Link(std::shared_ptr<Impl> impl);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void send(const QByteArray& bytes, bool binary);
    // Sends the close frame after what is queued, then ends the connection.
    void close(int code, const QString& reason);
    // Bytes handed to send() and not written to the socket yet.
    std::int64_t unsent() const;
    // Asks for one `drained` event when everything queued is written.
    void askDrained();
    // The owner has handled a message of `bytes` bytes (reading goes on once
    // the unhandled bytes are few again).
    void handled(std::int64_t bytes);
    // The client's address, "127.0.0.1".
    QString client() const;

private:
    std::shared_ptr<Impl> m;
};

struct TransportEvents {
    std::function<void(std::shared_ptr<Link>)> opened;
    std::function<void(Link&, const QByteArray&, bool binary)> message;
    std::function<void(Link&)> drained;
    std::function<void(Link&)> closed;
    // The plain pages; runs on the transport's thread (thread-safe).
    std::function<PageAnswer(const QByteArray& path)> page;
    // Runs `f` on the owner's thread, after what was posted before.
    std::function<void(std::function<void()>)> post;
};

struct TransportOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;
    QStringList allowedHosts;   // besides IP addresses and localhost names
    QStringList allowedOrigins; // besides http:// (or https:// behind a proxy) and the Host
    TransportLimits limits;
    // Headers on every plain answer.
    QList<QPair<QByteArray, QByteArray>> headers;
};

class WebTransport {
public:
    WebTransport(TransportOptions options, TransportEvents events);
    ~WebTransport();
    WebTransport(const WebTransport&) = delete;
    WebTransport& operator=(const WebTransport&) = delete;

    // Binds and starts the thread; false with errorText() when it cannot.
    bool start();
    QString errorText() const;
    quint16 port() const;
    // Ends every connection and the thread.
    void stop();
    // Open TCP connections (HTTP and WebSocket), for tests and benchmarks.
    int openConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The Host header's name is one this server answers for: an IP address, a
// localhost name ("localhost", "x.localhost"), or a name of `allowed`
// (".example.org" also takes its subdomains). The port is not compared.
bool HostAllowed(QByteArrayView host, const QStringList& allowed);
// The page's origin may open the WebSocket: the same scheme, host and port as
// the request reached (`scheme` "http", or "https" behind a TLS proxy), or
// one of `allowed`, compared as scheme, host and port. No Origin (a program,
// not a browser) is allowed.
bool OriginAllowed(QByteArrayView origin, QByteArrayView host, QByteArrayView scheme, const QStringList& allowed);

} // namespace kv5::web
