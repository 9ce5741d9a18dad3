/*
 * Serves HTTP and WebSocket clients on one thread of its own, which runs a single io_context. An
 * accepted socket goes through the connection limits into an HttpSession, which answers requests
 * in turn until one asks for an upgrade; then the stream and its place in the counts move into a
 * WsSession. What happens on a WebSocket reaches the owner as calls handed to events.post, while
 * the owner's Link calls are posted the other way, so session state is touched on the transport's
 * thread alone. The two sides share only atomic byte counts and flags, which hold back whichever
 * side is too fast. start() has to succeed before anything runs, and stop() joins the thread.
 */
#include "frontend/web/WebTransport.h"

#include <QUrl>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv5::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// Reading stops while the owner has this much of a client's input unhandled,
// or this much output for it unsent, and goes on below half of it.
// (Each message waiting for the owner costs its queue entry too, several
// times a small message's size.)
constexpr std::int64_t kMaxUnhandledBytes = 16 * 1024;
constexpr std::int64_t kReadPauseUnsentBytes = 128 * 1024;

// Latin-1 maps every byte to one character, so header bytes of any kind convert without a decoding
// error.
QString Lower(QByteArrayView text) { return QString::fromLatin1(text.data(), text.size()).toLower(); }

// "host:port", "[v6]:port" or "host" -> the host without brackets.
QString HostName(QByteArrayView hostHeader)
{
    // "[::1]:8080" has its bracket at index 4, so mid(1, 3) gives "::1"; "localhost:8080" is cut
    // at the colon to "localhost". An opening bracket without a closing one gives an empty name,
    // which HostAllowed() refuses.
    QString host = Lower(hostHeader).trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        return end < 0 ? QString() : host.mid(1, end - 1);
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

} // namespace

bool HostAllowed(QByteArrayView host, const QStringList& allowed)
{
    const QString name = HostName(host);
    if (name.isEmpty())
        return false;
    if (QHostAddress address; address.setAddress(name))
        return true; // a name, not an address, is what a rebinding attack needs
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    for (const QString& a : allowed) {
        const QString want = a.toLower();
        // An entry with a leading dot stands for a domain and what is below it: ".lan" matches
        // "box.lan" and "lan", but not "mylan", because the dot is part of the compared suffix.
        // Other entries must match the whole name.
        if (want.startsWith(QLatin1Char('.')) ? (name.endsWith(want) || name == want.mid(1)) : name == want)
            return true;
    }
    return false;
}

namespace {

// scheme://host:port with the scheme's default port filled in.
QString OriginKey(const QUrl& url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host(), QString::number(port));
}

} // namespace

bool OriginAllowed(QByteArrayView origin, QByteArrayView host, QByteArrayView scheme, const QStringList& allowed)
{
    // Browsers name the page's origin in a WebSocket handshake; a client that sends none is
    // usually not a browser, and there is no page to judge.
    if (origin.isEmpty())
        return true;
    const QUrl url(Lower(origin), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty() || !url.path().isEmpty())
        return false;
    const QString key = OriginKey(url);
    // The server's own origin is built from the Host header, so a page may connect back under
    // whatever name it was loaded from. That name has to have passed HostAllowed() first, as
    // received() sees to.
    const QUrl own(Lower(scheme) + QStringLiteral("://") + Lower(host), QUrl::StrictMode);
    if (own.isValid() && !own.host().isEmpty() && OriginKey(own) == key)
        return true;
    for (const QString& a : allowed) {
        // Entries need a scheme: "box:8080" parses with "box" as the scheme and no host, so it
        // matches nothing. A path in an entry plays no part, since the key leaves it out.
        const QUrl other(a.toLower(), QUrl::StrictMode);
        if (other.isValid() && !other.host().isEmpty() && OriginKey(other) == key)
            return true;
    }
    return false;
}

// State of the whole transport. Members are destroyed from the last to the first, so the sessions
// held by io's pending handlers can still use the counts, the events and the stopped flag while
// they end.
struct WebTransport::Impl {
    TransportOptions options;
    TransportEvents events;
    QString error;
    quint16 port = 0;
    int spareFd = -1;
    // Atomic because openConnections() may read it from another thread while the transport's
    // thread changes it.
    std::atomic<int> open{0};
    // Set before the io_context is stopped, so that sessions ending during the teardown post
    // nothing more to the owner.
    std::atomic<bool> stopped{false};
    // Has no lock: slots are taken and given back on the transport's thread, or after that thread
    // has been joined.
    std::map<asio::ip::address, int> perClient;
    // Last, so that the connections its handlers hold end first.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread thread;

