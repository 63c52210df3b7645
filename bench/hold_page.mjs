// Opens the viewer's page in headless Chromium and keeps it open and drawing until
// stopped, then prints how many frames per second it showed. Used by viewer_rate.sh.
//
//   node bench/hold_page.mjs URL SECONDS

import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [url, seconds] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const playwright = path.join(here, "..", "viewer", "page-tests", "node_modules", "playwright-core", "index.mjs");
const { chromium } = await import(pathToFileURL(playwright).href);

const browser = await chromium.launch({
  executablePath: process.env.HEATPLATE_CHROMIUM || "chromium",
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run"],
});
const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
await page.goto(url);
await page.waitForFunction(() => document.getElementById("iteration").textContent !== "–");
console.log("page open");
const count = () => page.evaluate(() => Number(document.getElementById("iteration").textContent.replaceAll(",", "")));
let shown = 0;
await page.exposeFunction("countShown", () => shown++);
await page.evaluate(() =>
  new MutationObserver(() => window.countShown()).observe(document.getElementById("iteration"), {
    childList: true, characterData: true, subtree: true,
  }));
const first = await count();
await page.waitForTimeout(Number(seconds) * 1000);
const last = await count();
console.log(`page showed ${(shown / Number(seconds)).toFixed(1)} frames/s (iterations ${first}..${last})`);
await browser.close();
