// The time controls: Run, Pause, Step and the speed, and where the run is. The pace is the
// viewer's one setting for every tab: a button sends the wish, and what shows is always
// what the viewer says it has set.

const numbers = new Intl.NumberFormat("en");
const FULL_SPEED = "full"; // the speed choice's value for full speed

export class TimeControls {
  // elements: run, pause, step, speed (a select), position (text); link: the page's link.
  constructor(elements, link) {
    this.elements = elements;
    this.paused = false;
    this.perSecond = null; // null: full speed
    this.received = 0;
    this.shown = 0;
    this.steerable = false;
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
    this.received = Math.max(received, iteration);
    this.render();
  }

  // Steering only while the server runs.
  enable(steerable) {
    this.steerable = steerable;
    this.render();
  }

  get paceText() {
    return this.perSecond === null ? "full speed" : `${this.perSecond} it/s`;
  }

  render() {
    const { run, pause, step, speed, position } = this.elements;
    run.disabled = !this.steerable || !this.paused;
    pause.disabled = !this.steerable || this.paused;
    step.disabled = !this.steerable;
    speed.disabled = !this.steerable;
    run.classList.toggle("active", !this.paused);
    pause.classList.toggle("active", this.paused);
    const ahead = this.received - this.shown;
    position.textContent =
      `${this.paused ? "Paused" : "Running"} at ${this.paceText}` +
      ` · read ${numbers.format(this.received)}, shown ${numbers.format(this.shown)}` +
      (this.paused && ahead > 0 ? ` (${numbers.format(ahead)} held back)` : "");
  }
}
