// The README's figures of the site's files against a build of the site: each
// "`FILE`: N kB, N kB as brotli, N kB as gzip" within 3 % of the file and of
// its compressed copies (the figures are rounded, and a small change to the
// game needs no new ones). --write puts the build's figures in instead.
// Skipped (exit 77) when the site has no brotli copies (no brotli tool).
//
// Usage: node site_sizes.js --check|--write README.md SITE-DIRECTORY
"use strict";
const fs = require("fs");
const path = require("path");

const FIGURES = /`([\w.]+)`: (\d+) kB, (\d+) kB as brotli, (\d+) kB as gzip/g;
const TOLERANCE = 0.03;

const [mode, readme, site] = process.argv.slice(2);
if (!["--check", "--write"].includes(mode) || !site) {
  console.log("usage: node site_sizes.js --check|--write README.md SITE-DIRECTORY");
  process.exit(2);
}
if (!fs.existsSync(path.join(site, "tarvo.wasm.br"))) {
  console.log(`SKIPPED: ${site} has no brotli copies`);
  process.exit(77);
}
const kB = (file) => Math.round(fs.statSync(path.join(site, file)).size / 1000);
const text = fs.readFileSync(readme, "utf8");
const stated = [...text.matchAll(FIGURES)];
if (!stated.length) {
  console.log(`FAILED: ${readme} states no sizes as \`FILE\`: N kB, N kB as brotli, N kB as gzip`);
  process.exit(1);
}
const wrong = [];
const written = text.replace(FIGURES, (all, file, ...figures) => {
  const built = [kB(file), kB(`${file}.br`), kB(`${file}.gz`)];
  figures.slice(0, 3).map(Number).forEach((n, i) => {
    if (Math.abs(n - built[i]) > Math.max(1, TOLERANCE * built[i])) {
      wrong.push(`${file}${["", " as brotli", " as gzip"][i]} is ${built[i]} kB, the README says ${n} kB`);
    }
  });
  return `\`${file}\`: ${built[0]} kB, ${built[1]} kB as brotli, ${built[2]} kB as gzip`;
});
if (mode === "--write") {
  fs.writeFileSync(readme, written);
  console.log(`${readme}: the sizes of ${stated.map((m) => m[1]).join(", ")} written from ${site}`);
} else if (wrong.length) {
  console.log(`FAILED: ${wrong.join("; ")} (node ${path.relative(process.cwd(), __filename)} --write README.md SITE puts them right)`);
  process.exit(1);
} else {
  console.log(`the README's sizes of ${stated.map((m) => m[1]).join(", ")} are the build's, within ${TOLERANCE * 100} %`);
}
