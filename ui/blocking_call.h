#pragma once
// Runs a call on the thread of `context` and waits until it has run. The
// waiting thread sleeps on a lock of its own, not the toolkit's semaphore, so
// that the hand-off of everything the call reads and writes is one the thread
// checker can see.

#include <functional>

class QObject;

void callAndWait(QObject* context, const std::function<void()>& call);
