// The line-out: the frame values along the row and the column through a point of the
// plate, the cursor's or a pinned one, as two small charts updated with every shown frame.

import { Chart } from "./chart.js";
import { PLATE_SIDE } from "./page-protocol.js";

const LINE_COLOUR = "#f9a43c";

export class LineOut {
  // onChange: called when the pinned point changes, to redraw the markers.
  constructor(rowCanvas, columnCanvas, onChange) {
    this.onChange = onChange;
    this.rowChart = new Chart(rowCanvas, { title: "Row", xLabel: "column" });
    this.columnChart = new Chart(columnCanvas, { title: "Column", xLabel: "row" });
    this.row = new Uint8Array(PLATE_SIDE); // the values last drawn, kept for tests and readers
    this.column = new Uint8Array(PLATE_SIDE);
    this.hovered = null;
    this.pinned = null;
    this.bytes = null;
    this.draw();
  }

  get point() {
    return this.pinned ?? this.hovered;
  }

  hover(cell) {
    this.hovered = cell;
    if (!this.pinned) this.draw();
  }

  // Pins the line-out to a cell, or frees it to follow the cursor again (null).
  pin(cell) {
    this.pinned = cell;
    this.draw();
    this.onChange?.();
  }

  // The pinned row and column as thin lines, on a context with one pixel per cell.
  drawMarker(context) {
    if (!this.pinned) return;
    context.fillStyle = "rgba(249, 164, 60, 0.55)";
    context.fillRect(0, this.pinned.row, PLATE_SIDE, 1);
    context.fillRect(this.pinned.column, 0, 1, PLATE_SIDE);
  }

  show(bytes) {
    this.bytes = bytes;
    this.draw();
  }

  draw() {
    const { point, bytes } = this;
    if (!point || !bytes) {
      this.rowChart.draw([], 0, PLATE_SIDE - 1, "Row: point at the plate");
      this.columnChart.draw([], 0, PLATE_SIDE - 1, "Column: point at the plate");
      return;
    }
    this.row.set(bytes.subarray(point.row * PLATE_SIDE, (point.row + 1) * PLATE_SIDE));
    for (let row = 0; row < PLATE_SIDE; row++) this.column[row] = bytes[row * PLATE_SIDE + point.column];
    const how = this.pinned ? "pinned" : "at the cursor";
    this.rowChart.draw([{ values: this.row, colour: LINE_COLOUR }], 0, PLATE_SIDE - 1, `Row ${point.row} (${how})`);
    this.columnChart.draw([{ values: this.column, colour: LINE_COLOUR }], 0, PLATE_SIDE - 1, `Column ${point.column} (${how})`);
  }
}
