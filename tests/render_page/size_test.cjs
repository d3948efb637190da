// A page of a log with millions of lines stays within its bound and still opens in a browser
// (chromium or firefox, see browsers.cjs).
//   node size_test.cjs BROWSER PAGE
const fs = require("fs");
const path = require("path");
const { open_browser } = require("./browsers.cjs");

(async () => {
  const [browser_name, page_file] = process.argv.slice(2);
  const size = fs.statSync(page_file).size;
  if (size > 8 * 1024 * 1024) {
    console.error("FAILED: the page takes " + size + " bytes, beyond 8 MiB");
    process.exit(1);
  }
  const opened = await open_browser(browser_name);
  let good = true;
  let took = 0;
  try {
    const start = Date.now();
    await opened.page.goto("file://" + path.resolve(page_file), { timeout: 120000 });
    took = Date.now() - start;
    const dials = await opened.page.evaluate(() => document.querySelectorAll("g.dial").length);
    if (dials < 28 || opened.errors.length) {
      console.error("FAILED: " + browser_name + ": " + dials + " dials, errors: " + opened.errors.join(" "));
      good = false;
    }
  } finally {
    await opened.close();
  }
  if (!good) process.exit(1);
  console.log("size test: " + browser_name + ": " + size + " bytes, opened in " + took + " ms");
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
