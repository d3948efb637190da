// The HTML page of dayring-log render in the system's Chromium: a known minute's tooltip, a rule
// hidden from the legend, a day enlarged, every day reached from the keyboard, and a screenshot.
//   node page_test.cjs PAGE SCREENSHOT
const { chromium } = require("playwright-core");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [page_file, screenshot] = process.argv.slice(2);
const failures = [];
function check(what, good, detail) {
  if (!good) failures.push(what + (detail === undefined ? "" : ": " + detail));
}

function browser_path() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", "command -v " + name]).toString().trim();
    } catch (e) {}
  }
  throw new Error("no chromium on PATH");
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dayring-page-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browser_path(), headless: true, args,
    viewport: { width: 1280, height: 900 },
  });
  try {
    const page = await context.newPage();
    const requests = [];
    page.on("request", (request) => {
      if (!request.url().startsWith("file:")) requests.push(request.url());
    });
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto("file://" + path.resolve(page_file), { timeout: 60000 });

    // Where a time of day lies on the first dial, in the window's coordinates.
    const at = async (dial, minute, share) => page.evaluate(([dial, minute, share]) => {
      const svg = document.querySelector("#picture svg");
      const group = svg.querySelectorAll("g.dial")[dial];
      const cx = Number(group.dataset.cx), cy = Number(group.dataset.cy), r = Number(group.dataset.r);
      const angle = (minute / 1440 * 2 + 0.5) * Math.PI;
      const point = svg.createSVGPoint();
      point.x = cx + Math.cos(angle) * r * share;
      point.y = cy + Math.sin(angle) * r * share;
      const shown = point.matrixTransform(svg.getScreenCTM());
      return { x: shown.x, y: shown.y };
    }, [dial, minute, share]);

    // The minute of 06:00 on the first day: three records, one of them matched by "error".
    let point = await at(0, 360, 0.9);
    await page.mouse.move(point.x, point.y);
    const tooltip = page.locator("#tooltip");
    await tooltip.waitFor({ state: "visible", timeout: 10000 });
    const text = await tooltip.innerText();
    check("the tooltip names the day and the minute", text.includes("Mon 2026-03-09 \u00b7 06:00"), text);
    check("the tooltip gives the minute's count", text.includes("3 records"), text);
    check("the tooltip gives the rule's count", text.includes("\u201cerror\u201d: 1"), text);
    check("the tooltip shows the minute's lines", text.includes("disk error on C:"), text);
    check("a line's markup is shown as text", text.includes("<b>bold</b>"), text);

    // The minute of 12:00 lies at the top of the dial.
    point = await at(0, 720, 0.9);
    await page.mouse.move(point.x, point.y);
    const noon = await tooltip.innerText();
    check("the top of the dial is noon", noon.includes("12:00"), noon);

    // A legend entry hides its rule's spokes, and a second click brings them back.
    // Shown: not set to display none (a spoke's box can be a line, which Playwright calls hidden).
    const shown = (selector) => page.evaluate((selector) => {
      const all = Array.from(document.querySelectorAll(selector));
      return all.length > 0 && all.every((e) => getComputedStyle(e).display !== "none");
    }, selector);
    const marks = { isVisible: () => shown("#picture path.marks.rule-1") };
    check("rule 1 has spokes", await marks.isVisible());
    await page.mouse.move(1, 1);
    await page.locator('g.legend-entry[data-rule="1"] text').click();
    check("a click on the legend hides the rule's spokes", !(await marks.isVisible()));
    check("the other spokes stay", await shown("#picture path.marks.rule-0"));
    await page.locator('g.legend-entry[data-rule="1"] text').click();
    check("a second click shows them again", await marks.isVisible());

    // A click on a day enlarges it; Escape brings the calendar back.
    await page.locator("g.dial").nth(1).click();
    const enlarged = page.locator("#enlarged");
    check("a click on a day enlarges it", await enlarged.isVisible());
    const title = await enlarged.locator("text").first().textContent();
    check("the enlarged day is the one clicked", title.includes("Tue 2026-03-10"), title);
    await page.keyboard.press("Escape");
    check("Escape brings the calendar back", !(await enlarged.isVisible()));

    // The keyboard reaches every day.
    const dials = await page.locator("g.dial").count();
    const reached = new Set();
    await page.mouse.click(1, 1);
    for (let i = 0; i < dials + 40 && reached.size < dials; i++) {
      await page.keyboard.press("Tab");
      const index = await page.evaluate(() => document.activeElement &&
          document.activeElement.classList.contains("dial") ? document.activeElement.dataset.index : null);
      if (index !== null) reached.add(index);
    }
    check("Tab reaches every day", reached.size === dials, reached.size + " of " + dials);
    await page.keyboard.press("Enter");
    check("Enter enlarges the focused day", await enlarged.isVisible());
    await page.keyboard.press("Escape");

    check("the page asks for nothing outside itself", requests.length === 0, requests.join(" "));
    check("the script runs without errors", errors.length === 0, errors.join(" "));
    await page.mouse.move(1, 1);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.screenshot({ path: screenshot, fullPage: true });
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failures.length) {
    for (const failure of failures) console.error("FAILED: " + failure);
    process.exit(1);
  }
  console.log("page test: every check passed");
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
