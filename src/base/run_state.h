#pragma once
// The run state of one client session: the quit and exit requests and the boot hold. The client
// runner (app/client_runner.cpp) resets and reads it; scripts and managers only ask.

namespace Ashframe {

/// Asks a running session to quit at the end of the current frame (safe from a signal handler).
void RequestClientQuit();
/// Asks a running session to quit at the end of the current frame and exit with `status`
/// (scripts' os.exit).
void RequestClientExit(int status);
/// True while a --script run holds the boot flow back: whatever starts the boot flow on its own
/// (the panel manager's first frame) checks this first. Main thread.
bool BootFlowHeldBack();

/// For the client runner: the session state at the start of a run.
void ResetRunState(bool holdBootFlow);
/// For the client runner: releases the boot hold at the end of a run.
void ReleaseBootHold();
/// For the client runner: true once a quit (or exit) was asked for.
bool ClientQuitRequested();
/// For the client runner: the status asked for by RequestClientExit, if it was called.
bool ClientExitRequested(int* status);

}  // namespace Ashframe
