#pragma once
// The command-line front end's view of its terminal: whether standard error
// is one (a progress bar then, plain lines otherwise) and Ctrl-C as a request
// to stop rather than an end of the program.

namespace kelvara::platform {

// Standard error is a terminal.
[[nodiscard]] bool StandardErrorIsTerminal();

// From now on the first and the second Ctrl-C (SIGINT) only set a flag, so
// that the work stops and its summary is still printed; a third one ends
// the program as usual.
void CatchInterrupt();

// Ctrl-C was pressed since CatchInterrupt.
[[nodiscard]] bool InterruptRequested();

}  // namespace kelvara::platform
