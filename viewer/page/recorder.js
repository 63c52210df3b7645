// The page's recording: a WebM video of the plate made by the browser's own MediaRecorder,
// with the colour scale and the iteration number burnt in. A frame goes into the video each
// time the page shows one, at the moment it shows it, so a slowed or stepped run plays back
// as it was watched. Its button starts and stops it; the line below says what it does.

import { cssColour } from "./colours.js";
import { PLATE_SIDE } from "./page-protocol.js";

const SCALE_WIDTH = 56;
const CAPTION_HEIGHT = 28;
// VP8 first: the cheapest to encode, so recording takes the least from the page and the run.
const TYPES = ["video/webm;codecs=vp8", "video/webm;codecs=vp9", "video/webm"];

const numbers = new Intl.NumberFormat("en");

export class Recorder {
  // button: starts and stops recording; state: where the page says how it goes.
  constructor(button, state, colourMap) {
    this.button = button;
    this.state = state;
    this.colourMap = colourMap;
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
    this.drawScale();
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

  // The page has shown a frame on fieldCanvas.
  frame(fieldCanvas, iteration, paceText) {
    if (!this.recorder) return;
    const { context } = this;
    context.drawImage(fieldCanvas, 0, 0, PLATE_SIDE, PLATE_SIDE);
    context.fillStyle = "#121218";
    context.fillRect(0, PLATE_SIDE, this.canvas.width, CAPTION_HEIGHT);
    context.fillStyle = "#e8e6ef";
    context.font = "15px system-ui, sans-serif";
    context.textBaseline = "middle";
    const caption = `iteration ${numbers.format(iteration)} · ${paceText} · colour = T truncated toward 0, mod 256`;
    context.fillText(caption, 8, PLATE_SIDE + CAPTION_HEIGHT / 2);
    this.track.requestFrame();
    this.frames++;
    this.first ??= iteration;
    this.last = iteration;
  }

  // The colour scale down the right edge, 255 at the top: drawn once per recording.
  drawScale() {
    const { context, colourMap } = this;
    context.fillStyle = "#121218";
    context.fillRect(PLATE_SIDE, 0, SCALE_WIDTH, PLATE_SIDE);
    for (let y = 0; y < PLATE_SIDE; y++) {
      const value = 255 - Math.floor((y * 256) / PLATE_SIDE);
      context.fillStyle = cssColour(colourMap, value);
      context.fillRect(PLATE_SIDE + 6, y, 16, 1);
    }
    context.fillStyle = "#e8e6ef";
    context.font = "12px system-ui, sans-serif";
    context.textBaseline = "middle";
    for (const value of [255, 200, 150, 100, 50, 0]) {
      const y = Math.min(PLATE_SIDE - 7, Math.max(7, ((255 - value + 0.5) * PLATE_SIDE) / 256));
      context.fillText(`${value}`, PLATE_SIDE + 25, y);
    }
  }
}
