#pragma once
// The wait cursor that brackets every blocking action started from a window (service waits,
// modem and mail tests). Calls nest; the user interface installs the hooks that show the cursor.

#include <functional>

namespace tarv {

struct WaitCursorHooks {
    std::function<void()> begin; // called when the nesting depth goes from 0 to 1
    std::function<void()> end;   // called when it goes back to 0
};

void SetWaitCursorHooks(WaitCursorHooks hooks);

// Returns the depth before the call, which EndWaitCursor takes back.
int BeginWaitCursor();
void EndWaitCursor(int previous);

// The current nesting depth (0: normal cursor).
int WaitCursorDepth();

// Begin/End for one scope.
class ScopedWaitCursor {
  public:
    ScopedWaitCursor() : previous_(BeginWaitCursor()) {}
    ~ScopedWaitCursor() { EndWaitCursor(previous_); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;

  private:
    int previous_;
};

} // namespace tarv
