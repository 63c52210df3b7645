// The colour scale beside the plate: frame value (the temperature truncated toward zero,
// modulo 256) against colour, 0 at the bottom and 255 at the top, labelled every 50 frame
// values, with a marker at the value read. Its bar is as tall as the plate is shown, so it is
// drawn again when the plate is resized.

import { cssColour } from "./colours.js";

const BAR_LEFT = 6;
const BAR_WIDTH = 22;
const MARGIN = 10; // above and below the bar, so the end labels fit
const TICK_STEP = 25;
const LABEL_STEP = 50;

export class Legend {
  constructor(canvas, marker, colourMap) {
    this.canvas = canvas;
    this.marker = marker;
    this.colourMap = colourMap;
    this.width = canvas.width; // CSS pixels, as the page gives it
    this.height = 0;
    this.fit(canvas.height - 2 * MARGIN);
  }

  // Marks a value on the scale, or none (null). From the height it was drawn at, so a
  // frame's readout reads no layout.
  mark(value) {
    this.marker.hidden = value === null;
    if (value === null) return;
    const barHeight = this.height - 2 * MARGIN;
    this.marker.style.top = `${MARGIN + barHeight - ((value + 0.5) * barHeight) / 256}px`;
  }

  // Draws the scale with a bar barHeight CSS pixels tall, the plate's displayed height.
  fit(barHeight) {
    const height = Math.round(barHeight) + 2 * MARGIN;
    if (height === this.height) return;
    this.height = height;
    const { canvas, colourMap, width } = this;
    const scale = window.devicePixelRatio || 1;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    const context = canvas.getContext("2d");
    context.scale(scale, scale);

    const bar = height - 2 * MARGIN;
    const rowHeight = bar / 256;
    for (let value = 0; value < 256; value++) {
      context.fillStyle = cssColour(colourMap, value);
      const top = MARGIN + bar - (value + 1) * rowHeight;
      context.fillRect(BAR_LEFT, Math.floor(top), BAR_WIDTH, Math.ceil(rowHeight) + 1);
    }
    context.strokeStyle = "#2e2e3a";
    context.strokeRect(BAR_LEFT - 0.5, MARGIN - 0.5, BAR_WIDTH + 1, bar + 1);

    const text = getComputedStyle(document.body).color;
    context.fillStyle = text;
    context.strokeStyle = text;
    context.font = "12px system-ui, sans-serif";
    context.textBaseline = "middle";
    for (let value = 0; value <= 255; value += TICK_STEP) {
      const y = Math.round(MARGIN + bar - (value + 0.5) * rowHeight) + 0.5;
      const labelled = value % LABEL_STEP === 0;
      context.beginPath();
      context.moveTo(BAR_LEFT + BAR_WIDTH, y);
      context.lineTo(BAR_LEFT + BAR_WIDTH + (labelled ? 7 : 4), y);
      context.stroke();
      if (labelled) context.fillText(`${value}`, BAR_LEFT + BAR_WIDTH + 10, y);
    }
  }
}
