// The plots beside or below the plate: the line-out and the probes' history, shown or not
// ("show"), and the button that frees a pinned line-out to follow the cursor again.

import { LineOut } from "./line_out.js";
import { Probes } from "./probes.js";

export class Plots {
  // elements: toggle (the "show" checkbox), body, unpin (a button), rowChart, columnChart,
  // probeChart (canvases), probeList, probeLimit and probeHistoryHint (texts, see Probes);
  // onMarks(): a probe or the pin has moved, so the marks on the plate are to be drawn again.
  constructor(elements, onMarks) {
    this.elements = elements;
    this.lineOut = new LineOut(elements.rowChart, elements.columnChart, onMarks);
    this.probes = new Probes(
      { chart: elements.probeChart, list: elements.probeList, limit: elements.probeLimit, historyHint: elements.probeHistoryHint },
      onMarks,
    );
    this.on = true;
    this.bytes = null; // the frame shown last
    elements.toggle.addEventListener("change", () => this.show(elements.toggle.checked));
    elements.unpin.addEventListener("click", () => this.pin(null));
  }

  show(on) {
    this.on = on;
    this.elements.toggle.checked = on;
    this.elements.body.hidden = !on;
    if (on && this.bytes) {
      this.lineOut.show(this.bytes);
      this.probes.drawChart();
    }
  }

  // Every frame shown goes into the probes' history, whether or not the plots are on show.
  frame(iteration, bytes) {
    this.bytes = bytes;
    this.probes.record(iteration, bytes, this.on);
    if (this.on) this.lineOut.show(bytes);
  }

  // A recording of `frames` frames is replayed (null: a live run): see Probes.recording().
  recording(frames, ask) {
    this.probes.recording(frames, ask);
  }

  history(answer) {
    this.probes.history(answer);
  }

  hover(cell) {
    if (this.on) this.lineOut.hover(cell);
  }

  // Pins the line-out to a cell, or frees it to follow the cursor (null).
  pin(cell) {
    this.lineOut.pin(cell);
  }

  // Adds a probe at the cell or removes the one there; false when all are in use.
  toggleProbe(cell) {
    return this.probes.toggle(cell);
  }

  drawMarks(context) {
    this.probes.drawMarkers(context);
    this.lineOut.drawMarker(context);
  }
}
