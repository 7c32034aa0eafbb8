#pragma once
// The one place where the client's managers are wired to each other: every hook and injected
// service one subsystem offers and another fills in is installed here, not in the Awake of
// whichever manager happens to own it. The client runner calls WireClient at the start of a run;
// tests call it too, to get the same graph.

namespace Ashframe {

/// Installs the facade's initial commands ("StartUp"), the sound manager's bundle loader, the
/// global asset resolver, the package-update hooks of the loading screen, the panel manager's
/// boot-flow hook and the debug console's writer. Idempotent; main thread. Every hook looks its
/// manager up when it runs, so it may be installed before the managers exist.
void WireClient();

/// Registers every component type the client knows (render, UI, audio, sound, panels, tool
/// panels, ...) with the component registry. The client runner calls it before the first World;
/// ashpack calls it to check templates against the same registry. Register a new component
/// family here. Idempotent; main thread.
void RegisterClientComponents();

}  // namespace Ashframe
