// The reading under the plate: the cell pointed at, and its frame value with its colour.

export class Readout {
  // view: the colour view, whose colour the swatch shows.
  constructor(text, swatch, view) {
    this.text = text;
    this.swatch = swatch;
    this.view = view;
  }

  // cell: { column, row } or null; value: its frame value, or null before the first frame.
  show(cell, value) {
    this.swatch.hidden = value === null;
    if (!cell) {
      this.text.textContent = "Point at the plate to read a cell.";
      return;
    }
    const where = `column ${cell.column}, row ${cell.row}`;
    if (value === null) {
      this.text.textContent = `${where}: no frame yet`;
      return;
    }
    // The frame carries no more than this: a cell painted at -50° reads 206, one at 999° reads 231.
    this.text.textContent = `${where}: frame value ${value} (T truncated toward 0, modulo 256)`;
    this.swatch.style.background = this.view.cssColour(value);
  }
}