    void accept();
    void admit(tcp::socket socket);
    void shed();
};

namespace {

// A connection's place in the counts, given back when it ends.
class Slot {
public:
    Slot(WebTransport::Impl& t, asio::ip::address a) : m_t(&t), m_address(std::move(a))
    {
        ++m_t->open;
        ++m_t->perClient[m_address];
    }
    // The source loses its pointer, so exactly one Slot gives the place back. An upgrade thus
    // keeps its place from HTTP to WebSocket without being counted twice.
    Slot(Slot&& o) noexcept : m_t(std::exchange(o.m_t, nullptr)), m_address(o.m_address) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot()
    {
        if (!m_t)
            return;
        --m_t->open;
        // The entry goes at zero, so the map holds connected addresses only and does not grow with
        // each address ever seen. Two connections from one address count 2, then 1, then the entry
        // is erased.
        if (const auto it = m_t->perClient.find(m_address); it != m_t->perClient.end() && --it->second <= 0)
            m_t->perClient.erase(it);
    }
    const asio::ip::address& address() const { return m_address; }

private:
    WebTransport::Impl* m_t;
    asio::ip::address m_address;
};

using Request = http::request<http::empty_body>;

class WsSession;

} // namespace

// The part that a Link and its session share. It refers to the session weakly, so a Link kept by
// the owner does not hold a connection open, and it stays valid after the session has ended. The
// io pointer is a plain one: calls that post need the transport to exist still.
struct Link::Impl {
    asio::io_context* io = nullptr;
    std::weak_ptr<WsSession> session;
    // Bytes handed to Link::send() and not yet written or discarded, including those whose post
    // has not run yet.
    std::atomic<std::int64_t> unsent{0};
    // Bytes read from the client that the owner has not yet reported through Link::handled().
    std::atomic<std::int64_t> unhandled{0};
    // One request for one drained event; drained() clears it as it answers.
    std::atomic<bool> wantDrained{false};
    QString client;
};

namespace {

// One WebSocket connection. No list holds it: its pending handlers own it through
// shared_from_this(), so once the socket is closed and the last of them has run, the destructor
// reports the end and the slot is free. At most one read and one write are under way at a time.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(WebTransport::Impl& t, beast::tcp_stream stream, Slot slot)
        : m_t(t), m_ws(std::move(stream)), m_slot(std::move(slot)), m_writeTimer(t.io)
    {
        m_link = std::make_shared<Link::Impl>();
        m_link->io = &t.io;
        m_link->client = QString::fromStdString(m_slot.address().to_string());
    }

