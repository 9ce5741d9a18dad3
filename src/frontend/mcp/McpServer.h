#pragma once
// The Model Context Protocol server of `kv5 mcp`: one unit, its tools (keys,
// waits, the screen, a picture, the memory, scripts) and a manual as a
// resource. It answers one JSON-RPC line with its answer line (nothing for a
// notification); it never writes anywhere itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace kv5::script {
class UnitDriver;
}

namespace kv5::mcp {

// The newest protocol version the server speaks, and the ones before it that
// it answers in their own terms.
inline constexpr char kProtocolVersion[] = "2025-11-25";

class McpServer {
public:
    // `afterCall` runs after every tool call that may have changed the
    // memory (the memory file's save); empty, or what went wrong, which the
    // call's result then reports.
    explicit McpServer(script::UnitDriver& unit, std::function<QString()> afterCall = {});

    QByteArray handle(QByteArrayView line);

private:
    QJsonObject callTool(const QString& name, const QJsonObject& arguments, QString& badArguments);

    script::UnitDriver& m_unit;
    std::function<QString()> m_afterCall;
};

// The unit's manual that the server offers as a resource (Markdown).
QString Manual();

} // namespace kv5::mcp
