// The public header of the KestEdit module: class ids, interface ids and the interfaces a host
// calls, with their methods in slot order.
//
// Threads. Every class is registered with the threading model "Both", and nothing in the module
// runs on a thread of its own; every call runs on the caller's thread. What a host may do:
// - From any thread, at any time: create objects (CoCreateInstance, CoGetClassObject,
//   CLSIDFromProgID), use the class factories (CreateInstance, LockServer), AddRef and Release
//   any object, and ask DllCanUnloadNow; the reference counts, the module's lock count and the
//   cache of class factories are safe for that.
// - Each object from one thread at a time: the objects themselves take no locks (but for the
//   event-firing tools' own sink lists). The objects of one edit session call each other (a
//   tool its provider, a stack its entries, an agent the snap cache and the display, a database
//   operation its database), so one session, with everything given to it or made from it, is
//   used from one thread at a time; a host may hand it over to another thread between calls.
//   Sessions that share no object may run on separate threads at the same time.
// - Events and error reports (the support library's log) come on the thread whose call made
//   them; a log sink used by sessions on several threads must be safe for that itself.
#pragma once

#include "kestedit/ids.h"

// Each interface family has a header of its own; this one includes them all.
#include "kestedit/cursors_symbols.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/operation.h"
#include "kestedit/snap.h"
#include "kestedit/tool_codes.h"
