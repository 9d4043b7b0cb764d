// The public header of the KestEdit module: class ids, interface ids and the interfaces a host
// calls, with their methods in slot order.
#pragma once

#include "kestedit/ids.h"

// Each interface family has a header of its own; this one includes them all.
#include "kestedit/cursors_symbols.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/operation.h"
#include "kestedit/snap.h"
