// Feeds arbitrary bytes to the parser of the page's messages, as a page
// could send them. It must give a message or a reason, never both or
// neither, and never crash (ASan, UBSan); whatever it accepts must hold
// values in their ranges, so the server can act on it without checks.

#include "frontend/web/WebProtocol.h"

#include "FuzzExpect.h"

#include <QCoreApplication>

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
    using namespace kv5::web;
    const ParseResult r = ParseClientMessage(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    Expect(r.message.has_value() == r.error.isEmpty(), "a message and a reason, or neither");
    if (!r.message)
        return 0;
    Expect(size <= std::size_t(kMaxMessageBytes), "a message larger than the limit was taken");
    if (const auto* h = std::get_if<HelloMessage>(&*r.message))
        Expect(h->session.isEmpty() || IsSessionToken(h->session), "a session that is no token");
    if (const auto* k = std::get_if<KeyMessage>(&*r.message))
        Expect(k->key >= 1 && k->key <= 4 && !(k->down && k->cancel), "a key outside 1..4, or a cancelled down");
    if (const auto* u = std::get_if<UploadMessage>(&*r.message))
        Expect(u->size >= 0 && u->name.size() <= 255, "an upload size below 0 or a long name");
    return 0;
}
