// Long work of a window runs on a thread of its own while the window stays alive.
#pragma once
#include <functional>

namespace rovlak {

// Runs work on a thread of its own and returns once it has ended. Meanwhile the calling thread's
// event loop turns: windows repaint, lay out and take what their state lets through. work may post
// to the windows (a queued call); what it posted before it ended is delivered before this returns.
// An exception out of work ends it quietly: the caller sees what it left behind.
void RunOffThread(const std::function<void()>& work);

}  // namespace rovlak
