// The time controls: Run, Pause, Step and the speed, and where the run is; for a recording
// also a slider over its frames. The pace is the viewer's one setting for every tab: a
// button sends the wish, and what shows is always what the viewer says it has set.

const numbers = new Intl.NumberFormat("en");
const FULL_SPEED = "full"; // the speed choice's value for full speed

export class TimeControls {
  // elements: run, pause, step, speed (a select), slider (a range input), position (text);
  // link: the page's link.
  constructor(elements, link) {
    this.elements = elements;
    this.paused = false;
    this.perSecond = null; // null: full speed
    this.received = 0;
    this.shown = 0;
    this.steerable = false;
    this.recordingFrames = null; // a recording's length; null: a live run
    this.sliding = false; // the slider is held: frames shown do not move it under the pointer
    const { slider } = elements;
    // Each move asks for that frame; the viewer drops a frame asked for before, so the newest wins.
    slider.addEventListener("input", () => link.seek(Number(slider.value)));
    slider.addEventListener("pointerdown", () => (this.sliding = true));
    for (const type of ["pointerup", "pointercancel", "change"]) {
      slider.addEventListener(type, () => {
        this.sliding = false;
        this.render();
      });
    }
    elements.run.addEventListener("click", () => link.run());
    elements.pause.addEventListener("click", () => link.pause());
    elements.step.addEventListener("click", () => link.step());
    elements.speed.addEventListener("change", () => {
      const choice = elements.speed.value;
      link.setSpeed(choice === FULL_SPEED ? null : Number(choice));
    });
    this.render();
  }

  // The viewer's word on the pace: { perSecond (null at full speed), paused, received }.
  paceSet({ perSecond, paused, received }) {
    this.perSecond = perSecond;
    this.paused = paused;
    this.received = Math.max(this.received, received);
    const { speed: select } = this.elements;
    const value = perSecond === null ? FULL_SPEED : String(perSecond);
    if (![...select.options].some((option) => option.value === value)) select.add(new Option(`${value} it/s`, value));
    select.value = value;
    this.render();
  }

  frameShown(iteration, received) {
    this.shown = iteration;
    this.received = this.recordingFrames === null ? Math.max(received, iteration) : received;
    this.render();
  }

  // A recording of `frames` frames is replayed (null: a live run): the slider goes over them,
  // and the speeds are frames of it a second.
  recording(frames) {
    this.recordingFrames = frames;
    const { slider, speed } = this.elements;
    slider.hidden = frames === null;
    slider.max = String(frames ?? 1);
    const unit = frames === null ? "it/s" : "frames/s";
    for (const option of speed.options) option.textContent = option.textContent.replace(/it\/s|frames\/s/, unit);
    this.render();
  }

  // Steering only while the server runs.
  enable(steerable) {
    this.steerable = steerable;
    this.render();
  }

  // The frame shown, in words: "iteration 1,234", or "frame 12 of 40" of a recording.
  get shownText() {
    if (this.recordingFrames === null) return `iteration ${numbers.format(this.shown)}`;
    return `frame ${numbers.format(this.shown)} of ${numbers.format(this.recordingFrames)}`;
  }

  get paceText() {
    return this.perSecond === null ? "full speed" : `${this.perSecond} ${this.recordingFrames === null ? "it/s" : "frames/s"}`;
  }

  render() {
    const { run, pause, step, speed, slider, position } = this.elements;
    run.disabled = !this.steerable || !this.paused;
    pause.disabled = !this.steerable || this.paused;
    step.disabled = !this.steerable;
    speed.disabled = !this.steerable;
    slider.disabled = !this.steerable;
    run.classList.toggle("active", !this.paused);
    pause.classList.toggle("active", this.paused);
    if (this.recordingFrames !== null) {
      const frames = this.recordingFrames;
      if (!this.sliding && this.shown > 0) slider.value = String(this.shown);
      const end = this.paused && this.shown === frames ? " (the end: Run plays it again)" : "";
      position.textContent =
        `${this.paused ? "Paused" : "Playing"} at ${this.paceText}` +
        ` · frame ${numbers.format(this.shown)} of ${numbers.format(frames)}${end}`;
      return;
    }
    const ahead = this.received - this.shown;
    position.textContent =
      `${this.paused ? "Paused" : "Running"} at ${this.paceText}` +
      ` · read ${numbers.format(this.received)}, shown ${numbers.format(this.shown)}` +
      (this.paused && ahead > 0 ? ` (${numbers.format(ahead)} held back)` : "");
  }
}