    void start(const Request& request)
    {
        // Set here and not in the constructor, where no shared_ptr owns the object yet and
        // weak_from_this() would be empty.
        m_link->session = weak_from_this();
        // The deadline left from the HTTP request would otherwise still end the connection; from
        // here on the WebSocket stream's own timeouts apply.
        beast::get_lowest_layer(m_ws).expires_never();
        const TransportLimits& l = m_t.options.limits;
        // The handshake gets the request timeout. After that a connection may be silent for 60
        // seconds, and the last value turns on pings, so that a quiet page whose browser answers
        // them stays connected.
        websocket::stream_base::timeout timeout{milliseconds(l.requestTimeoutMs), std::chrono::seconds(60), true};
        m_ws.set_option(timeout);
        m_ws.read_message_max(static_cast<std::size_t>(l.maxMessageBytes));
        m_ws.set_option(
            websocket::stream_base::decorator([](websocket::response_type& r) { r.set(http::field::server, "kv5"); }));
        m_ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->m_opened = true;
            auto link = std::make_shared<Link>(self->m_link);
            // The session keeps only a weak reference; the posted call carries the strong one. The
            // owner has to store the link in opened(), or it expires and later messages have no
            // receiver.
            self->m_owner = link;
            self->m_t.events.post([events = &self->m_t.events, link] { events->opened(link); });
            self->read();
        });
    }

    // The owner's calls, on the transport's thread.
    void queue(QByteArray bytes, bool binary)
    {
        // Link::send() has already counted these bytes, so each path that does not queue them has
        // to take them off again.
        if (m_closing)
            return void(m_link->unsent -= bytes.size());
        // The count includes this message and others still on their way here, so the limit covers
        // everything the client has yet to take.
        if (m_link->unsent > m_t.options.limits.maxUnsentBytes) {
            m_link->unsent -= bytes.size();
            return drop(); // a page that reads nothing at all
        }
        m_out.push_back(Out{std::move(bytes), binary, false, {}});
        write();
    }
    void queueClose(int code, const std::string& reason)
    {
        if (m_closing)
            return;
        // Set before the close is queued: later messages are discarded and no new read begins,
        // while messages already in the queue still go out ahead of the close.
        m_closing = true;
        m_out.push_back(
            Out{{}, false, true, websocket::close_reason(static_cast<websocket::close_code>(code), reason)});
        write();
    }
    void resume()
    {
        // Acts only when read() noted a pause. Both Link::handled() and a finished write lead
        // here, since either can bring a count back under its limit.
        if (m_readPaused && !m_closing && !mustPause()) {
            m_readPaused = false;
            read();
        }
    }
    void drained()
    {
        // Runs when the queue empties and also when the owner asks, so the order of the two does
        // not matter. The exchange makes sure that one request gets one event.
        if (!m_writing && m_out.empty() && m_link->wantDrained.exchange(false))
            postToOwner([](TransportEvents& e, Link& l) { e.drained(l); });
    }

    ~WsSession()
    {
        // A failed handshake was never announced as opened, so it is not announced as closed
        // either. m_owner serves here because a shared_ptr to this object can no longer be made.
        if (m_opened)
            postToOwner([](TransportEvents& e, Link& l) { e.closed(l); });
    }

