// The HTML page of dayring-log render in a browser (chromium or firefox, see browsers.cjs): a
// known minute's tooltip, a rule hidden from the legend, a day enlarged, every day reached from
// the keyboard, nothing asked of the network, and a screenshot. The checks are the same in
// every browser: they use only what both clients share, the rest is done in the page.
//   node page_test.cjs BROWSER PAGE SCREENSHOT
const path = require("path");
const { open_browser } = require("./browsers.cjs");

const [browser_name, page_file, screenshot] = process.argv.slice(2);
const failures = [];
function check(what, good, detail) {
  if (!good) failures.push(what + (detail === undefined ? "" : ": " + detail));
}

// How long a check waits for what it looks for, at most: the wait ends as soon as it is there.
const Patience = 30000;

async function page_checks(page, opened) {
  await page.goto("file://" + path.resolve(page_file), { timeout: 120000 });

  // Where a time of day lies on a dial, in the window's coordinates.
  const at = (dial, minute, share) => page.evaluate(([dial, minute, share]) => {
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

  // Whether every element a selector finds is shown: not set to display none, and laid out.
  // (A spoke's box can be a line, so its size does not count.)
  const shown = (selector) => page.evaluate((selector) => {
    const all = Array.from(document.querySelectorAll(selector));
    return all.length > 0 &&
        all.every((e) => getComputedStyle(e).display !== "none" && e.getClientRects().length > 0);
  }, selector);

  // Waits until an element is shown (or, with shown_or_not false, is not), at most Patience.
  const wait_until = (selector, shown_or_not) => page.evaluate(async ([selector, wanted, bound]) => {
    const shown = () => {
      const e = document.querySelector(selector);
      return !!e && getComputedStyle(e).display !== "none" && e.getClientRects().length > 0;
    };
    const until = performance.now() + bound;
    while (shown() !== wanted && performance.now() < until)
      await new Promise((resolve) => setTimeout(resolve, 20));
    return shown() === wanted;
  }, [selector, shown_or_not, Patience]);

  // A click on the middle of the index-th element a selector finds, brought into view first.
  const click_on = async (selector, index) => {
    const point = await page.evaluate(([selector, index]) => {
      const element = document.querySelectorAll(selector)[index];
      if (!element) return null;
      element.scrollIntoView({ block: "center", inline: "center" });
      const box = element.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, [selector, index || 0]);
    if (!point) throw new Error("nothing is " + selector);
    await page.mouse.click(point.x, point.y);
  };
  const text_of = (selector) =>
    page.evaluate((selector) => {
      const element = document.querySelector(selector);
      return element ? element.innerText || element.textContent : "";
    }, selector);

  // The minute of 06:00 on the first day: three records, one of them matched by "error".
  let point = await at(0, 360, 0.9);
  await page.mouse.move(point.x, point.y);
  check("the tooltip shows on a minute", await wait_until("#tooltip", true));
  const text = await text_of("#tooltip");
  check("the tooltip names the day and the minute", text.includes("Mon 2026-03-09 \u00b7 06:00"), text);
  check("the tooltip gives the minute's count", text.includes("3 records"), text);
  check("the tooltip gives the rule's count", text.includes("\u201cerror\u201d: 1"), text);
  check("the tooltip shows the minute's lines", text.includes("disk error on C:"), text);
  check("a line's markup is shown as text", text.includes("<b>bold</b>"), text);

  // The minute of 12:00 lies at the top of the dial.
  point = await at(0, 720, 0.9);
  await page.mouse.move(point.x, point.y);
  const noon = await text_of("#tooltip");
  check("the top of the dial is noon", noon.includes("12:00"), noon);

  // A legend entry hides its rule's spokes, and a second click brings them back.
  const marks = "#picture path.marks.rule-1";
  check("rule 1 has spokes", await shown(marks));
  await page.mouse.move(1, 1);
  await click_on('g.legend-entry[data-rule="1"] text');
  check("a click on the legend hides the rule's spokes", !(await shown(marks)));
  check("the other spokes stay", await shown("#picture path.marks.rule-0"));
  await click_on('g.legend-entry[data-rule="1"] text');
  check("a second click shows them again", await shown(marks));

  // A click on a day enlarges it; Escape brings the calendar back.
  await click_on("g.dial", 1);
  check("a click on a day enlarges it", await wait_until("#enlarged", true));
  const title = await text_of("#enlarged text");
  check("the enlarged day is the one clicked", title.includes("Tue 2026-03-10"), title);
  await page.keyboard.press("Escape");
  check("Escape brings the calendar back", await wait_until("#enlarged", false));

  // The keyboard reaches every day and every legend entry, and shows which day it is on.
  const [dials, entries] = await page.evaluate(() =>
      [document.querySelectorAll("g.dial").length, document.querySelectorAll("g.legend-entry").length]);
  const reached = new Set();
  let marked = null;
  // From the first legend entry on (a Tab past the page's end would leave it for the browser's
  // own parts, which a headless browser does not give back in the same way).
  await page.evaluate(() => {
    window.scrollTo(0, 0);
    document.querySelector("g.legend-entry").focus();
  });
  for (let i = 0; i < dials + entries + 40 && reached.size < dials + entries; i++) {
    if (i > 0) await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || !element.classList) return null;
      if (element.classList.contains("legend-entry")) return { key: "legend " + element.dataset.rule };
      if (!element.classList.contains("dial")) return null;
      // The focused day's ring against another day's.
      const other = Array.from(document.querySelectorAll("g.dial")).find((dial) => dial !== element);
      const width = (dial) => parseFloat(getComputedStyle(dial.querySelector(".ring")).strokeWidth);
      return { key: "day " + element.dataset.index, wider: !other || width(element) > width(other) };
    });
    if (!focused) continue;
    reached.add(focused.key);
    if (focused.wider !== undefined) marked = marked !== false && focused.wider;
  }
  const days = Array.from(reached).filter((key) => key.startsWith("day ")).length;
  check("Tab reaches every day", days === dials, days + " of " + dials);
  check("Tab reaches every legend entry", reached.size - days === entries,
        reached.size - days + " of " + entries);
  check("the focused day's ring is drawn wider", marked === true);
  // The legend comes first: the last reached is a day, which Enter enlarges.
  await page.keyboard.press("Enter");
  check("Enter enlarges the focused day", await wait_until("#enlarged", true));
  await page.keyboard.press("Escape");
  check("Escape after Enter brings the calendar back", await wait_until("#enlarged", false));

  // Nothing outside the file: no request seen by the client, none the page itself counted.
  const fetched = await page.evaluate(() =>
      performance.getEntriesByType("resource").map((entry) => entry.name));
  check("the page asks for nothing outside itself", opened.requests.length === 0 && fetched.length === 0,
        opened.requests.concat(fetched).join(" "));
  check("the script runs without errors", opened.errors.length === 0, opened.errors.join(" "));

  await page.mouse.move(1, 1);
  await page.evaluate(() => {
    if (document.activeElement) document.activeElement.blur();
    window.scrollTo(0, 0);
  });
  await page.screenshot({ path: screenshot, fullPage: true });
}

(async () => {
  const opened = await open_browser(browser_name);
  try {
    await page_checks(opened.page, opened);
  } finally {
    await opened.close();
  }
  if (failures.length) {
    for (const failure of failures) console.error("FAILED: " + browser_name + ": " + failure);
    process.exit(1);
  }
  console.log("page test: " + browser_name + ": every check passed");
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
