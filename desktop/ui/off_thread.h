// Long work of a window runs on a thread of its own while the window stays alive.
#pragma once
#include <functional>

namespace rovlak {

// Runs work on a thread of its own and returns once it has ended. Meanwhile the calling thread's
// event loop turns: windows repaint, lay out and take what their state lets through. work may post
// to the windows (a queued call); what it posted before it ended is delivered before this returns.
// An exception out of work ends it quietly: the caller sees what it left behind.
void RunOffThread(const std::function<void()>& work);

// The same for a quick look at a disc that may not answer: returns true once work has ended, or false
// as soon as `stopped` says so, leaving work to end whenever the disc answers. work owns all it uses
// (captured by value), since it may outlive the caller, and touches nothing of Qt's: a thread left
// running at the program's end must hold none of Qt's state.
bool RunOffThreadUnlessStopped(std::function<void()> work, const std::function<bool()>& stopped);

}  // namespace rovlak
