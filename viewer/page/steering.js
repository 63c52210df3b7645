// The controls that steer the server itself: the temperature a click paints, with the
// colour it shows as, and the Stop button. The range and the spot's size are the viewer's.

import { wholeNumber } from "./numbers.js";
import { SPOT_SIDE, SPOT_VALUE_MAX, SPOT_VALUE_MIN } from "./page-protocol.js";

// The frame value a temperature shows as: truncated toward zero, modulo 256.
function frameValueOf(temperature) {
  return ((Math.trunc(temperature) % 256) + 256) % 256;
}

// A number as the page writes it, with a true minus sign.
const written = (number) => String(number).replace("-", "−");

export class Steering {
  // elements: temperature (the number box), range and spotSize (texts that name them),
  // swatch, stop (a button); view: the colour view the swatch shows the colour in; onStop():
// the user asks the server to end.
  constructor(elements, view, onStop) {
    this.elements = elements;
    this.view = view;
    const { temperature } = elements;
    temperature.min = String(SPOT_VALUE_MIN);
    temperature.max = String(SPOT_VALUE_MAX);
    elements.range.textContent = `${written(SPOT_VALUE_MIN)} … ${written(SPOT_VALUE_MAX)}`;
    elements.spotSize.textContent = `${SPOT_SIDE} × ${SPOT_SIDE}`;
    temperature.addEventListener("input", () => this.showSwatch());
    view.onChange(() => this.showSwatch());
    elements.stop.addEventListener("click", onStop);
    this.showSwatch();
  }

  // The temperature to paint: { temperature } or, when the box holds none, { error }.
  temperature() {
    const temperature = wholeNumber(this.elements.temperature.value.trim(), SPOT_VALUE_MIN, SPOT_VALUE_MAX);
    if (temperature === null) {
      return { error: `The temperature must be a whole number from ${SPOT_VALUE_MIN} to ${SPOT_VALUE_MAX}.` };
    }
    return { temperature };
  }

  // paint: the temperature may be changed (a click paints); stop: the server may be asked to end.
  enable({ paint, stop }) {
    this.elements.temperature.disabled = !paint;
    this.elements.stop.disabled = !stop;
  }

  showSwatch() {
    const { temperature, swatch } = this.elements;
    const value = wholeNumber(temperature.value.trim(), -Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER);
    swatch.style.background = value !== null ? this.view.cssColour(frameValueOf(value)) : "transparent";
  }
}
