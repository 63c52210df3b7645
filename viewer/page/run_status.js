// What the page says of the run at its top: the server's state (a pill and its detail), a
// "watch only" mark, and a banner for what the user must know (the server ended or stalled,
// the viewer gone or no longer taking this page's token).

const PILL_TEXT = {
  connecting: "waiting for the server",
  running: "running",
  stalled: "server stalled",
  stopping: "stopping…",
  ended: "server ended",
  offline: "viewer not reachable",
  replaying: "recording",
};

export class RunStatus {
  // elements: pill, detail, role (the watch-only mark), banner.
  constructor(elements) {
    this.elements = elements;
    this.state = "connecting";
    this.endedBeforeOffline = false;
    this.tokenRefused = false; // the viewer is up but no longer takes this page's token
    this.stallClock = null; // while stalled: the banner's count of the seconds since the server last sent
  }

  // The viewer's word on the server's state: its name and what it says of it; for a stall,
  // the seconds since the server last sent anything, which the banner counts on from.
  server(state, detail, quietSeconds) {
    this.state = state;
    this.stopStallClock();
    if (state === "ended") {
      this.show(state, "");
      this.banner(`${detail} The last frame stays on show.`);
    } else if (state === "stalled") {
      this.show(state, "");
      const since = performance.now() - quietSeconds * 1000;
      const said = detail.charAt(0).toUpperCase() + detail.slice(1);
      const tell = () => {
        const seconds = Math.floor((performance.now() - since) / 1000);
        this.banner(`${said} for ${seconds} s. The last frame stays on show until it sends again.`, "info");
      };
      tell();
      this.stallClock = setInterval(tell, 1000);
    } else {
      this.show(state, detail);
      if (state === "connecting") this.banner("Waiting for the server to accept the viewer…", "info");
      else this.banner("");
    }
  }

  // The viewer is not reachable (the page tries again), or says no more to this page.
  offline() {
    this.stopStallClock();
    this.endedBeforeOffline = this.state === "ended";
    this.state = "offline";
    this.show("offline", "");
    this.bannerOffline();
  }

  // Whether the viewer refuses this page's token, as found once the connection was gone.
  tokenChecked(refused) {
    this.tokenRefused = refused;
    if (this.state === "offline") this.bannerOffline();
  }

  stopStallClock() {
    clearInterval(this.stallClock);
    this.stallClock = null;
  }

  watchOnly(watching) {
    this.elements.role.hidden = !watching;
  }

  show(state, detail) {
    const { pill } = this.elements;
    pill.className = `pill ${state}`;
    pill.textContent = PILL_TEXT[state] ?? state;
    this.elements.detail.textContent = detail;
  }

  bannerOffline() {
    const after = this.endedBeforeOffline ? "The server has ended, and the viewer has stopped too. " : "";
    this.banner(
      this.tokenRefused
        ? "The viewer no longer takes this page's token (it was started again, with new ones): open the address it printed."
        : `${after}The viewer is not reachable; trying again every second…`,
      "info",
    );
  }

  // No text: no banner.
  banner(text, kind = "") {
    const { banner } = this.elements;
    banner.hidden = !text;
    banner.textContent = text;
    banner.className = `banner ${kind}`;
  }
}