private:
    struct Out {
        QByteArray bytes;
        bool binary;
        bool close;
        websocket::close_reason reason;
    };

    // Hands the owner's side the link but not the session, so that a session does not end, and
    // touch the slot counts, on the owner's thread. If the owner has let the link go, nothing is
    // posted.
    void postToOwner(void (*f)(TransportEvents&, Link&))
    {
        if (m_t.stopped)
            return;
        if (auto link = m_owner.lock())
            m_t.events.post([events = &m_t.events, link, f] { f(*events, *link); });
    }

    // The limits themselves are still allowed: 16384 unhandled bytes read on, 16385 pause.
    bool mustPause() const { return m_link->unhandled > kMaxUnhandledBytes || m_link->unsent > kReadPauseUnsentBytes; }

    void read()
    {
        if (m_closing || m_reading)
            return;
        // While no read is under way, further input stays in the socket, and TCP's flow control
        // slows the sender down. The flag tells resume() that a read is owed.
        if (mustPause()) {
            m_readPaused = true;
            return;
        }
        m_reading = true;
        m_ws.async_read(m_in, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->m_reading = false;
            if (ec)
                return self->drop();
            const auto data = self->m_in.cdata();
            // A deep copy, because the buffer is emptied for the next message while this one may
            // still wait for the owner.
            QByteArray bytes(static_cast<const char*>(data.data()), qsizetype(data.size()));
            self->m_in.consume(self->m_in.size());
            // One large message would otherwise leave its memory with the connection for as long
            // as it lasts.
            if (self->m_in.capacity() > 4096)
                self->m_in.shrink_to_fit();
            // Counted before the post, so the owner cannot report bytes as handled before they are
            // in the count.
            self->m_link->unhandled += std::int64_t(n);
            const bool binary = self->m_ws.got_binary();
            if (auto link = self->m_owner.lock())
                self->m_t.events.post([events = &self->m_t.events, link, bytes = std::move(bytes), binary] {
                    events->message(*link, bytes, binary);
                });
            self->read();
        });
    }

    // Starts the front entry of the queue unless a write is under way; Beast allows only one at a
    // time. Each write's handler calls this again, so the queue empties in order.
    void write()
    {
        if (m_writing)
            return;
        if (m_out.empty())
            return drained();
        m_writing = true;
        // Each entry gets its own time limit. The wait holds the session weakly so that the timer
        // does not prolong its life, and cancelling it gives the handler an error, which it
        // ignores.
        m_writeTimer.expires_after(milliseconds(m_t.options.limits.writeTimeoutMs));
        m_writeTimer.async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->drop(); // the client reads nothing
        });
        Out& o = m_out.front();
        if (o.close) {
            // Whether or not the closing handshake succeeds, drop() then closes the socket and
            // clears the close entry.
            m_ws.async_close(o.reason, [self = shared_from_this()](beast::error_code) {
                self->m_writeTimer.cancel();
                self->m_writing = false;
                self->drop();
            });
            return;
        }
        m_ws.binary(o.binary);
        // The buffer only points at the bytes, so the entry stays at the front until the handler
        // runs. Adding to the end of a deque does not move it.
        m_ws.async_write(asio::buffer(o.bytes.constData(), std::size_t(o.bytes.size())),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->m_writeTimer.cancel();
                             self->m_writing = false;
                             // Done before the error is looked at: with this entry gone and
                             // m_writing false, drop() takes off exactly the entries that remain.
                             self->m_link->unsent -= self->m_out.front().bytes.size();
                             self->m_out.pop_front();
                             if (ec)
                                 return self->drop();
                             self->write();
                             self->resume();
                         });
    }

    // Ends the connection at once and may be called repeatedly. Closing the socket makes pending
    // operations finish with an error, and their handlers then release the session.
    void drop()
    {
        m_closing = true;
        // The message being written is taken off by its handler.
        const auto keep = m_out.begin() + (m_writing && !m_out.empty() ? 1 : 0);
        // With three messages queued and the first being written, the second and third are taken
        // off here and the first by its own handler. Erasing at the end leaves the first in place,
        // as the running write needs.
        for (auto it = keep; it != m_out.end(); ++it)
            m_link->unsent -= it->bytes.size();
        m_out.erase(keep, m_out.end());
        m_writeTimer.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    WebTransport::Impl& m_t;
    websocket::stream<beast::tcp_stream> m_ws;
    Slot m_slot;
    asio::steady_timer m_writeTimer;
    beast::flat_buffer m_in;
    std::deque<Out> m_out;
    std::shared_ptr<Link::Impl> m_link;
    std::weak_ptr<Link> m_owner;
    bool m_opened = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_closing = false;
    bool m_readPaused = false;
};

// One HTTP connection. It goes round from read() to received() to reply() to awaitNext(), with a
// single operation pending at a time whose handler keeps the object alive. It ends by an error, by
// linger() after a last answer, or by handing its stream to a WsSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebTransport::Impl& t, tcp::socket socket, Slot slot)
        : m_t(t), m_stream(std::move(socket)), m_slot(std::move(slot)),
          m_buffer(std::size_t(t.options.limits.maxRequestLineBytes + t.options.limits.maxHeaderBytes + 1024))
    {}

    void start()
    {
        // One deadline for the whole header, not renewed by the single reads, so a client that
        // sends a byte now and then is still cut off.
        m_stream.expires_after(milliseconds(m_t.options.limits.requestTimeoutMs));
        read();
    }

