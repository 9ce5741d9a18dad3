#pragma once
// The help and usage errors of the kv5 commands live in base/CommandHelp.h,
// shared with kv5 serve.
#include "base/CommandHelp.h"
