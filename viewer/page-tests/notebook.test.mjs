// The page inside another's, as a notebook shows the live view: only an origin the viewer
// names (--frame-ancestor) may frame it, and then, opened with ?watch, it draws the run and
// only watches, whatever its token.

import { test } from "node:test";
import assert from "node:assert/strict";

import { foreignSite, newPage, Run, startServer, startViewer } from "./harness.mjs";

const STEER_TOKEN = "steer-token-of-the-notebook-test";

// A notebook's output on 127.0.0.1 (another port, so another origin but the same site as the
// viewer: the page's SameSite cookie goes with the framed page's requests), framing the address
// in its own ?src=.
async function notebookSite() {
  return foreignSite(
    "127.0.0.1",
    `<!doctype html><title>notebook</title><p id="result">loading</p>
     <iframe id="view" width="1000" height="700"></iframe><script>
       const view = document.getElementById("view");
       view.onload = () => { document.getElementById("result").textContent = "loaded"; };
       view.src = new URLSearchParams(location.search).get("src");
     </script>`,
  );
}

async function startViewed(extra) {
  const { server, port } = await startServer();
  const viewer = startViewer(["--port", String(port), "--http", "127.0.0.1:0", "--token", STEER_TOKEN, ...extra]);
  const [, httpPort] = await viewer.waitFor(/Open http:\/\/127\.0\.0\.1:(\d+)\/\?token=\S+ in a browser/);
  await viewer.waitFor(/Connected to the server/);
  return { server, viewer, address: `http://127.0.0.1:${httpPort}/?watch&token=${STEER_TOKEN}` };
}

function framedView(page) {
  return page.frames().find((frame) => frame !== page.mainFrame());
}

test("a notebook the viewer names frames the page, which draws the run and only watches though its token steers", async () => {
  const notebookPort = await notebookSite();
  const { server, address } = await startViewed(["--frame-ancestor", `http://127.0.0.1:${notebookPort}`]);
  const page = await newPage();
  await page.goto(`http://127.0.0.1:${notebookPort}/?src=${encodeURIComponent(address)}`);
  const view = page.frameLocator("#view");
  await view.locator("#connection").filter({ hasText: "running" }).waitFor();
  await view.locator("#role").filter({ hasText: "watch only" }).waitFor();
  const run = new Run();
  await run.open(framedView(page));
  await run.waitForShownAbove(0);
  await run.waitForShownAbove(await run.shownIteration());
  // Drawn, not just numbered: the edge held at 100 in its colour.
  await run.waitForColour(499, 250, 100);
  for (const id of ["pause", "stop"]) assert.ok(await view.locator(`#${id}`).isDisabled(), `#${id} is disabled`);
  assert.doesNotMatch(server.output(), /recibido/);
});

for (const [name, extra] of [
  ["no origin named", []],
  ["another origin named", ["--frame-ancestor", "http://127.0.0.1:1"]],
]) {
  test(`the page refuses to be framed with ${name}`, async () => {
    const notebookPort = await notebookSite();
    const { viewer, address } = await startViewed(extra);
    const page = await newPage();
    // Chromium says why on the console, and puts its own error page in place of the refused one.
    const refused = page.waitForEvent("console", { predicate: (message) => /frame-ancestors/.test(message.text()) });
    await page.goto(`http://127.0.0.1:${notebookPort}/?src=${encodeURIComponent(address)}`);
    await refused;
    await page.locator("#result").filter({ hasText: "loaded" }).waitFor();
    assert.equal(await framedView(page).locator("#field").count(), 0, "the viewer's page is not in the frame");
    assert.match(viewer.output(), /Connected to the server/);
  });
}

test("a notebook of another site (localhost framing 127.0.0.1) gets no cookie, and the framed page says to open the printed address", async () => {
  const notebookPort = await notebookSite();
  const { address } = await startViewed(["--frame-ancestor", `http://localhost:${notebookPort}`]);
  const page = await newPage();
  await page.goto(`http://localhost:${notebookPort}/?src=${encodeURIComponent(address)}`);
  const refusal = page.frameLocator("#view").locator("body").filter({ hasText: "Open the address heatplate-view printed" });
  await refusal.waitFor();
  assert.equal(await page.frameLocator("#view").locator("#field").count(), 0);
});
