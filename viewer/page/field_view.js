// The plate on a canvas at its own pixel scale: one canvas pixel per cell, coloured by the
// cell's frame byte through the viewer's colour map.

export const SIDE = 500;
export const FRAME_HEADER_BYTES = 24; // frame number, server frames/s, frames read: three doubles

export class FieldView {
  constructor(canvas, colourMap) {
    this.canvas = canvas;
    this.context = canvas.getContext("2d", { alpha: false });
    this.image = this.context.createImageData(SIDE, SIDE);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.bytes = null;
    // One 32-bit RGBA word per byte value, so a frame is drawn with one lookup per cell.
    // ImageData is RGBA in memory; a Uint32Array over it reads little-endian on every
    // platform a browser runs on.
    this.palette = new Uint32Array(256);
    for (let value = 0; value < 256; value++) {
      const red = colourMap[3 * value];
      const green = colourMap[3 * value + 1];
      const blue = colourMap[3 * value + 2];
      this.palette[value] = ((255 << 24) | (blue << 16) | (green << 8) | red) >>> 0;
    }
  }

  draw(bytes) {
    const { pixels, palette } = this;
    for (let cell = 0; cell < SIDE * SIDE; cell++) pixels[cell] = palette[bytes[cell]];
    this.context.putImageData(this.image, 0, 0);
    this.bytes = bytes;
  }

  // The cell under a mouse event, or null outside the plate. From the client position, not
  // offsetX/offsetY, which Chromium rounds to the nearest pixel and so shifts a cell's
  // right half onto the next cell.
  cellAt(event) {
    const { canvas } = this;
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left - canvas.clientLeft;
    const y = event.clientY - box.top - canvas.clientTop;
    const column = Math.floor((x * SIDE) / canvas.clientWidth);
    const row = Math.floor((y * SIDE) / canvas.clientHeight);
    if (column < 0 || column >= SIDE || row < 0 || row >= SIDE) return null;
    return { column, row };
  }

  valueAt(cell) {
    return this.bytes ? this.bytes[cell.row * SIDE + cell.column] : null;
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
