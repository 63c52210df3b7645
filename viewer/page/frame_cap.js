// How many frames a second this tab asks the viewer for: every one the display can show,
// or fewer, for a tab far away or one that only watches (a frame is 250 kB). The viewer
// holds the frames back; the cap is this tab's own and is sent again on each new connection.

import { wholeNumber } from "./numbers.js";
import { FRAME_CAP_LIMIT } from "./page-protocol.js";

const NO_CAP = "off"; // the choice's value for no cap

export class FrameCap {
  // select: the choices (NO_CAP or frames a second); state: where the page says the cap;
  // link: the page's link.
  constructor(select, state, link) {
    this.select = select;
    this.state = state;
    this.link = link;
    this.perSecond = null; // null: no cap
    select.addEventListener("change", () => this.set(select.value));
    this.render();
  }

  // "off", or a whole number of frames a second (from ?fps=N, say); false for anything else.
  set(value) {
    const perSecond = wholeNumber(value, 1, FRAME_CAP_LIMIT);
    if (value !== NO_CAP && perSecond === null) return false;
    this.perSecond = value === NO_CAP ? null : perSecond;
    this.link.capFrames(this.perSecond);
    this.render();
    return true;
  }

  // A new connection starts uncapped: a cap is sent again.
  connected() {
    if (this.perSecond !== null) this.link.capFrames(this.perSecond);
  }

  render() {
    const { select, state, perSecond } = this;
    const value = perSecond === null ? NO_CAP : String(perSecond);
    if (![...select.options].some((option) => option.value === value)) select.add(new Option(`${value} per second`, value));
    select.value = value;
    state.textContent =
      perSecond === null ? "A frame for every redraw of the display." : `At most ${value} frame${perSecond === 1 ? "" : "s"} a second to this tab.`;
  }
}
