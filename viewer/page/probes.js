// Probes: up to four cells pinned on the plate, each with its frame value recorded at every
// shown frame (the last HISTORY frames), marked on the plate in its colour and charted
// against the iteration number. In slowed and stepped runs every iteration is shown, so
// the history has them all; at full speed it has those shown, as its x axis tells.

import { Chart } from "./chart.js";
import { PLATE_SIDE } from "./page-protocol.js";

const PROBE_LIMIT = 4;
const HISTORY = 4096;
const PROBE_COLOURS = ["#4fc3f7", "#aed581", "#f06292", "#fff176"];

class Probe {
  constructor(cell, colour) {
    this.cell = cell;
    this.colour = colour;
    // A ring of the last HISTORY values and their iterations, read out in order when drawn.
    this.iterations = new Float64Array(HISTORY);
    this.values = new Uint8Array(HISTORY);
    this.start = 0;
    this.count = 0;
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
  // chartCanvas: the history chart; list: an element for the probes' names and remove
  // buttons; onChange: called when a probe comes or goes, to redraw the markers.
  constructor(chartCanvas, list, onChange) {
    this.chart = new Chart(chartCanvas, { title: "Probes", xLabel: "iteration" });
    this.list = list;
    this.onChange = onChange;
    this.probes = [];
    this.drawChart();
  }

  // Adds a probe at the cell, or removes the one there. False when all four are in use.
  toggle(cell) {
    const there = this.probes.findIndex((probe) => probe.cell.column === cell.column && probe.cell.row === cell.row);
    if (there >= 0) {
      this.remove(there);
      return true;
    }
    if (this.probes.length >= PROBE_LIMIT) return false;
    const used = new Set(this.probes.map((probe) => probe.colour));
    this.probes.push(new Probe(cell, PROBE_COLOURS.find((colour) => !used.has(colour))));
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
    if (draw) this.drawChart();
  }

  drawChart() {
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
