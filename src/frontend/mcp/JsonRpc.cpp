/*
 * Turns one line of JSON-RPC into a Message and builds the answer lines. ReadMessage() checks
 * length, JSON, id, version, kind, method and params in that order and returns at the first
 * failure with errorCode set, so a caller looks at errorCode and isResponse before it uses method.
 * The id is read early so that later refusals can carry it.
 */
#include "frontend/mcp/JsonRpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kv5::mcp {

namespace {

Message Refused(int code, const QString& message, std::optional<QJsonValue> id = std::nullopt)
{
    Message m;
    m.id = std::move(id);
    m.errorCode = code;
    m.errorMessage = message;
    return m;
}

// Compact output has no line breaks, and one inside a string is written escaped, so the newline
// added here is the one that ends the message.
QByteArray Line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

} // namespace

Message ReadMessage(QByteArrayView line)
{
    // Checked before the parse, so an oversized line costs none; exactly 4194304 bytes still pass.
    if (line.size() > kMaxMessageBytes)
        return Refused(kInvalidRequest, QStringLiteral("the message is longer than %1 bytes").arg(kMaxMessageBytes));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return Refused(kParseError,
                       QStringLiteral("not JSON at byte %1: %2").arg(error.offset).arg(error.errorString()));
    if (document.isArray())
        return Refused(kInvalidRequest, QStringLiteral("batches are not taken; send one message a line"));
    const QJsonObject object = document.object();
    // The id when it is one a response can carry; otherwise the answer goes to null.
    std::optional<QJsonValue> id;
    if (object.contains(QLatin1String("id"))) {
        const QJsonValue value = object.value(QLatin1String("id"));
        // A null id is refused too; a notification must leave the key out.
        if (!value.isDouble() && !value.isString())
            return Refused(kInvalidRequest, QStringLiteral("the id is neither a number nor a string"));
        id = value;
    }
    // An empty object ends here, as it has no version.
    if (object.value(QLatin1String("jsonrpc")).toString() != QLatin1String("2.0"))
        return Refused(kInvalidRequest, QStringLiteral("\"jsonrpc\" is not \"2.0\""), id);
    // A line with both a method and a result goes on as a request or notification.
    if (!object.contains(QLatin1String("method"))
        && (object.contains(QLatin1String("result")) || object.contains(QLatin1String("error")))) {
        Message m;
        m.isResponse = true;
        return m;
    }
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString())
        return Refused(kInvalidRequest, QStringLiteral("the method is not a string"), id);
    const QJsonValue params = object.value(QLatin1String("params"));
    // Absent params pass and become an empty object below; null and arrays are refused.
    if (!params.isUndefined() && !params.isObject())
        return Refused(kInvalidParams, QStringLiteral("params is not an object"), id);
    Message m;
    m.id = std::move(id);
    m.method = method.toString();
    m.params = params.toObject();
    return m;
}

QByteArray ResultLine(const QJsonValue& id, const QJsonValue& result)
{
    // An undefined id would drop its key, so an unreadable one is passed as null.
    return Line({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                 {QStringLiteral("id"), id},
                 {QStringLiteral("result"), result}});
}

QByteArray ErrorLine(const QJsonValue& id, int code, const QString& message, const QJsonValue& data)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // A null `data` is still written; an undefined one, the default, leaves the key out.
    if (!data.isUndefined())
        error.insert(QStringLiteral("data"), data);
    return Line({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                 {QStringLiteral("id"), id},
                 {QStringLiteral("error"), error}});
}

} // namespace kv5::mcp
