/*
 * Numbers messages by name and runs a dialog's handler on the dialog's own thread while the sender
 * waits.
 */
#include "ui/window_messages.h"

#include <QMetaObject>
#include <QThread>
#include <map>
#include <mutex>
#include <string>

#include "ui/blocking_call.h"
#include "ui/dialog.h"

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, unsigned> ids;
};

// Built on first use, so registrations during static initialisation find it ready.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

unsigned registerWindowMessage(const char* name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto [it, added] = r.ids.emplace(name ? name : "", 0u);
    // The size already counts the new entry: the first name gets 0xC000, the second 0xC001.
    if (added) it->second = 0xC000u + unsigned(r.ids.size() - 1);
    return it->second;
}

LResult sendMessage(Dialog* target, unsigned message, WParam w, LParam l) {
    if (!target) return 0;
    // Called directly, as waiting here for its own queue would block the thread forever.
    if (QThread::currentThread() == target->thread()) return target->windowProc(message, w, l);
    LResult result = 0;
    callAndWait(target, [&] { result = target->windowProc(message, w, l); });
    return result;
}

const unsigned kReloadUiDataMessage = registerWindowMessage("RELOAD_UI_DATA");
const unsigned kThreadEndMessage = registerWindowMessage("THREADEND");
