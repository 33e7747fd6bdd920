/*
 * Counts nested wait-cursor requests in one process-wide depth and calls the installed hooks only
 * when the depth goes from 0 to 1 and from 1 back to 0.
 */
#include "platform/WaitCursor.h"

namespace tarv {
namespace {

WaitCursorHooks hooks;
int depth = 0; // only the window thread touches the cursor

} // namespace

void SetWaitCursorHooks(WaitCursorHooks newHooks) { hooks = std::move(newHooks); }

int BeginWaitCursor() {
    int previous = depth++;
    if (previous == 0 && hooks.begin)
        hooks.begin();
    return previous;
}

void EndWaitCursor(int previous) {
    // An End with nothing open is ignored, so the depth never goes below zero.
    if (depth == 0)
        return;
    // Going back to the depth the matching Begin saw also closes inner Begins that were never
    // ended: depth 3 with previous 1 gives 1. When previous is not below the depth, it steps down
    // by one only.
    depth = previous < depth ? previous : depth - 1;
    if (depth == 0 && hooks.end)
        hooks.end();
}

int WaitCursorDepth() { return depth; }

} // namespace tarv
