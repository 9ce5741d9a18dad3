#include "firmware/LiveUnit.h"

#include "firmware/Kv5Controller.h"

namespace kv5 {

LiveUnit::LiveUnit(EventHost& host, MemorySource memory, QWidget* lcdParent)
    : Kv5Unit(host, std::move(memory), lcdParent)
{
}

void LiveUnit::runMainLoop() { controller().RunMainLoop(); }

} // namespace kv5
