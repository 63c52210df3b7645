// The choices of how the field is coloured: the colour map, the colour range (the frame
// values, fit to the field with a hold, or chosen) and the isotherms. What they set is the
// colour view's; the address may set them first (?map=, ?range=, ?isotherms=).

import { COLOUR_MAPS } from "./colour-map.js";
import { parseIsotherms, parseRange } from "./colour_view.js";

export class ViewControls {
  // elements: map, range (selects), fixed (the box of low and high), low, high (number
  // boxes), holdRow, hold (a checkbox), isothermsOn (a checkbox), levels (text); view: the
  // colour view; onError(text): a choice that is none.
  constructor(elements, view, onError) {
    this.elements = elements;
    this.view = view;
    this.onError = onError;
    for (const map of COLOUR_MAPS) elements.map.add(new Option(`${map.name} (${map.description})`, map.name));
    elements.map.addEventListener("change", () => view.setMap(elements.map.value));
    elements.range.addEventListener("change", () => this.rangeChosen());
    for (const box of [elements.low, elements.high]) box.addEventListener("change", () => this.rangeChosen());
    elements.hold.addEventListener("change", () => view.hold(elements.hold.checked));
    elements.isothermsOn.addEventListener("change", () => this.isothermsChosen());
    elements.levels.addEventListener("change", () => this.isothermsChosen());
    this.render();
  }

  rangeChosen() {
    const { range, low, high } = this.elements;
    if (range.value !== "fixed") {
      this.view.setRange(parseRange(range.value));
    } else {
      // A fresh choice starts from the range on show.
      if (low.value === "" || high.value === "") {
        low.value = String(this.view.range.low);
        high.value = String(this.view.range.high);
      }
      const chosen = parseRange(`${low.value.trim()},${high.value.trim()}`);
      if (chosen) this.view.setRange(chosen);
      else this.onError("A chosen range is two frame values from 0 to 255, the lower first.");
    }
    this.render();
  }

  isothermsChosen() {
    const { isothermsOn, levels } = this.elements;
    if (!isothermsOn.checked) {
      this.view.setIsotherms([]);
    } else {
      const chosen = parseIsotherms(levels.value.trim());
      if (chosen) this.view.setIsotherms(chosen);
      else this.onError("Isotherms are “every N” or a list of levels such as 20, 50, 80: frame values from 1 to 255.");
    }
    this.render();
  }

  // From the page's address: each a text, or null when not given. False for one that is no choice.
  fromAddress({ map, range, isotherms }) {
    const { elements, view } = this;
    let good = true;
    if (map !== null) good = view.setMap(map) && good;
    if (range !== null) {
      const chosen = parseRange(range);
      if (chosen) view.setRange(chosen);
      good = chosen !== null && good;
    }
    if (isotherms !== null) {
      const chosen = parseIsotherms(isotherms);
      if (chosen) {
        view.setIsotherms(chosen);
        elements.levels.value = isotherms;
      }
      good = chosen !== null && good;
    }
    this.render();
    return good;
  }

  // The controls as the view is.
  render() {
    const { elements, view } = this;
    elements.map.value = view.map.name;
    elements.range.value = view.choice.kind;
    elements.fixed.hidden = view.choice.kind !== "fixed";
    if (view.choice.kind === "fixed") {
      elements.low.value = String(view.choice.low);
      elements.high.value = String(view.choice.high);
    }
    elements.holdRow.hidden = view.choice.kind !== "fit";
    elements.hold.checked = view.held;
    elements.isothermsOn.checked = view.levels.length > 0;
  }
}
