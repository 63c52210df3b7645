// The time controls: Run, Pause, Step and the speed, and where the run is. The pace is the
// viewer's one setting for every tab: a button sends the wish, and what shows is always
// what the viewer says it has set ("pace SPEED paused|running RECEIVED").

const numbers = new Intl.NumberFormat("en");

export class TimeControls {
  // elements: run, pause, step, speed (a select), position (text); send(words) -> bool
  constructor(elements, send) {
    this.elements = elements;
    this.send = send;
    this.paused = false;
    this.speed = "full";
    this.received = 0;
    this.shown = 0;
    elements.run.addEventListener("click", () => this.ask("run"));
    elements.pause.addEventListener("click", () => this.ask("pause"));
    elements.step.addEventListener("click", () => this.ask("step"));
    elements.speed.addEventListener("change", () => this.ask(`speed ${elements.speed.value}`));
    this.enable(false);
  }

  ask(words) {
    return this.send(`pace ${words}`);
  }

  // The viewer's word on the pace.
  paceSet(speed, state, received) {
    this.speed = speed;
    this.paused = state === "paused";
    this.received = Math.max(this.received, received);
    const { speed: select } = this.elements;
    if (![...select.options].some((option) => option.value === speed)) select.add(new Option(`${speed} it/s`, speed));
    select.value = speed;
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

  // A slowed or stepped run shows every frame, so the page records and plots them all.
  get everyFrame() {
    return this.paused || this.speed !== "full";
  }

  get paceText() {
    return this.speed === "full" ? "full speed" : `${this.speed} it/s`;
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
