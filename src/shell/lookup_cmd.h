// The look-up command (F2), zavo::look_up() in shell/entry.h.
#pragma once
#include "lookup/lookup.h"

namespace zavo {

// The candidate retrieval and review run after a direct-line answer of 22
// or 32 (fnullmult); nothing runs while none is installed.
extern LookupFn multiple_lookup;
// The two single lookups F2 chooses between (fdialzip and fnullmodem;
// replaceable for tests of the dispatch).
extern LookupFn dial_lookup;
extern LookupFn direct_lookup;

}  // namespace zavo
