// The browsers the page is tested in, each the system's own and driven by a real automation
// client: Debian's Chromium by playwright-core, Debian's Firefox ESR by puppeteer-core over
// WebDriver BiDi. open_browser gives a page of one shape in both (goto, evaluate with one
// argument, mouse, keyboard, screenshot), the requests the page made outside file:, its script
// errors, and close(), which ends the browser and everything it started on every road out.
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

function on_path(names) {
  for (const name of names) {
    try {
      return execFileSync("sh", ["-c", "command -v " + name]).toString().trim();
    } catch (e) {}
  }
  throw new Error("none of " + names.join(", ") + " is on PATH");
}

// Ends a browser that closing left running, with everything it started: both clients start it
// as the leader of a process group of its own.
function end_group(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch (e) {
    try {
      child.kill("SIGKILL");
    } catch (e) {}
  }
}

function watch(page, opened) {
  page.on("request", (request) => {
    if (!request.url().startsWith("file:")) opened.requests.push(request.url());
  });
  page.on("pageerror", (error) => opened.errors.push(String(error)));
}

async function open_chromium(viewport, profile) {
  const { chromium } = require("playwright-core");
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: on_path(["chromium", "chromium-browser"]), headless: true, args, viewport,
  });
  const opened = { page: null, requests: [], errors: [], close: () => context.close() };
  try {
    opened.page = await context.newPage();
  } catch (error) {
    await context.close();
    throw error;
  }
  watch(opened.page, opened);
  return opened;
}

async function open_firefox(viewport, profile) {
  const puppeteer = require("puppeteer-core");
  const browser = await puppeteer.launch({
    browser: "firefox", executablePath: on_path(["firefox-esr", "firefox"]), headless: true,
    userDataDir: profile, defaultViewport: viewport,
    // Nothing of the browser's own goes to the network: no updates, reports or checks.
    extraPrefsFirefox: {
      "app.update.enabled": false,
      "browser.safebrowsing.malware.enabled": false,
      "browser.safebrowsing.phishing.enabled": false,
      "datareporting.policy.dataSubmissionEnabled": false,
      "network.captive-portal-service.enabled": false,
      "network.connectivity-service.enabled": false,
      "toolkit.telemetry.enabled": false,
    },
  });
  const child = browser.process();
  const close = async () => {
    try {
      await browser.close();
    } finally {
      end_group(child);
    }
  };
  const opened = { page: null, requests: [], errors: [], close };
  try {
    // A page of its own: the tab the browser opens with never has the focus, and then no element
    // of it matches :focus.
    opened.page = await browser.newPage();
    await opened.page.setViewport(viewport);
  } catch (error) {
    await close();
    throw error;
  }
  watch(opened.page, opened);
  return opened;
}

const Browsers = { chromium: open_chromium, firefox: open_firefox };

// Opens the named browser on a profile of its own, removed when it closes.
async function open_browser(name, viewport) {
  if (!Browsers[name]) throw new Error("no browser " + name + ": chromium or firefox");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dayring-page-" + name + "-"));
  let opened;
  try {
    opened = await Browsers[name](viewport || { width: 1280, height: 900 }, profile);
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const close = opened.close;
  opened.close = async () => {
    try {
      await close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return opened;
}

module.exports = { open_browser };
