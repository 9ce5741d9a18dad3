#pragma once
// The state file's bytes without the checks of encodeState: what the writer
// makes of any UnitState, values out of range included. For the tests and
// the fuzz target, which make hostile files field by field.

#include "state/UnitState.h"

#include <QByteArray>

namespace kv5::state {

QByteArray encodeUnchecked(const UnitState& state);
// Puts the length in the header and the checksum at the end right for the
// bytes as they are (the writer's last step; a test's after a change).
void reseal(QByteArray& bytes);

} // namespace kv5::state
