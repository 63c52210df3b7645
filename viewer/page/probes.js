// Probes: up to PROBE_LIMIT cells pinned on the plate, each with its frame value recorded at
// every shown frame (the last HISTORY frames), marked on the plate in its colour and charted
// against the iteration number. In slowed and stepped runs every iteration is shown, so
// the history has them all; at full speed it has those shown, as its x axis tells. For a
// recording replayed, a probe's history is the recording's own, every frame of it, asked
// of the viewer, with the frame on show marked. The page's texts that tell these numbers are
// written here from them.

import { Chart } from "./chart.js";
import { PLATE_SIDE } from "./page-protocol.js";

const PROBE_LIMIT = 4;
const HISTORY = 4096;
const PROBE_COLOURS = ["#4fc3f7", "#aed581", "#f06292", "#fff176"];

// A count this small is written in a word.
const PROBE_LIMIT_WORD = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"][PROBE_LIMIT] ?? String(PROBE_LIMIT);
const HISTORY_HINT = {
  live: `The history keeps the last ${new Intl.NumberFormat("en").format(HISTORY)} frames shown.`,
  recording: "The history is every frame of the recording.",
};
// What a click that would add one more probe is told.
export const PROBES_FULL = `${PROBE_LIMIT_WORD.charAt(0).toUpperCase()}${PROBE_LIMIT_WORD.slice(1)} probes are in use: remove one first.`;

class Probe {
  constructor(cell, colour) {
    this.cell = cell;
    this.colour = colour;
    // A ring of the last HISTORY values and their iterations, read out in order when drawn.
    this.iterations = new Float64Array(HISTORY);
    this.values = new Uint8Array(HISTORY);
    this.start = 0;
    this.count = 0;
    this.whole = null; // a recording's: the cell's value in each of its frames, once read
  }

  record(iteration, bytes) {
    const at = (this.start + this.count) % HISTORY;
    this.iterations[at] = iteration;
    this.values[at] = bytes[this.cell.row * PLATE_SIDE + this.cell.column];
    if (this.count < HISTORY) this.count++;
    else this.start = (this.start + 1) % HISTORY;
  }

  // The history in order, oldest first: { iterations, values }.
  history() {
    const order = (ring) => {
      const out = new ring.constructor(this.count);
      for (let i = 0; i < this.count; i++) out[i] = ring[(this.start + i) % HISTORY];
      return out;
    };
    return { iterations: order(this.iterations), values: order(this.values) };
  }
}

export class Probes {
  // elements: chart (the history's canvas), list (for the probes' names and remove buttons),
  // limit and historyHint (texts that tell how many probes there may be and how far back their
  // history goes); onChange: called when a probe comes or goes, to redraw the markers.
  constructor({ chart, list, limit, historyHint }, onChange) {
    this.chart = new Chart(chart, { title: "Probes", xLabel: "iteration" });
    this.list = list;
    this.historyHint = historyHint;
    limit.textContent = PROBE_LIMIT_WORD;
    this.onChange = onChange;
    this.probes = [];
    this.recordingFrames = null; // a recording's length; null: a live run
    this.askHistory = null;
    this.frameNumbers = null; // 1, 2, ... for a recording's chart
    this.shownFrame = null;
    this.historyHint.textContent = HISTORY_HINT.live;
    this.drawChart();
  }

  // A recording of `frames` frames is replayed (null: a live run); ask(cell) asks the viewer
  // for a cell's history, which comes to history().
  recording(frames, ask) {
    this.recordingFrames = frames;
    this.askHistory = ask;
    this.frameNumbers = frames === null ? null : Float64Array.from({ length: frames }, (_, i) => i + 1);
    this.chart.xLabel = frames === null ? "iteration" : "frame";
    this.historyHint.textContent = frames === null ? HISTORY_HINT.live : HISTORY_HINT.recording;
    for (const probe of this.probes) {
      probe.whole = null;
      if (frames !== null) ask(probe.cell);
    }
    this.drawChart();
  }

