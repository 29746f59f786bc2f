// Checks the built documentation site in headless Chromium: the home page,
// the reference index, one reference page, the article index and every
// article must load; the reference index must link every documented topic
// (man/*.Rd, save internal ones) and the article index every vignette; every request they make
// must be answered by the site itself (nothing from a network) with a
// success status; the browser console must stay free of errors; every local
// link on them must lead to an existing page (and an existing anchor); and
// the article's formulas must be typeset.  Exits non-zero on any failure.
//
//   node tools/site-check.js SITE_DIR
const http = require("http");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require(path.join(__dirname, "site-check", "node_modules", "playwright-core"));

const root = path.resolve(process.argv[2] || "site");
const pkgDir = path.join(__dirname, "..");

// Documented topics (Rd \name, unless \keyword{internal}) and vignettes.
const topics = fs.readdirSync(path.join(pkgDir, "man")).filter((f) => /\.[Rr]d$/.test(f))
  .map((f) => fs.readFileSync(path.join(pkgDir, "man", f), "utf8"))
  .filter((rd) => !/^\\keyword\{internal\}/m.test(rd))
  .map((rd) => (rd.match(/^\\name\{(.*)\}/m) || [])[1]).filter(Boolean);
const vignettes = fs.readdirSync(path.join(pkgDir, "vignettes"))
  .filter((f) => /^[^_].*\.[Rr]md$/.test(f)).map((f) => f.replace(/\.[Rr]md$/, ""));
const pages = ["index.html", "reference/index.html", "reference/maxmultinom.html",
               "articles/index.html", ...vignettes.map((v) => `articles/${v}.html`)];
// Articles written with formulas, which must come out typeset.
const withMath = vignettes.filter((v) =>
  /\$[^$\n]+\$/.test(fs.readFileSync(path.join(pkgDir, "vignettes", `${v}.Rmd`), "utf8")
    .replace(/```[\s\S]*?```/g, "")));
const types = {
  ".html": "text/html", ".css": "text/css", ".js": "text/javascript", ".png": "image/png",
  ".svg": "image/svg+xml", ".json": "application/json", ".woff": "font/woff",
  ".woff2": "font/woff2", ".otf": "font/otf", ".eot": "application/vnd.ms-fontobject",
  ".ttf": "font/ttf", ".xml": "application/xml", ".txt": "text/plain"
};

// A static file server for the site on a free local port.
function serve() {
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (rel.endsWith("/")) rel += "index.html";
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end("not found");
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function main() {
  const failures = [];
  const fail = (page, what) => failures.push(`${page}: ${what}`);
  for (const p of pages)
    if (!fs.existsSync(path.join(root, p))) fail(p, "missing page");
  if (failures.length) return failures;
  // The indexes list everything.
  const linksIn = (p) => new Set(Array.from(
    fs.readFileSync(path.join(root, p), "utf8").matchAll(/href="([^"#]+)/g), (m) => m[1]));
  const refLinks = linksIn("reference/index.html");
  for (const t of topics)
    if (!refLinks.has(`${t}.html`)) fail("reference/index.html", `topic ${t} not listed`);
  const artLinks = linksIn("articles/index.html");
  for (const v of vignettes)
    if (!artLinks.has(`${v}.html`)) fail("articles/index.html", `article ${v} not listed`);

  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "site-check-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"]
  });
  try {
    const linkTargets = new Map();   // url without fragment -> set of fragments, first page seen
    for (const p of pages) {
      const page = await context.newPage();
      page.on("console", (msg) => { if (msg.type() === "error") fail(p, `console error: ${msg.text()}`); });
      page.on("pageerror", (err) => fail(p, `script error: ${err.message}`));
      page.on("requestfailed", (req) => fail(p, `request failed: ${req.url()} (${req.failure().errorText})`));
      page.on("response", (res) => { if (res.status() >= 400) fail(p, `HTTP ${res.status()}: ${res.url()}`); });
      // Nothing may come from outside the site.
      await page.route("**/*", (route) => {
        const url = route.request().url();
        if (url.startsWith(origin) || url.startsWith("data:")) return route.continue();
        fail(p, `request outside the site: ${url}`);
        return route.abort();
      });
      const res = await page.goto(`${origin}/${p}`, { waitUntil: "load" });
      if (!res || res.status() !== 200) fail(p, `page answered ${res && res.status()}`);
      await page.waitForLoadState("networkidle");
      const title = await page.title();
      if (!title) fail(p, "no title");
      const text = await page.evaluate(() => (document.querySelector("main") || document.body).innerText);
      // An index page is a short list of links (checked above); others have text.
      if (text.trim().length < (p.endsWith("/index.html") ? 20 : 200)) fail(p, "almost no content");
      if (withMath.some((v) => p === `articles/${v}.html`)) {
        // Typeset formulas: MathJax output or native MathML, and no raw TeX left.
        const typeset = await page.evaluate(() =>
          document.querySelectorAll(".MathJax, .MathJax_Display, math").length);
        if (typeset === 0) fail(p, "no typeset formulas");
        if (/\\\(|\\\[|\\max_|\\dots/.test(text)) fail(p, "raw TeX visible in the text");
      }
      const hrefs = await page.evaluate(() =>
        Array.from(document.querySelectorAll("a[href]"), (a) => a.href));
      for (const href of hrefs) {
        if (!href.startsWith(origin)) continue;   // other sites cannot be reached from here
        const [base, frag] = href.split("#");
        if (!linkTargets.has(base)) linkTargets.set(base, { from: p, frags: new Set() });
        if (frag) linkTargets.get(base).frags.add(frag);
      }
      await page.close();
    }
    // Every local link leads to an existing page, and its anchors exist there.
    const check = await context.newPage();
    for (const [base, { from, frags }] of linkTargets) {
      const rel = decodeURIComponent(new URL(base).pathname);
      const file = path.join(root, rel.endsWith("/") ? rel + "index.html" : rel);
      if (!fs.existsSync(file)) { fail(from, `broken link: ${base}`); continue; }
      if (!frags.size || !file.endsWith(".html")) continue;
      const html = fs.readFileSync(file, "utf8");
      for (const f of frags)
        if (!html.includes(`id="${f}"`) && !html.includes(`name="${f}"`))
          fail(from, `broken anchor: ${base}#${f}`);
    }
    await check.close();
    console.log(`checked ${pages.length} pages and ${linkTargets.size} local link targets; ` +
                `the indexes list ${topics.length} topics and ${vignettes.length} articles`);
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return failures;
}

main().then((failures) => {
  if (failures.length) {
    console.error("site check failed:\n  " + failures.join("\n  "));
    process.exit(1);
  }
  console.log("site check passed");
}, (err) => {
  console.error("site check failed: " + (err && err.stack || err));
  process.exit(1);
});
