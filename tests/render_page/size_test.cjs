// A page of a log with millions of lines stays within its bound and still opens in Chromium.
//   node size_test.cjs PAGE
const { chromium } = require("playwright-core");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

(async () => {
  const [page_file] = process.argv.slice(2);
  const size = fs.statSync(page_file).size;
  if (size > 8 * 1024 * 1024) {
    console.error("FAILED: the page takes " + size + " bytes, beyond 8 MiB");
    process.exit(1);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dayring-page-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args });
  let good = true;
  let opened = 0;
  try {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    const start = Date.now();
    await page.goto("file://" + path.resolve(page_file), { timeout: 120000 });
    opened = Date.now() - start;
    const dials = await page.locator("g.dial").count();
    if (dials < 28 || errors.length) {
      console.error("FAILED: " + dials + " dials, errors: " + errors.join(" "));
      good = false;
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (!good) process.exit(1);
  console.log("size test: " + size + " bytes, opened in " + opened + " ms");
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
