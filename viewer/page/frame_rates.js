// The frame rates on show, the server's frames a second and the page's own, with the iteration
// shown. A rate is live or not shown (a dash): a rate left standing would say the run still
// goes at that speed.

const numbers = new Intl.NumberFormat("en");
const NONE = "–";

export class FrameRates {
  // elements: iteration, serverRate, shownRate.
  constructor(elements) {
    this.elements = elements;
    this.shownCount = 0;
    this.shownSince = performance.now();
  }

  // A frame is on show. serverRate is 0 until the viewer has measured half a second of
  // frames, and while it holds the run; `live`: the server is running and not held, so the
  // rate the frame came with is the rate now.
  frameShown(iteration, serverRate, live) {
    this.shownCount++;
    this.elements.iteration.textContent = numbers.format(iteration);
    if (live) this.elements.serverRate.textContent = serverRate > 0 ? numbers.format(Math.round(serverRate)) : NONE;
  }

  // Called at every redraw of the display: the page's own rate, measured once a second.
  tick(now, offline) {
    if (now - this.shownSince < 1000) return;
    const rate = numbers.format(Math.round((this.shownCount * 1000) / (now - this.shownSince)));
    this.elements.shownRate.textContent = offline ? NONE : rate;
    this.shownCount = 0;
    this.shownSince = now;
  }

  // The server sends nothing: it ended or stalled, or the viewer holds the run (paused), and
  // the server waits in its send.
  serverQuiet() {
    this.elements.serverRate.textContent = NONE;
  }

  // No frames, no rates.
  noRates() {
    this.elements.serverRate.textContent = NONE;
    this.elements.shownRate.textContent = NONE;
  }
}
