// A relay viewer's page: the run that another viewer publishes on NATS, shown and steered as a
// page of that viewer's own would be.

import { test } from "node:test";

import { newPage, Run, startNatsServer, startServer, startViewer } from "./harness.mjs";

test("a relay's page waits for the run, then shows it, and a spot painted there reaches the server", async (t) => {
  const nats = await startNatsServer();
  if (!nats) return t.skip("nats-server is not installed, or the viewer has no NATS client");
  const run = new Run();
  run.viewer = startViewer(["--relay", nats.url, "--http", "127.0.0.1:0"]);
  const [, address] = await run.viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/);
  await run.open(await newPage(), address);
  await run.page.locator("#connection-detail").filter({ hasText: "waiting for the run" }).waitFor();

  const { server, port } = await startServer();
  run.server = server;
  const publisher = startViewer(["--port", String(port), "--http", "127.0.0.1:0", "--publish", nats.url]);
  await publisher.waitFor(/Connected to the server/);
  await run.page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await run.waitForShownAbove(1);

  const inside = await run.cellPoint(250, 240);
  await run.page.locator("#temperature").fill("200");
  await run.page.mouse.click(inside.x, inside.y);
  await server.waitFor(/recibido {2}10 bytes \(\$250240200\)/);
  await run.page.locator("#notice").filter({ hasText: "sent ($250240200)" }).waitFor();
  // A spot that reaches the left edge stays there for good: the relay's page shows it.
  const nearEdge = await run.cellPoint(2, 300);
  await run.page.mouse.click(nearEdge.x, nearEdge.y);
  await server.waitFor(/recibido {2}10 bytes \(\$002300200\)/);
  await run.waitForColour(300, 0, 200);
});
