// The line that answers what the user did: a spot queued or sent, a request refused.

export class Notice {
  constructor(element) {
    this.element = element;
  }

  show(text, level = "info") {
    this.element.textContent = text;
    this.element.className = `notice ${level}`;
  }
}
