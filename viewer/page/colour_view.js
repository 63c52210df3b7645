// How the field is coloured: the colour map, the colour range and the isotherms, and what
// they make of each frame value. The maps and the range's rule are the viewer's own tables
// (colour-map.js), the ones its PNG snapshots use; the isotherms follow the viewer's rule too
// (a cell at or above a level beside one below it), so the page draws what a snapshot shows.
//
// A range is "full" (the frame values 0 to 255), "fit" (each frame's lowest to highest value,
// unless held) or fixed (LOW,HIGH). Values outside it show in the end colours.

import { COLOUR_MAPS, COLOUR_STEPS } from "./colour-map.js";
import { wholeNumber } from "./numbers.js";

const TOP = 255;

// "full", "fit" or "LOW,HIGH" (whole frame values, LOW < HIGH): { kind, low, high }, or null.
export function parseRange(text) {
  if (text === "full") return { kind: "full", low: 0, high: TOP };
  if (text === "fit") return { kind: "fit", low: 0, high: TOP };
  const ends = (text ?? "").split(",").map((end) => wholeNumber(end, 0, TOP));
  const [low, high] = ends;
  return ends.length === 2 && low !== null && high !== null && low < high ? { kind: "fixed", low, high } : null;
}

// "every N" or "A,B,..." (frame values from 1 to 255): the levels, in order, or null.
export function parseIsotherms(text) {
  // A level, with blanks (spaces) around it as the command line allows them.
  const level = (word) => wholeNumber(word.replace(/^ +| +$/g, ""), 1, TOP);
  const every = /^every(.*)$/.exec(text ?? "");
  if (every) {
    const step = every[1].includes(",") ? null : level(every[1]);
    return step === null ? null : Array.from({ length: Math.floor(TOP / step) }, (_, i) => step * (i + 1));
  }
  const words = (text ?? "").split(",");
  const levels = words.map(level);
  return levels.length > 0 && levels.every((found) => found !== null) ? [...new Set(levels)].sort((a, b) => a - b) : null;
}

// A range's text as the address and the command line write it.
export function rangeText({ kind, low, high }) {
  return kind === "fixed" ? `${low},${high}` : kind;
}

// The colour index of each frame value in the range low..high, by the viewer's rule.
export function colourIndices({ low, high }) {
  const steps = COLOUR_STEPS[high - low];
  const indices = new Uint8Array(256);
  for (let value = 0; value <= TOP; value++) indices[value] = value < low ? 0 : value > high ? TOP : steps[value - low];
  return indices;
}

// A colour as one 32-bit RGBA word of ImageData (little-endian on every platform a browser runs on).
const word = (red, green, blue) => ((255 << 24) | (blue << 16) | (green << 8) | red) >>> 0;

export class ColourView {
  constructor() {
    this.map = COLOUR_MAPS[0];
    this.choice = parseRange("full");
    this.held = false; // a fit range held where it is
    this.range = { low: 0, high: TOP }; // the range in force
    this.levels = []; // isotherm levels; none: no isotherms
    this.listeners = [];
    this.indices = null;
    this.palette = new Uint32Array(256); // a frame value's colour, as ImageData's word
    this.lineWords = new Uint32Array(256); // an isotherm's colour over a frame value, as a word
    this.bands = new Uint8Array(256); // how many levels a frame value is at or above
    this.rebuild();
  }

  // listener(): the colours of frame values, the range or the levels have changed.
  onChange(listener) {
    this.listeners.push(listener);
  }

  setMap(name) {
    const map = COLOUR_MAPS.find((candidate) => candidate.name === name);
    if (!map) return false;
    this.map = map;
    this.changed();
    return true;
  }

  // A choice from parseRange(). A fit range follows the next frame (unless held).
  setRange(choice) {
    this.choice = choice;
    if (choice.kind !== "fit") this.range = { low: choice.low, high: choice.high };
    this.changed();
  }

  hold(held) {
    this.held = held;
    this.changed();
  }

  // Levels from parseIsotherms(), or none ([]).
  setIsotherms(levels) {
    this.levels = levels;
    this.changed();
  }

  get fitting() {
    return this.choice.kind === "fit" && !this.held;
  }

  // Before a frame is drawn: a fit range follows the frame's lowest and highest value.
  frame(bytes) {
    if (!this.fitting) return;
    let low = TOP;
    let high = 0;
    for (let cell = 0; cell < bytes.length; cell++) {
      const value = bytes[cell];
      if (value < low) low = value;
      if (value > high) high = value;
    }
    if (low === this.range.low && high === this.range.high) return;
    this.range = { low, high };
    this.changed();
  }

  // A frame value's colour index and colour.
  indexOf(value) {
    return this.indices[value];
  }

  rgbOf(value) {
    const at = 3 * this.indices[value];
    const { colours } = this.map;
    return [colours[at], colours[at + 1], colours[at + 2]];
  }

  cssColour(value) {
    return `rgb(${this.rgbOf(value).join(", ")})`;
  }

  // A colour index's colour, and the grey of an isotherm over it.
  cssColourOfIndex(index) {
    const { colours } = this.map;
    return `rgb(${colours[3 * index]}, ${colours[3 * index + 1]}, ${colours[3 * index + 2]})`;
  }

  isothermGreyOfIndex(index) {
    return this.map.isothermGreys[index];
  }

  // What the view shows, in a few words: "inferno, fit 0 to 100 (held), isotherms every 10".
  describe() {
    const { low, high } = this.range;
    const range = this.choice.kind === "fit" ? `fit ${low} to ${high}${this.held ? " (held)" : ""}` : `${low} to ${high}`;
    return `${this.map.name}, ${range}`;
  }

  changed() {
    this.rebuild();
    for (const listener of this.listeners) listener();
  }

  rebuild() {
    this.indices = colourIndices(this.range);
    const { colours, isothermGreys } = this.map;
    let band = 0;
    const levels = new Set(this.levels);
    for (let value = 0; value <= TOP; value++) {
      const index = this.indices[value];
      this.palette[value] = word(colours[3 * index], colours[3 * index + 1], colours[3 * index + 2]);
      const grey = isothermGreys[index];
      this.lineWords[value] = word(grey, grey, grey);
      if (levels.has(value)) band++;
      this.bands[value] = band;
    }
  }
}

// Draws the isotherms of a frame into pixels (one RGBA word a cell, side x side): a cell at or
// above a level beside one below it (of the four beside it), in the grey of an isotherm over
// the cell's colour. `scratch` holds a byte a cell.
export function drawIsotherms(bytes, view, pixels, side, scratch) {
  if (view.levels.length === 0) return;
  const { bands, lineWords } = view;
  for (let cell = 0; cell < side * side; cell++) scratch[cell] = bands[bytes[cell]];
  for (let row = 0; row < side; row++) {
    const first = row * side;
    for (let column = 0; column < side; column++) {
      const cell = first + column;
      const band = scratch[cell];
      if (band === 0) continue;
      if (
        (row > 0 && scratch[cell - side] < band) ||
        (row < side - 1 && scratch[cell + side] < band) ||
        (column > 0 && scratch[cell - 1] < band) ||
        (column < side - 1 && scratch[cell + 1] < band)
      ) {
        pixels[cell] = lineWords[bytes[cell]];
      }
    }
  }
}