private:
    const TransportLimits& limits() const { return m_t.options.limits; }

    // Between requests: up to the keep-alive time for the next one to begin.
    void awaitNext()
    {
        // A client may send its next request without waiting for the answer; those bytes are here
        // already, so no new read is needed to begin.
        if (m_buffer.size() > 0)
            return start();
        m_stream.expires_after(milliseconds(limits().keepAliveMs));
        m_stream.async_read_some(m_buffer.prepare(512),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec)
                                         return self->close();
                                     self->m_buffer.commit(n);
                                     self->start();
                                 });
    }

    void read()
    {
        // A Beast parser serves a single message, so each request gets a new one.
        m_parser.emplace();
        // The four bytes are the blank line's. With limits of 100 and 200, the longest header that
        // readSome() lets through ends at 100 + 200 + 4 = 304, which the parser then accepts too.
        m_parser->header_limit(std::uint32_t(limits().maxRequestLineBytes + limits().maxHeaderBytes + 4));
        m_parser->body_limit(0);
        m_parser->eager(true);
        readSome();
    }

    // The view points into the buffer and is good only until the buffer is next changed.
    std::string_view text() const
    {
        const auto data = m_buffer.cdata();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // Reads until the header is complete, answering as soon as the request
    // line or the header lines are longer than allowed.
    void readSome()
    {
        const std::string_view t = text();
        // Counted on the raw bytes, before parsing. In "GET / HTTP/1.1", "Host: a" and a blank
        // line, the line is 14 long and the header ends at 23, so the header part is 9, its
        // leading CRLF included. A line without an end yet is measured by what has arrived.
        const std::size_t line = t.find("\r\n");
        if ((line == std::string_view::npos ? t.size() : line) > std::size_t(limits().maxRequestLineBytes))
            return answer(414, "request line too long\n", false);
        const std::size_t end = t.find("\r\n\r\n");
        const std::size_t headers =
            line == std::string_view::npos ? 0 : (end == std::string_view::npos ? t.size() : end) - line;
        if (headers > std::size_t(limits().maxHeaderBytes))
            return answer(431, "request headers too large\n", false);
        if (end == std::string_view::npos) {
            // Asking the buffer for more than its maximum throws, so the read is cut to the room
            // left, and a full buffer is answered as too large.
            const std::size_t room = m_buffer.max_size() - m_buffer.size();
            if (room == 0)
                return answer(431, "request headers too large\n", false);
            m_stream.async_read_some(m_buffer.prepare(std::min<std::size_t>(4096, room)),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                         if (ec)
                                             return self->close();
                                         self->m_buffer.commit(n);
                                         self->readSome();
                                     });
            return;
        }
        beast::error_code ec;
        // Eager parsing goes on past the header, so a request without a body is done after this
        // one call. One that is not done, such as a chunked one, is treated as having a body.
        const std::size_t used = m_parser->put(m_buffer.cdata(), ec);
        if (!ec && !m_parser->is_done())
            ec = http::error::body_limit; // a body follows: no request here has one
        // Takes only this request's bytes; what follows is the next request, which awaitNext()
        // finds.
        m_buffer.consume(used);
        received(ec);
    }

    void received(beast::error_code ec)
    {
        if (ec == http::error::body_limit || ec == http::error::unexpected_body)
            return answer(413, "a request here has no body\n", false);
        if (ec)
            return answer(400, "bad request\n", false);
        const Request& request = m_parser->get();
        const auto host = request[http::field::host];
        // Comes before the upgrade and the page, so neither is reached under a host name that is
        // not served.
        if (!HostAllowed(QByteArrayView(host.data(), qsizetype(host.size())), m_t.options.allowedHosts))
            return answer(421, "this server does not serve that host name (see kv5 serve --allow-host)\n", false);
        const std::string_view target(request.target().data(), request.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        if (websocket::is_upgrade(request)) {
            if (path != "/ws")
                return answer(404, "not found\n", false);
            const auto origin = request[http::field::origin];
            const auto forwarded = request["X-Forwarded-Proto"];
            const QByteArrayView scheme = forwarded == "https" ? QByteArrayView("https") : QByteArrayView("http");
            // Browsers do not apply the same-origin rule to WebSockets, so the check has to be
            // made here; plain page requests go without it.
            if (!OriginAllowed(QByteArrayView(origin.data(), qsizetype(origin.size())),
                               QByteArrayView(host.data(), qsizetype(host.size())), scheme, m_t.options.allowedOrigins))
                return answer(403, "pages of this origin may not use this server (see kv5 serve --allow-origin)\n",
                              false);
            // The request, the stream and the slot are moved out, so nothing here may use them
            // afterwards. No new operation is started, and this object ends with the handler that
            // led here.
            const Request upgrade = m_parser->release();
            auto ws = std::make_shared<WsSession>(m_t, std::move(m_stream), std::move(m_slot));
            ws->start(upgrade);
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return answer(405, "only GET and HEAD\n", request.keep_alive(), "Allow", "GET, HEAD");
        // Unlike the WebSocket events, page() is called directly on the transport's thread and its
        // result is used at once, so it must be fit to run there.
        PageAnswer page;
        if (path == "/ws")
            page = PageAnswer{400, "text/plain; charset=utf-8", "a WebSocket address\n"};
        else
            page = m_t.events.page(QByteArray(path.data(), qsizetype(path.size())));
        reply(page, request.keep_alive(), request.method() == http::verb::head);
    }

    void answer(int status, const char* text, bool keepAlive, const char* extraName = nullptr,
                const char* extraValue = nullptr)
    {
        m_extra =
            extraName ? std::optional<std::pair<std::string, std::string>>({extraName, extraValue}) : std::nullopt;
        reply(PageAnswer{status, "text/plain; charset=utf-8", text}, keepAlive, false);
    }

    void reply(const PageAnswer& page, bool keepAlive, bool head)
    {
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(page.status));
        response->set(http::field::server, "kv5");
        response->set(http::field::content_type, page.contentType.toStdString());
        // Set after the server and content type fields, so an option of the same name replaces
        // them.
        for (const auto& [name, value] : m_t.options.headers)
            response->set(name.toStdString(), value.toStdString());
        if (m_extra)
            response->set(m_extra->first, m_extra->second);
        response->body() = page.body.toStdString();
        response->keep_alive(keepAlive);
        // Computes Content-Length from the body, which is why HEAD clears the body only
        // afterwards: the client still learns the length that GET would send.
        response->prepare_payload();
        if (head)
            response->body().clear();
        // A new deadline for sending. The handler captures the response because async_write only
        // refers to it and it has to outlive the write.
        m_stream.expires_after(milliseconds(limits().requestTimeoutMs));
        http::async_write(m_stream, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              if (!keepAlive)
                                  return self->linger();
                              self->awaitNext();
                          });
    }

    // After the last answer: no more sending, and what the client still
    // sends is read and dropped for a moment, so that closing with unread
    // bytes does not reset the connection before the client has the answer.
    void linger()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        // Covers the whole draining and is not renewed by each read; the byte limit in drain()
        // ends a fast sender sooner.
        m_stream.expires_after(milliseconds(1000));
        drain(0);
    }
    void drain(std::size_t total)
    {
        if (total > 1024 * 1024)
            return close();
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this(), total](beast::error_code ec, std::size_t n) {
                                     if (ec)
                                         return self->close();
                                     self->m_buffer.clear();
                                     self->drain(total + n);
                                 });
    }

    void close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.close();
    }

    WebTransport::Impl& m_t;
    beast::tcp_stream m_stream;
    Slot m_slot;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    std::optional<std::pair<std::string, std::string>> m_extra;
};

} // namespace

