// Feeds arbitrary bytes, as one line from a client of kv5 mcp, to the
// JSON-RPC reader. It must give a request, a notification, a response or an
// error to answer, never crash (ASan, UBSan); an answer it leads to is one
// line of JSON that a client can read.

#include "frontend/mcp/JsonRpc.h"

#include "FuzzExpect.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv5::mcp;
    const Message m = ReadMessage(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    Expect(!(m.isResponse && m.errorCode), "a response and an error at once");
    if (m.errorCode)
        Expect(m.method.isEmpty() && !m.errorMessage.isEmpty(), "an error without its message, or with a method");
    if (m.id)
        Expect(m.id->isDouble() || m.id->isString(), "an id that is neither a number nor a string");
    const QByteArray answer = m.errorCode ? ErrorLine(m.id.value_or(QJsonValue::Null), *m.errorCode, m.errorMessage)
                                          : ResultLine(m.id.value_or(QJsonValue::Null), QJsonObject{});
    Expect(answer.endsWith('\n') && answer.count('\n') == 1, "an answer that is not one line");
    Expect(QJsonDocument::fromJson(answer).isObject(), "an answer that is not a JSON object");
    return 0;
}
