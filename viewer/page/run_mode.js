// The run's mode and what this page may do in it. The mode is what the viewer says: the
// server's state (or "offline" while the viewer is not reachable), whether this page only
// watches, and whether a recording is replayed instead of a live run. What follows from it is
// decided here alone: what a click or a tap on the plate does, which controls are enabled and
// which sections of the page are shown.

import { VIEWER_SAYS } from "./page-protocol.js";
import { PROBES_FULL } from "./probes.js";

const OFFLINE = "offline"; // the page's own state: the viewer is not reachable
const NOT_CONNECTED = "Not connected to the viewer.";

export class RunMode {
  // parts: what the mode governs: time (TimeControls), steering (Steering), pointer
  // (PlatePointer), plots (Plots), link (PageLink), notices (Notice). labels: iteration and
  // heading, the texts that say whether a run or a recording is on show.
  constructor(parts, labels) {
    this.parts = parts;
    this.labels = labels;
    this.state = VIEWER_SAYS.connecting; // the viewer's word, or OFFLINE
    this.watchOnly = false; // the viewer says so: this page shows the run but may not steer it
    this.recordingFrames = null; // a recording is replayed, of this many frames: no server to steer
  }

  // The viewer's word on the server's state.
  server(state) {
    this.state = state;
    this.enableControls();
  }

  // The link is open again: a live run until the viewer says it replays a recording.
  connected() {
    if (this.recordingFrames !== null) this.recording(null);
  }

  // The viewer is not reachable.
  offline() {
    this.server(OFFLINE);
  }

  get isOffline() {
    return this.state === OFFLINE;
  }

  // The server is at work, so a frame comes at its rate now.
  get serverAtWork() {
    return this.state === VIEWER_SAYS.runningState || this.state === VIEWER_SAYS.stopping;
  }

  // The server sends nothing: it ended or stalled.
  get serverQuiet() {
    return this.state === VIEWER_SAYS.ended || this.state === VIEWER_SAYS.stalled;
  }

  // The viewer's word on this page's role: it only watches, or it steers.
  watching(watchOnly) {
    this.watchOnly = watchOnly;
    this.showSections();
    if (watchOnly) this.parts.pointer.watchOnly();
    this.enableControls();
  }

  // A recording of `frames` frames is replayed, or a live run again (null).
  recording(frames) {
    const { pointer, time, plots, link } = this.parts;
    this.recordingFrames = frames;
    this.showSections();
    if (frames !== null) pointer.watchOnly();
    time.recording(frames);
    plots.recording(frames, (cell) => link.askHistory(cell));
    this.labels.iteration.textContent = frames === null ? "Iteration" : "Frame";
    this.labels.heading.textContent = frames === null ? "Live" : "Replay";
    this.enableControls();
  }

  // What a click or a tap asks of a cell ("paint", "probe" or "pin"): done, or refused with a
  // notice that says why.
  act(action, cell) {
    const { plots, steering, link } = this.parts;
    if (action === "probe") {
      if (!plots.toggleProbe(cell)) this.refuse(PROBES_FULL);
    } else if (action === "pin") {
      plots.pin(cell);
    } else if (this.watchOnly) {
      this.refuse("This page only watches the run: it cannot paint.");
    } else if (this.recordingFrames !== null) {
      this.refuse("This is a recording: there is no server to paint on.");
    } else if (this.state !== VIEWER_SAYS.runningState) {
      this.refuse("The server is not running; nothing was painted.");
    } else {
      const { temperature, error } = steering.temperature();
      if (error) this.refuse(error);
      else if (!link.paintSpot(cell, temperature)) this.refuse(NOT_CONNECTED);
    }
  }

  // "Stop the server": asked of the viewer, or refused when there is no viewer to ask.
  endRun() {
    if (!this.parts.link.endRun()) this.refuse(NOT_CONNECTED);
  }

  refuse(text) {
    this.parts.notices.show(text, "error");
  }

  enableControls() {
    const { time, steering, pointer } = this.parts;
    const steerable = this.state === VIEWER_SAYS.runningState && !this.watchOnly;
    // A recording's time may be steered as a run's: there is no server to paint on or stop.
    time.enable((steerable || this.state === VIEWER_SAYS.replaying) && !this.watchOnly);
    // A stalled server may still read its commands (its receiver is apart from its loop): the
    // way to end it stays open, and the notice says whether "end" was sent.
    steering.enable({ paint: steerable, stop: steerable || (this.state === VIEWER_SAYS.stalled && !this.watchOnly) });
    pointer.allowPainting(steerable);
  }

  // What this page may not do is not offered: steering from a watch-only page, anything of a
  // server's while a recording is replayed.
  showSections() {
    for (const part of document.querySelectorAll(".steer-only, .server-only")) {
      part.hidden =
        (this.watchOnly && part.classList.contains("steer-only")) ||
        (this.recordingFrames !== null && part.classList.contains("server-only"));
    }
  }
}
