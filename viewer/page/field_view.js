// The plate on a canvas at its own pixel scale: one canvas pixel per cell, coloured by the
// cell's frame value as the colour view says (the map, the range, the isotherms drawn on the
// cells), with a canvas of marks over it (the probes, the pinned line-out) and the box
// around both.

import { drawIsotherms } from "./colour_view.js";
import { PLATE_SIDE } from "./page-protocol.js";

export class FieldView {
  constructor(canvas, marks, view) {
    this.canvas = canvas;
    this.marks = marks;
    for (const layer of [canvas, marks]) {
      layer.width = PLATE_SIDE;
      layer.height = PLATE_SIDE;
    }
    this.context = canvas.getContext("2d", { alpha: false });
    this.image = this.context.createImageData(PLATE_SIDE, PLATE_SIDE);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.bytes = null;
    this.box = null; // the canvas's displayed box, measured at the first pointer event
    this.view = view;
    this.scratch = new Uint8Array(PLATE_SIDE * PLATE_SIDE);
  }

  // A frame shown afresh, or the last one again (no bytes) in a changed view.
  draw(bytes = this.bytes) {
    if (!bytes) return;
    const { pixels, view } = this;
    view.frame(bytes);
    const { palette } = view;
    for (let cell = 0; cell < PLATE_SIDE * PLATE_SIDE; cell++) pixels[cell] = palette[bytes[cell]];
    drawIsotherms(bytes, view, pixels, PLATE_SIDE, this.scratch);
    this.context.putImageData(this.image, 0, 0);
    this.bytes = bytes;
  }

  // Draws the marks afresh: each of drawers(context) draws on a context with one pixel per cell.
  drawMarks(drawers) {
    const context = this.marks.getContext("2d");
    context.clearRect(0, 0, this.marks.width, this.marks.height);
    for (const draw of drawers) draw(context);
  }

  // While a tap on the plate changes something, the plate keeps a finger's drag for itself
  // instead of scrolling the page.
  holdTouches(hold) {
    this.canvas.parentElement.classList.toggle("tap-changes", hold);
  }

  // The cell under a pointer event, or null outside the plate. From the event's position and
  // the canvas's displayed box, which on a narrow screen is smaller than the cells
  // (offsetX/offsetY would not do: Chromium rounds them to whole pixels). The box is kept in
  // page coordinates, so scrolling the page leaves it true; it is measured at the first
  // pointer event and again after anything may have moved or resized the canvas.
  cellAt(event) {
    const box = (this.box ??= this.measureBox());
    const column = Math.floor(((event.pageX - box.left) * PLATE_SIDE) / box.width);
    const row = Math.floor(((event.pageY - box.top) * PLATE_SIDE) / box.height);
    if (column < 0 || column >= PLATE_SIDE || row < 0 || row >= PLATE_SIDE) return null;
    return { column, row };
  }

  measureBox() {
    const { left, top, width, height } = this.canvas.getBoundingClientRect();
    return { left: left + window.scrollX, top: top + window.scrollY, width, height };
  }

  // Keeps the measured box honest: a new pointer measures afresh, and a change of the page's
  // or the canvas's size may move or scale it. onResize(side) hears the displayed side in CSS
  // pixels.
  watchBox(onResize) {
    const { canvas } = this;
    const forget = () => {
      this.box = null;
    };
    for (const type of ["pointerenter", "pointerdown"]) canvas.addEventListener(type, forget, { passive: true });
    const observer = new ResizeObserver((entries) => {
      forget();
      for (const entry of entries) if (entry.target === canvas) onResize(entry.contentRect.width);
    });
    observer.observe(canvas);
    observer.observe(document.body);
  }

  valueAt(cell) {
    return this.bytes ? this.bytes[cell.row * PLATE_SIDE + cell.column] : null;
  }

  savePng(fileName) {
    this.canvas.toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, "image/png");
  }
}
