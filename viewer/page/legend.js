// The colour scale beside the plate: frame value (the temperature truncated toward zero,
// modulo 256) against colour over the colour range in force, the low end at the bottom,
// labelled at round steps, with a triangle past an end where values beyond the range show in
// that end's colour, a line across the bar at each isotherm's level, and a marker at the
// value read. Its bar is as tall as the plate is shown, so it is drawn again when the plate
// is resized. drawScale() draws the same scale into the recorder's video.

const BAR_LEFT = 6;
const BAR_WIDTH = 22;
export const SCALE_MARGIN = 16; // above and below the bar: the triangles and the end labels fit
const TRIANGLE = 10; // how far a triangle reaches past the bar's end
const TOP = 255;
// Label steps, the first that gives at most six labels over the range.
const TICK_STEPS = [1, 2, 5, 10, 20, 25, 50];

// Where frame value `value` sits on a bar `height` tall whose top is at `top`: the middle of
// its colour's row, or the triangle past an end for a value beyond the range.
function yOfValue(value, view, top, height) {
  const { low, high } = view.range;
  if (value < low) return top + height + TRIANGLE / 2;
  if (value > high) return top - TRIANGLE / 2;
  return top + height - ((view.indexOf(value) + 0.5) * height) / 256;
}

// Where the edge between frame values value - 1 and value lies: for a level's line.
function yOfLevel(value, view, top, height) {
  const { low, high } = view.range;
  const width = Math.max(high - low, 1);
  return top + height - ((value - low - 0.5) * height) / width;
}

// Draws the scale on `context` with the bar's top-left at (left, top), `height` tall, its
// labels in `text` colour.
export function drawScale(context, view, { left, top, height, text }) {
  const rowHeight = height / 256;
  for (let index = 0; index < 256; index++) {
    context.fillStyle = view.cssColourOfIndex(index);
    const y = top + height - (index + 1) * rowHeight;
    context.fillRect(left, Math.floor(y), BAR_WIDTH, Math.ceil(rowHeight) + 1);
  }
  const { low, high } = view.range;
  const triangle = (index, tipY, baseY) => {
    context.fillStyle = view.cssColourOfIndex(index);
    context.beginPath();
    context.moveTo(left, baseY);
    context.lineTo(left + BAR_WIDTH / 2, tipY);
    context.lineTo(left + BAR_WIDTH, baseY);
    context.closePath();
    context.fill();
    context.stroke();
  };
  context.strokeStyle = "#2e2e3a";
  context.lineWidth = 1;
  if (low > 0) triangle(0, top + height + TRIANGLE, top + height + 0.5);
  if (high < TOP) triangle(TOP, top - TRIANGLE, top - 0.5);
  context.strokeRect(left - 0.5, top - 0.5, BAR_WIDTH + 1, height + 1);

  // The isotherms' levels within the range, each in the grey it is drawn in on the plate.
  for (const level of view.levels) {
    if (level <= low || level > high) continue;
    const y = Math.round(yOfLevel(level, view, top, height)) + 0.5;
    const grey = view.isothermGreyOfIndex(view.indexOf(level));
    context.strokeStyle = `rgb(${grey}, ${grey}, ${grey})`;
    context.beginPath();
    context.moveTo(left, y);
    context.lineTo(left + BAR_WIDTH, y);
    context.stroke();
  }

  context.fillStyle = text;
  context.strokeStyle = text;
  context.font = "12px system-ui, sans-serif";
  context.textBaseline = "middle";
  const span = high - low;
  const step = TICK_STEPS.find((candidate) => span / candidate <= 6) ?? 50;
  const labelled = new Set([low, high]);
  for (let value = Math.ceil(low / step) * step; value <= high; value += step) labelled.add(value);
  // A label too near an end's gives way to it.
  const gap = 14;
  const ends = [low, high].map((value) => yOfValue(value, view, top, height));
  for (const value of [...labelled].sort((a, b) => a - b)) {
    const y = Math.round(yOfValue(value, view, top, height)) + 0.5;
    const isEnd = value === low || value === high;
    if (!isEnd && ends.some((end) => Math.abs(end - y) < gap)) continue;
    context.beginPath();
    context.moveTo(left + BAR_WIDTH, y);
    context.lineTo(left + BAR_WIDTH + (isEnd ? 7 : 4), y);
    context.stroke();
    context.fillText(`${value}`, left + BAR_WIDTH + 10, y);
  }
}

export class Legend {
  // canvas: the scale; marker: the element that points at a value; caption: where the
  // range and the isotherms are said in words; view: the colour view.
  constructor(canvas, marker, caption, view) {
    this.canvas = canvas;
    this.marker = marker;
    this.caption = caption;
    this.view = view;
    this.width = canvas.width; // CSS pixels, as the page gives it
    this.height = 0;
    this.barHeight = canvas.height - 2 * SCALE_MARGIN;
    this.value = null;
    this.draw();
  }

  // Marks a value on the scale, or none (null). From the height it was drawn at, so a
  // frame's readout reads no layout.
  mark(value) {
    this.value = value;
    this.marker.hidden = value === null;
    if (value === null) return;
    const barHeight = this.height - 2 * SCALE_MARGIN;
    this.marker.style.top = `${yOfValue(value, this.view, SCALE_MARGIN, barHeight)}px`;
  }

  // Draws the scale with a bar barHeight CSS pixels tall, the plate's displayed height.
  fit(barHeight) {
    if (Math.round(barHeight) === Math.round(this.barHeight) && this.height) return;
    this.barHeight = barHeight;
    this.draw();
  }

  // Draws the scale afresh: the view has changed, or its size.
  draw() {
    const { canvas, width, view } = this;
    const height = Math.round(this.barHeight) + 2 * SCALE_MARGIN;
    const scale = window.devicePixelRatio || 1;
    if (height !== this.height) {
      this.height = height;
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      canvas.width = Math.round(width * scale);
      canvas.height = Math.round(height * scale);
    }
    const context = canvas.getContext("2d");
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.clearRect(0, 0, width, height);
    drawScale(context, view, {
      left: BAR_LEFT,
      top: SCALE_MARGIN,
      height: height - 2 * SCALE_MARGIN,
      text: getComputedStyle(document.body).color,
    });
    const { low, high } = view.range;
    const fit = view.choice.kind === "fit" ? `fit${view.held ? ", held" : ""}: ` : "";
    const lines = [`${fit}${low} to ${high}`];
    if (view.levels.length) lines.push(`isotherms ${levelsText(view.levels)}`);
    this.caption.textContent = lines.join("\n");
    canvas.setAttribute("aria-label", `Colour scale of the frame value, ${view.map.name}, from ${low} to ${high}`);
    this.mark(this.value);
  }
}

// Levels in a few words: "every 10" when they are so, else the list.
export function levelsText(levels) {
  const step = levels[0];
  const every = levels.every((level, i) => level === step * (i + 1)) && step * (levels.length + 1) > TOP;
  return every && levels.length > 1 ? `every ${step}` : levels.join(", ");
}