// Takes one connection and then waits for the next. Any outcome but an aborted accept or a closed
// acceptor leads to another round, so a single failed accept does not end the listening.
void WebTransport::Impl::accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system)
            shed();
        else if (!ec)
            admit(std::move(socket));
        accept();
    });
}

void WebTransport::Impl::shed()
{
    // At the descriptor limit the one kept spare makes room to take the
    // waiting connection and end it at once, so that it does not wait (and
    // the accept does not fail again and again).
    if (spareFd >= 0)
        ::close(spareFd);
    // The listening socket is non-blocking, so if the waiting client has gone meanwhile, this
    // returns -1 and does not stall every connection on this thread.
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // Takes the spare back for the next time. If this fails, the value is -1 and the next call
    // goes without one.
    spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void WebTransport::Impl::admit(tcp::socket socket)
{
    beast::error_code ec;
    // Fails when the client has already gone; the socket then closes as it leaves scope, and
    // nothing was counted.
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    const auto it = perClient.find(peer.address());
    // Checked before a Slot exists, so a cap of 2 admits the second connection and refuses the
    // third. The numbers are taken literally: a per-client cap of 0 does not mean "no cap" here.
    if (open >= options.limits.maxConnections
        || (it != perClient.end() && it->second >= options.limits.maxConnectionsPerClient)) {
        socket.close(ec);
        return;
    }
    // Sends small messages without waiting to combine them; a failure only costs delay and is
    // ignored.
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<HttpSession>(*this, std::move(socket), Slot(*this, peer.address()))->start();
}

// --- Link -------------------------------------------------------------------

Link::Link(std::shared_ptr<Impl> impl) : m(std::move(impl)) {}
Link::~Link() = default;

void Link::send(const QByteArray& bytes, bool binary)
{
    // Counted on the caller's thread, so unsent() shows the message as soon as this returns. If
    // the session has ended by the time the post runs, the bytes are taken off there.
    m->unsent += bytes.size();
    asio::post(*m->io, [weak = m->session, bytes, binary, link = m] {
        if (auto s = weak.lock())
            s->queue(bytes, binary);
        else
            link->unsent -= bytes.size();
    });
}

void Link::close(int code, const QString& reason)
{
    // Posted behind earlier send() calls from the same thread, so their messages are queued before
    // the close. The protocol leaves 123 bytes for the reason.
    asio::post(*m->io, [weak = m->session, code, reason = reason.toStdString()] {
        if (auto s = weak.lock())
            s->queueClose(code, reason);
    });
}

std::int64_t Link::unsent() const { return m->unsent; }

void Link::askDrained()
{
    // Set before the post, so that a queue that is already empty is answered by the posted call,
    // and one that empties sooner by its last write.
    m->wantDrained = true;
    asio::post(*m->io, [weak = m->session] {
        if (auto s = weak.lock())
            s->drained();
    });
}

void Link::handled(std::int64_t bytes)
{
    // Waking only below half avoids stopping and starting around the limit: from 20000 unhandled
    // bytes, 10000 handled leaves 10000 and posts nothing; 3000 more leaves 7000, under 8192, and
    // reading goes on.
    if ((m->unhandled -= bytes) < kMaxUnhandledBytes / 2)
        asio::post(*m->io, [weak = m->session] {
            if (auto s = weak.lock())
                s->resume();
        });
}

QString Link::client() const { return m->client; }

// --- WebTransport -------------------------------------------------------------

WebTransport::WebTransport(TransportOptions options, TransportEvents events) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->events = std::move(events);
}

