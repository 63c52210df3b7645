// A small line chart on a canvas: frame values (0 to 255) against a numbered x axis, with
// its axes, ticks and labels. The charts of the page (line-outs, probe history) draw on it.
// Values are drawn as they are, point to point: a value that wraps from 255 to 0 shows as
// the jump it is.

const MARGIN = { left: 38, right: 8, top: 18, bottom: 26 };
const VALUE_TICKS = [0, 50, 100, 150, 200, 250];

// About `count` round steps across [low, high]: 1, 2 or 5 times a power of ten.
function tickStep(low, high, count) {
  const raw = Math.max(high - low, 1) / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  const scaled = raw / power;
  return power * (scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10);
}

const numbers = new Intl.NumberFormat("en");

export class Chart {
  // title: text above the plot; xLabel: the axis's name ("column", "iteration").
  constructor(canvas, { title, xLabel }) {
    this.canvas = canvas;
    this.title = title;
    this.xLabel = xLabel;
    const scale = window.devicePixelRatio || 1;
    this.width = canvas.width;
    this.height = canvas.height;
    // Only the width is set: the height follows from the canvas's proportions, so a chart
    // narrowed to a small screen keeps its shape.
    canvas.style.width = `${this.width}px`;
    canvas.width = Math.round(this.width * scale);
    canvas.height = Math.round(this.height * scale);
    this.context = canvas.getContext("2d");
    this.context.scale(scale, scale);
    this.text = getComputedStyle(document.body).color;
    this.plot = {
      left: MARGIN.left,
      top: MARGIN.top,
      width: this.width - MARGIN.left - MARGIN.right,
      height: this.height - MARGIN.top - MARGIN.bottom,
    };
  }

  xOf(x, low, high) {
    return this.plot.left + ((x - low) * this.plot.width) / Math.max(high - low, 1);
  }

  yOf(value) {
    return this.plot.top + this.plot.height - (value * this.plot.height) / 255;
  }

  // series: [{ values, colour, xs?, count?, start? }]: xs the x of each value (default: its
  // index); with `start`, values and xs are rings read from there, `count` long. `marker`: an
  // x to mark with a line across the plot (null: none).
  draw(series, low, high, title = this.title, marker = null) {
    const { context, plot } = this;
    context.clearRect(0, 0, this.width, this.height);
    this.drawAxes(low, high, title);
    context.save();
    context.beginPath();
    context.rect(plot.left, plot.top - 1, plot.width, plot.height + 2);
    context.clip();
    context.lineWidth = 1;
    for (const { values, colour, xs, count = values.length, start = 0 } of series) {
      context.strokeStyle = colour;
      context.beginPath();
      if (count > 2 * plot.width) {
        this.traceColumns(values, xs, count, start, low, high);
        context.stroke();
        continue;
      }
      for (let i = 0; i < count; i++) {
        const at = (start + i) % values.length;
        const x = this.xOf(xs ? xs[at] : at, low, high);
        const y = this.yOf(values[at]);
        if (i === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      if (count === 1) context.lineTo(this.xOf(xs ? xs[start] : start, low, high) + 1, this.yOf(values[start]));
      context.stroke();
    }
    if (marker !== null) {
      const x = Math.round(this.xOf(marker, low, high)) + 0.5;
      context.strokeStyle = "#e8e6ef";
      context.setLineDash([3, 3]);
      context.beginPath();
      context.moveTo(x, plot.top);
      context.lineTo(x, plot.top + plot.height);
      context.stroke();
      context.setLineDash([]);
    }
    context.restore();
  }

  // More values than pixels across: each pixel column is drawn as the span from its lowest
  // to its highest value, joined to the next in order. That is what drawing every point
  // would cover, wraps included, at a fraction of the cost.
  traceColumns(values, xs, count, start, low, high) {
    const { context } = this;
    let column = null;
    let lowest = 0;
    let highest = 0;
    for (let i = 0; i < count; i++) {
      const at = (start + i) % values.length;
      const x = Math.floor(this.xOf(xs ? xs[at] : at, low, high)) + 0.5;
      const y = this.yOf(values[at]);
      if (x === column) {
        lowest = Math.max(lowest, y);
        highest = Math.min(highest, y);
        continue;
      }
      if (column === null) context.moveTo(x, y);
      else {
        context.lineTo(column, lowest);
        context.lineTo(column, highest);
        context.lineTo(x, y);
      }
      column = x;
      lowest = y;
      highest = y;
    }
    if (column !== null) {
      context.lineTo(column, lowest);
      context.lineTo(column, highest);
    }
  }

  drawAxes(low, high, title) {
    const { context, plot } = this;
    context.strokeStyle = "#2e2e3a";
    context.fillStyle = this.text;
    context.font = "11px system-ui, sans-serif";
    context.textBaseline = "middle";
    context.textAlign = "right";
    context.beginPath();
    for (const value of VALUE_TICKS) {
      const y = Math.round(this.yOf(value)) + 0.5;
      context.moveTo(plot.left, y);
      context.lineTo(plot.left + plot.width, y);
      context.fillText(`${value}`, plot.left - 4, y);
    }
    const step = tickStep(low, high, 4);
    context.textAlign = "center";
    context.textBaseline = "top";
    for (let x = Math.ceil(low / step) * step; x <= high; x += step) {
      const at = Math.round(this.xOf(x, low, high)) + 0.5;
      context.moveTo(at, plot.top);
      context.lineTo(at, plot.top + plot.height);
      context.fillText(numbers.format(x), at, plot.top + plot.height + 3);
    }
    context.stroke();
    context.strokeRect(plot.left + 0.5, plot.top + 0.5, plot.width - 1, plot.height - 1);
    context.textAlign = "left";
    context.textBaseline = "alphabetic";
    context.fillText(title, plot.left, plot.top - 5);
    context.textAlign = "right";
    context.fillStyle = "#9a98a8";
    context.fillText(`→ ${this.xLabel}`, plot.left + plot.width, plot.top - 5);
  }
}
