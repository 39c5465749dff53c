#pragma once
// The toolkit started once in a test or benchmark program, with a plain
// application object on $DISPLAY, for code that needs real windows and the
// GUI thread's event loop. Every such program starts it here, so they all
// start (and end) it the same way.

#include <optional>
#include <string>

namespace quelto::test {

// Starts wx the first time it is called; later calls give the first
// answer. Nothing when wx runs, else why it could not start.
std::optional<std::string> start_wx();
// Ends what start_wx started; nothing when it did not start. wx is not
// started again afterwards.
void stop_wx();

// For tests: start_wx, with the reason added as a test failure when it
// cannot start, and wx ended when the tests end. False when it did not start.
bool start_gui();

}  // namespace quelto::test