WebTransport::~WebTransport() { stop(); }

// Opens, binds and listens on the caller's thread, so a failure is returned directly with its
// text. Each step runs only if the one before succeeded, and the first error is the one reported.
bool WebTransport::start()
{
    const QString where = QStringLiteral("%1:%2")
                              .arg(d->options.address.protocol() == QAbstractSocket::IPv6Protocol
                                       ? QLatin1Char('[') + d->options.address.toString() + QLatin1Char(']')
                                       : d->options.address.toString())
                              .arg(d->options.port);
    beast::error_code ec;
    const auto address = asio::ip::make_address(d->options.address.toString().toStdString(), ec);
    if (ec) {
        d->error = QStringLiteral("%1 is not an address to listen on").arg(where);
        return false;
    }
    const tcp::endpoint endpoint(address, d->options.port);
    d->acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
    if (!ec)
        d->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    if (!ec)
        d->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        d->error = ec == asio::error::address_in_use
                       ? QStringLiteral("%1 is already in use").arg(where)
                       : QStringLiteral("cannot listen on %1: %2").arg(where, QString::fromStdString(ec.message()));
        // Overwrites ec, so the message has to be composed before this.
        d->acceptor.close(ec);
        return false;
    }
    d->acceptor.native_non_blocking(true, ec);
    // Asked of the socket, since port 0 in the options lets the system choose one.
    d->port = d->acceptor.local_endpoint().port();
    d->spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Has to come before run(), which returns at once when the io_context has no work.
    d->accept();
    d->thread = std::thread([this] { d->io.run(); });
    return true;
}

QString WebTransport::errorText() const { return d->error; }
quint16 WebTransport::port() const { return d->port; }
int WebTransport::openConnections() const { return d->open; }

// Does nothing if the thread was never started or has been joined, so the destructor can call it
// again. It must not be called on the transport's own thread, which cannot join itself.
void WebTransport::stop()
{
    if (!d->thread.joinable())
        return;
    d->stopped = true;
    // Pending handlers are left unrun, and the sessions they hold end only when the io_context is
    // destroyed. The join makes it possible to use the acceptor and the spare from this thread.
    d->io.stop();
    d->thread.join();
    beast::error_code ec;
    d->acceptor.close(ec);
    if (d->spareFd >= 0)
        ::close(d->spareFd);
    d->spareFd = -1;
}

} // namespace kv5::web
