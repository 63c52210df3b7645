// The page's recording: a WebM video of the plate made by the browser's own MediaRecorder,
// with the colour scale (the view's map, range and isotherms) and the iteration number
// burnt in. A frame goes into the video each
// time the page shows one, at the moment it shows it, so a slowed or stepped run plays back
// as it was watched. Its button starts and stops it; the line below says what it does.

import { drawScale, levelsText, SCALE_MARGIN } from "./legend.js";
import { PLATE_SIDE } from "./page-protocol.js";

const SCALE_WIDTH = 64;
const CAPTION_HEIGHT = 44; // two lines: where the run is, and what the colours show
// VP8 first: the cheapest to encode, so recording takes the least from the page and the run.
const TYPES = ["video/webm;codecs=vp8", "video/webm;codecs=vp9", "video/webm"];

const numbers = new Intl.NumberFormat("en");

export class Recorder {
  // button: starts and stops recording; state: where the page says how it goes; view: the
  // colour view the plate is drawn in.
  constructor(button, state, view) {
    this.button = button;
    this.state = state;
    this.view = view;
    this.scaleDrawn = false;
    view.onChange(() => (this.scaleDrawn = false));
    this.recorder = null;
    this.canvas = document.createElement("canvas");
    this.canvas.width = PLATE_SIDE + SCALE_WIDTH;
    this.canvas.height = PLATE_SIDE + CAPTION_HEIGHT;
    this.context = this.canvas.getContext("2d", { alpha: false });
    this.frames = 0;
    if (!Recorder.supported()) {
      button.disabled = true;
      state.textContent = "This browser cannot record video.";
    }
    button.addEventListener("click", () => (this.recording ? this.stop() : this.start()));
  }

  get recording() {
    return this.recorder !== null;
  }

  static supported() {
    return typeof MediaRecorder !== "undefined" && TYPES.some((type) => MediaRecorder.isTypeSupported(type));
  }

  start() {
    if (this.recorder || !Recorder.supported()) return;
    const type = TYPES.find((candidate) => MediaRecorder.isTypeSupported(candidate));
    // Frames only when asked for: one per frame shown.
    const stream = this.canvas.captureStream(0);
    this.track = stream.getVideoTracks()[0];
    const chunks = [];
    const recorder = new MediaRecorder(stream, { mimeType: type });
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunks.push(event.data);
    };
    recorder.onstop = () => {
      const blob = new Blob(chunks, { type: "video/webm" });
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = `heatplate-${this.first ?? 0}-${this.last ?? 0}.webm`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      this.show(false, `Saved ${numbers.format(this.frames)} frames as ${link.download}.`);
    };
    this.scaleDrawn = false;
    this.frames = 0;
    this.first = null;
    this.last = null;
    this.recorder = recorder;
    recorder.start(1000);
    this.show(true, "Recording: every frame shown goes into the video.");
  }

  show(recording, message) {
    this.button.textContent = recording ? "Stop recording" : "Record video";
    this.button.classList.toggle("on", recording);
    this.state.textContent = message;
  }

  stop() {
    if (!this.recorder) return;
    const recorder = this.recorder;
    this.recorder = null;
    recorder.stop();
    this.track.stop();
  }

  // The page has shown a frame on fieldCanvas: `iteration` is its number.
  // where: what is shown and at what pace, in words ("iteration 1,234 · 30 it/s").
  frame(fieldCanvas, iteration, where) {
    if (!this.recorder) return;
    const { context, view } = this;
    if (!this.scaleDrawn) this.drawScale();
    context.drawImage(fieldCanvas, 0, 0, PLATE_SIDE, PLATE_SIDE);
    context.fillStyle = "#121218";
    context.fillRect(0, PLATE_SIDE, this.canvas.width, CAPTION_HEIGHT);
    context.fillStyle = "#e8e6ef";
    context.textBaseline = "middle";
    context.font = "15px system-ui, sans-serif";
    context.fillText(where, 8, PLATE_SIDE + 13);
    const isotherms = view.levels.length ? ` · isotherms ${levelsText(view.levels)}` : "";
    context.font = "12px system-ui, sans-serif";
    context.fillText(`frame value (T truncated toward 0, mod 256): ${view.describe()}${isotherms}`, 8, PLATE_SIDE + 32);
    this.track.requestFrame();
    this.frames++;
    this.first ??= iteration;
    this.last = iteration;
  }

  // The colour scale down the right edge, the range's high end at the top: drawn again when the view changes.
  drawScale() {
    const { context } = this;
    context.fillStyle = "#121218";
    context.fillRect(PLATE_SIDE, 0, SCALE_WIDTH, PLATE_SIDE);
    drawScale(context, this.view, {
      left: PLATE_SIDE + 6,
      top: SCALE_MARGIN,
      height: PLATE_SIDE - 2 * SCALE_MARGIN,
      text: "#e8e6ef",
    });
    this.scaleDrawn = true;
  }
}
