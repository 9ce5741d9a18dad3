#include "firmware/LiveUnit.h"

#include "firmware/Kv5Controller.h"

namespace kv5 {

LiveUnit::LiveUnit(EventHost& host, MemorySource memory) : Kv5Unit(host, std::move(memory))
{
}

void LiveUnit::runMainLoop() { controller().RunMainLoop(); }

} // namespace kv5
