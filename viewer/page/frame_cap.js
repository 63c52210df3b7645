// How many frames a second this tab asks the viewer for: every one the display can show,
// or fewer, for a tab far away or one that only watches (a frame is 250 kB). The viewer
// holds the frames back ("cap N" / "cap off"); the cap is this tab's own and is sent again
// on each new connection.

export const FRAME_CAP_LIMIT = 1000;

export class FrameCap {
  // select: the choices ("off" or frames a second); state: where the page says the cap;
  // send(text) -> bool
  constructor(select, state, send) {
    this.select = select;
    this.state = state;
    this.send = send;
    this.value = "off";
    select.addEventListener("change", () => this.set(select.value));
    this.render();
  }

  // "off", or a whole number of frames a second (from ?fps=N, say); anything else is ignored.
  set(value) {
    const perSecond = Number(value);
    if (value !== "off" && !(Number.isInteger(perSecond) && perSecond >= 1 && perSecond <= FRAME_CAP_LIMIT)) return false;
    this.value = value === "off" ? "off" : String(perSecond);
    this.sendCap();
    this.render();
    return true;
  }

  sendCap() {
    this.send(`cap ${this.value}`);
  }

  render() {
    const { select, state, value } = this;
    if (![...select.options].some((option) => option.value === value)) select.add(new Option(`${value} per second`, value));
    select.value = value;
    state.textContent =
      value === "off" ? "A frame for every redraw of the display." : `At most ${value} frame${value === "1" ? "" : "s"} a second to this tab.`;
  }
}
