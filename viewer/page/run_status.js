// What the page says of the run at its top: the server's state (a pill and its detail), a
// "watch only" mark, and a banner for what the user must know (the server ended or stalled,
// the viewer gone).

const PILL_TEXT = {
  connecting: "waiting for the server",
  running: "running",
  stalled: "server stalled",
  stopping: "stopping…",
  ended: "server ended",
  offline: "viewer not reachable",
};

export class RunStatus {
  // elements: pill, detail, role (the watch-only mark), banner.
  constructor(elements) {
    this.elements = elements;
  }

  // state: the viewer's name for the server's state, or "offline" when the viewer is not reachable.
  show(state, detail) {
    const { pill } = this.elements;
    pill.className = `pill ${state}`;
    pill.textContent = PILL_TEXT[state] ?? state;
    this.elements.detail.textContent = detail;
  }

  watchOnly(watching) {
    this.elements.role.hidden = !watching;
  }

  // No text: no banner.
  banner(text, kind = "") {
    const { banner } = this.elements;
    banner.hidden = !text;
    banner.textContent = text;
    banner.className = `banner ${kind}`;
  }
}
