#pragma once
// Runs a call on the thread of `context` (the window's) and waits until it has
// run. The call and its end pass through a lock of this program's own, not the
// toolkit's semaphore or event queue, so that every hand-off of what the call
// reads and writes is one the thread checker can see.

#include <functional>

class QObject;

void callAndWait(QObject* context, const std::function<void()>& call);