  // A recording's history of a cell, from the viewer.
  history({ column, row, values }) {
    if (this.recordingFrames === null || values.length !== this.recordingFrames) return;
    for (const probe of this.probes) {
      if (probe.cell.column === column && probe.cell.row === row) probe.whole = values;
    }
    this.drawChart();
  }

  // Adds a probe at the cell, or removes the one there. False when all PROBE_LIMIT are in use.
  toggle(cell) {
    const there = this.probes.findIndex((probe) => probe.cell.column === cell.column && probe.cell.row === cell.row);
    if (there >= 0) {
      this.remove(there);
      return true;
    }
    if (this.probes.length >= PROBE_LIMIT) return false;
    const used = new Set(this.probes.map((probe) => probe.colour));
    this.probes.push(new Probe(cell, PROBE_COLOURS.find((colour) => !used.has(colour))));
    if (this.recordingFrames !== null) this.askHistory(cell);
    this.render();
    return true;
  }

  remove(index) {
    this.probes.splice(index, 1);
    this.render();
  }

  // Every shown frame goes into the history; the chart is drawn only while it is on show.
  record(iteration, bytes, draw = true) {
    for (const probe of this.probes) probe.record(iteration, bytes);
    this.shownFrame = iteration;
    if (draw) this.drawChart();
  }

  drawChart() {
    if (this.recordingFrames !== null) return this.drawRecordingChart();
    const recorded = this.probes.filter((probe) => probe.count > 0);
    if (recorded.length === 0) {
      this.chart.draw([], 0, 1, this.probes.length ? "Probes: waiting for a frame" : "Probes: shift-click the plate to add one");
      return;
    }
    let low = Infinity;
    let high = -Infinity;
    const series = recorded.map((probe) => {
      low = Math.min(low, probe.iterations[probe.start]);
      high = Math.max(high, probe.iterations[(probe.start + probe.count - 1) % HISTORY]);
      return { xs: probe.iterations, values: probe.values, start: probe.start, count: probe.count, colour: probe.colour };
    });
    this.chart.draw(series, low, Math.max(high, low + 1), "Probes");
  }

  drawRecordingChart() {
    const read = this.probes.filter((probe) => probe.whole !== null);
    const frames = this.recordingFrames;
    const title =
      this.probes.length === 0
        ? "Probes: shift-click the plate to add one"
        : read.length < this.probes.length
          ? "Probes: reading their history from the recording…"
          : "Probes: every frame of the recording";
    const series = read.map((probe) => ({ xs: this.frameNumbers, values: probe.whole, colour: probe.colour }));
    this.chart.draw(series, 1, Math.max(frames, 2), title, this.shownFrame);
  }

  render() {
    this.list.replaceChildren(
      ...this.probes.map((probe, index) => {
        const item = document.createElement("li");
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = probe.colour;
        const button = document.createElement("button");
        button.type = "button";
        button.className = "remove";
        button.textContent = "×";
        button.title = "Remove this probe";
        button.setAttribute("aria-label", `Remove the probe at column ${probe.cell.column}, row ${probe.cell.row}`);
        button.addEventListener("click", () => this.remove(index));
        item.append(swatch, `column ${probe.cell.column}, row ${probe.cell.row}`, button);
        return item;
      }),
    );
    this.onChange?.();
    this.drawChart();
  }

  // Each probe as a ring in its colour, on a context with one pixel per cell.
  drawMarkers(context) {
    context.lineWidth = 2;
    for (const probe of this.probes) {
      for (const [colour, radius] of [["#000", 6], [probe.colour, 4.5]]) {
        context.strokeStyle = colour;
        context.beginPath();
        context.arc(probe.cell.column + 0.5, probe.cell.row + 0.5, radius, 0, 2 * Math.PI);
        context.stroke();
      }
    }
  }
}
