#pragma once
// JSON-RPC 2.0 as the Model Context Protocol carries it over stdio: one
// message a line, UTF-8 JSON without embedded newlines. A plain unit: no
// unit, no files, no output; the reader takes one line and says what it is.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kv5::mcp {

// The longest line read; a longer one is refused whole. A memory document
// or a script sent as an argument fits many times over.
inline constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

// The error codes of JSON-RPC 2.0.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct Message {
    // A request has an id (a number or a string); a notification has none.
    std::optional<QJsonValue> id;
    QString method;
    QJsonObject params;
    // Set when the line is not a request or notification we can take: the
    // error to answer with (to `id` when it could be read, else to null).
    std::optional<int> errorCode;
    QString errorMessage;
    // A response from the client (it has a result or an error, no method):
    // nothing to answer.
    bool isResponse = false;
};

// Reads one line (without its newline).
Message ReadMessage(QByteArrayView line);

// The lines of the answers, newline included.
QByteArray ResultLine(const QJsonValue& id, const QJsonValue& result);
QByteArray ErrorLine(const QJsonValue& id, int code, const QString& message,
                     const QJsonValue& data = QJsonValue::Undefined);

} // namespace kv5::mcp
