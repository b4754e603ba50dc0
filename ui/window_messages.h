#pragma once
// Window messages registered by name and sent synchronously to a dialog,
// from the UI thread or from any other thread.

#include <cstdint>

class Dialog;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// The same name always gives the same number; numbers start at 0xC000.
unsigned registerWindowMessage(const char* name);

// Runs the target's handler and returns its result. From another thread the
// call is queued to the target's thread and waits until it has been handled.
LResult sendMessage(Dialog* target, unsigned message, WParam w, LParam l);

// The application's two messages, registered during static initialisation.
extern const unsigned kReloadUiDataMessage;  // "RELOAD_UI_DATA"
extern const unsigned kThreadEndMessage;     // "THREADEND"
