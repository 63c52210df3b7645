// What a pointer does on the plate. A mouse reads the cell it hovers over and paints where it
// clicks; a shift-click adds or removes a probe, an alt-click (or P over the plate) pins the
// line-out. A touch or a pen reads where it taps, and paints, probes or pins only when that
// is chosen under the plate ("A tap: ..."); only then does the plate keep the page from
// scrolling under a finger: on a phone the page still scrolls.

export class PlatePointer {
  // field: the FieldView; elements: tapChoice (the block that offers what a tap does).
  // handlers: pointed(cell) hears the cell a pointer is over (null: off the plate), left()
  // that a mouse has left the plate, act(action, cell) what a click or a tap asks of a cell
  // ("paint", "probe" or "pin"). The cell pointed at last is `hovered`.
  constructor(field, elements, handlers) {
    this.field = field;
    this.tapChoice = elements.tapChoice;
    this.choices = [...this.tapChoice.querySelectorAll('input[name="tap"]')];
    this.paintChoice = this.choices.find((choice) => choice.value === "paint");
    this.handlers = handlers;
    this.tapMode = "read";
    this.hovered = null;
    // The last press lifted off the plate: its pointer type and the cell it left, for the click
    // that follows (a click's own position is rounded to whole pixels, wider than a cell shown small).
    this.released = null;
    for (const choice of this.choices) choice.addEventListener("change", () => this.setTapMode(choice.value));
    if (navigator.maxTouchPoints > 0) this.offerTapModes();

    const canvas = field.canvas;
    canvas.addEventListener("pointermove", (event) => this.readAt(event));
    canvas.addEventListener("pointerdown", (event) => {
      if (event.pointerType !== "mouse") this.offerTapModes();
      this.readAt(event);
    });
    canvas.addEventListener("pointerup", (event) => {
      this.released = { type: event.pointerType, cell: field.cellAt(event) };
    });
    // A finger or a pen lifted leaves its reading on show.
    canvas.addEventListener("pointerleave", (event) => {
      if (event.pointerType !== "mouse") return;
      this.hovered = null;
      handlers.left();
    });
    canvas.addEventListener("click", (event) => this.clicked(event));
    document.addEventListener("keydown", (event) => {
      if ((event.key === "p" || event.key === "P") && this.hovered && event.target === document.body) {
        handlers.act("pin", this.hovered);
      }
    });
  }

  // Whether a tap may paint now; painting chosen but not possible leaves the page to scroll.
  allowPainting(allowed) {
    this.paintChoice.disabled = !allowed;
    this.holdTouches();
  }

  // A page that only watches offers no painting.
  watchOnly() {
    if (this.tapMode === "paint") this.setTapMode("read");
  }

  setTapMode(mode) {
    this.tapMode = mode;
    this.choices.find((choice) => choice.value === mode).checked = true;
    this.holdTouches();
  }

  holdTouches() {
    this.field.holdTouches(this.tapMode !== "read" && !(this.tapMode === "paint" && this.paintChoice.disabled));
  }

  offerTapModes() {
    this.tapChoice.hidden = false;
  }

  readAt(event) {
    this.hovered = this.field.cellAt(event);
    this.handlers.pointed(this.hovered);
  }

  clicked(event) {
    const { type, cell } = this.released ?? { type: "mouse", cell: this.field.cellAt(event) };
    this.released = null;
    if (!cell) return;
    // Modifier-clicks look, a plain click paints; a tap does what is chosen for it.
    const action = event.shiftKey ? "probe" : event.altKey ? "pin" : type === "mouse" ? "paint" : this.tapMode;
    if (action !== "read") this.handlers.act(action, cell); // a tap that reads has read the cell
  }
}
