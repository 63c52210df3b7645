// What the browser tests of the viewer's page share: Debian's headless Chromium driven by
// playwright-core (skipped, with status 77, where either is missing), the built programs
// CTest names, one way to start a program of the project and to pick a free port, and the
// server's first frame.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { accessSync, constants, mkdirSync } from "node:fs";
import net from "node:net";
import path from "node:path";

const SKIP = 77;
export const STEP_LIMIT_MS = 15000;
export const CHROMIUM_FLAGS = [
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

function findOnPath(name) {
  for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

export const chromiumPath = process.env.HEATPLATE_CHROMIUM || findOnPath("chromium");
if (!chromiumPath) {
  console.log("skipped: no chromium on PATH and HEATPLATE_CHROMIUM not set");
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("skipped: playwright-core is not installed (npm ci in viewer/page-tests)");
  process.exit(SKIP);
}
export const serverProgram = process.env.HEATPLATE_SERVER_PROGRAM;
export const viewerProgram = process.env.HEATPLATE_VIEWER_PROGRAM;
assert.ok(serverProgram && viewerProgram, "HEATPLATE_SERVER_PROGRAM and HEATPLATE_VIEWER_PROGRAM must be set");
export const artifacts = process.env.HEATPLATE_ARTIFACT_DIR ?? path.resolve("artifacts");
mkdirSync(artifacts, { recursive: true });

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A cross build's programs run through their launcher (wine for the Windows build) when
// HEATPLATE_SERVER_LAUNCHER or HEATPLATE_VIEWER_LAUNCHER names one.
const launchers = new Map([
  [serverProgram, process.env.HEATPLATE_SERVER_LAUNCHER],
  [viewerProgram, process.env.HEATPLATE_VIEWER_LAUNCHER],
]);

// A program of the project as a child: its output collected, its exit awaited.
export function start(program, args) {
  const launcher = launchers.get(program);
  const child = launcher
    ? spawn(launcher, [program, ...args], { stdio: ["ignore", "pipe", "pipe"] })
    : spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const listeners = new Set();
  const collect = (chunk) => {
    output += chunk.toString("latin1");
    for (const listener of listeners) listener();
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  return {
    child,
    exited,
    output: () => output,
    waitFor(pattern, limit = STEP_LIMIT_MS) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = output.match(pattern);
          if (!found) return false;
          listeners.delete(check);
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          listeners.delete(check);
          reject(new Error(`no ${pattern} in the output of ${path.basename(program)}:\n${output.replace(/\.{3,}/g, "…").slice(-2000)}`));
        }, limit);
        listeners.add(check);
        check();
      });
    },
    async exitCode(limit = STEP_LIMIT_MS) {
      let timer;
      const timeout = new Promise((resolve) => (timer = setTimeout(() => resolve("still running"), limit)));
      const code = await Promise.race([exited, timeout]);
      clearTimeout(timer);
      return code;
    },
  };
}

// The first frame's byte at (row, column): the start field after one step.
export function firstFrameByte(row, column) {
  if (row === 0) return 0;
  if (row === 499 || column === 0 || column === 499) return 100;
  if (row === 1) return column === 1 || column === 498 ? 62 : 56;
  if (row === 498) return column === 1 || column === 498 ? 87 : 81;
  if (column === 1 || column === 498) return 81;
  return 74;
}

export { chromium };
