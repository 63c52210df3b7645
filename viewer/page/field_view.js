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
    this.box = null; // the canvas's displayed box, measured at the first pointer event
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

  // The cell under a pointer event, or null outside the plate. From the client position and
  // the canvas's displayed box, which on a narrow screen is smaller than the 500 x 500
  // cells (offsetX/offsetY would not do: Chromium rounds them to whole pixels). The box is
  // measured once and kept until the page scrolls, resizes or a new pointer comes.
  cellAt(event) {
    const box = (this.box ??= this.canvas.getBoundingClientRect());
    const column = Math.floor(((event.clientX - box.left) * SIDE) / box.width);
    const row = Math.floor(((event.clientY - box.top) * SIDE) / box.height);
    if (column < 0 || column >= SIDE || row < 0 || row >= SIDE) return null;
    return { column, row };
  }

  // Forgets the measured box: the next pointer event measures it again.
  forgetBox() {
    this.box = null;
  }

  // Keeps the measured box honest: scrolling moves the canvas, a change of the page's or the
  // canvas's size moves or scales it. onResize(size) hears the displayed side in CSS pixels.
  watchBox(onResize) {
    const { canvas } = this;
    const forget = () => this.forgetBox();
    window.addEventListener("scroll", forget, { capture: true, passive: true });
    for (const type of ["pointerenter", "pointerdown"]) canvas.addEventListener(type, forget, { passive: true });
    const observer = new ResizeObserver((entries) => {
      forget();
      for (const entry of entries) if (entry.target === canvas) onResize(entry.contentRect.width);
    });
    observer.observe(canvas);
    observer.observe(document.body);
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
