// What the browser tests share: the web build of tarvo played in a real
// browser (Debian's chromium, headless, through the DevTools protocol) and
// compared with the headless host given the same input: at every wait for
// input the canvas must show the headless picture at every source pixel's
// centre. The players, the page served and acted in, and the run of a test.
//
// The tests find playwright-core through NODE_PATH: the build tree's
// node_modules, which the web_build test installs.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { Failure, readPng, texts } = require("./headless.js");

// Only ends a run that is stuck; no check depends on it.
const GIVE_UP_MS = Number(process.env.TARVO_BROWSER_GIVE_UP_S || 90) * 1000;
const COLOUR_TOLERANCE = 12;  // rounding in scaling; distinct EGA colours differ by 85
const VIEWPORT = { width: 1280, height: 1010 };
const SEED = 7;
const ARGS = ["--seed", String(SEED), "--mouse", "2"];

// The keypad keys of the colours, and the centre of each square, by colour number.
const KEYPAD = { 1: "Numpad7", 4: "Numpad8", 2: "Numpad5", 3: "Numpad4" };
const PC_KEYS = { Numpad7: "Pad7", Numpad8: "Pad8", Numpad5: "Pad5", Numpad4: "Pad4" };
const CENTRES = { 1: [300, 50], 4: [524, 50], 2: [524, 148], 3: [300, 148] };
const POINTER_HOME = [320, 100];
const RECORD_ROUNDS = 8;  // a new record file holds sequence 7
const CHAMPION = "ada";

function key(name) {
  return { headless: `key ${PC_KEYS[name] || name}`, browser: { key: name } };
}
function click(button, where) {
  return { headless: `mouse release ${button} ${where[0]} ${where[1]}`, browser: { click: button, where } };
}
function lit(events) {
  return events.filter((e) => /^palette [1-4] 15$/.test(e)).map((e) => Number(e.split(" ")[1]));
}

// The questions before a game: sound on by key, keyboard play, level 1.
function startAnswer(t) {
  if (t.includes("Sound [Y/N]")) return key("y");
  if (t.includes("Using A Mouse To Play?")) return click("right", POINTER_HOME);
  for (const [question, answerKey] of [["Instructions", "n"], ["Play Level", "1"], ["Keys", "n"]]) {
    if (t.includes(question)) return key(answerKey);
  }
  return null;
}

// Sound on by key, keyboard play, level 1; round 1 by key; round 2 by
// clicking the lit squares after M; back to the keyboard through the options
// chord, the boss screen called and left in round 3, and the rounds by key
// up to round 8, one more than a new record
// file's; round 9 lost by a wrong key: a record, and the champion's name
// typed. Ends the input at "Play Again".
function gamePlayer() {
  let round = 0, sequence = [], next = 0, name = null;
  const chord = [click("right", POINTER_HOME), click("left", POINTER_HOME), click("right", POINTER_HOME)];
  // The boss screen in a turn: its prompt takes "cls" and "EXIT", with the tab's title hiding the game.
  const boss = [key("b"), ...["cls", "Enter", "EXIT", "Enter"].map((t, i) =>
    ({ ...(i % 2 ? key(t) : { headless: `text ${t}`, browser: { text: t } }), title: "C:\\" }))];
  return (events) => {
    const t = texts(events);
    if (t.includes("Play Again")) return null;
    if (t.includes("Enter name / initials")) name = [...CHAMPION].map((c) => key(c));
    if (name) return name.length ? name.shift() : key("Enter");
    const start = startAnswer(t);
    if (start) return start;
    if (t.includes("Press Enter To Begin")) return { ...key("Enter"), ready: true };
    if (next >= sequence.length) {
      // A new round: its squares are the last ones lit (after the echo of the last reply).
      const shown = lit(events);
      round++;
      if (shown.length < round) throw new Failure(`round ${round} lit ${shown}`);
      sequence = shown.slice(shown.length - round);
      next = 0;
      if (round === 2) return key("m");
    }
    if (round === 1) return { ...key(KEYPAD[sequence[next++]]), lights: sequence[0] };
    if (round === 2) return click("left", CENTRES[sequence[next++]]);
    if (round === 3 && chord.length) return chord.shift();
    if (round === 3 && boss.length) return boss.shift();
    if (round <= RECORD_ROUNDS) return key(KEYPAD[sequence[next++]]);
    if (round === RECORD_ROUNDS + 1) {
      next = sequence.length;
      return key(KEYPAD[sequence[0] === 1 ? 2 : 1]);
    }
    throw new Failure(`an unexpected wait in round ${round}: ${t}`);
  };
}

// ---------------------------------------------------------------- the page

function serve(site) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/$/, "/index.html");
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function onPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

function chromiumPath() {
  if (process.env.TARVO_CHROMIUM) return process.env.TARVO_CHROMIUM;
  return onPath(["chromium", "chromium-browser"]);
}

// Mismatches between the canvas screenshot and the headless picture: every source pixel's centre.
function compare(shot, ref) {
  const problems = [];
  for (let y = 0; y < ref.height; ++y) {
    const sy = Math.floor(((y + 0.5) * shot.height) / ref.height);
    for (let x = 0; x < ref.width; ++x) {
      const sx = Math.floor(((x + 0.5) * shot.width) / ref.width);
      const i = (sy * shot.width + sx) * shot.channels;
      const j = (y * ref.width + x) * ref.channels;
      for (let k = 0; k < 3; ++k) {
        if (Math.abs(shot.pixels[i + k] - ref.pixels[j + k]) > COLOUR_TOLERANCE) {
          if (problems.length < 3) {
            problems.push(`source pixel (${x},${y}) is ${[...shot.pixels.subarray(i, i + 3)]} at (${sx},${sy}), ` +
                          `headless ${[...ref.pixels.subarray(j, j + 3)]}`);
          } else {
            problems.push(null);
          }
          break;
        }
      }
    }
  }
  return problems;
}

class Page {
  constructor(page, workdir) {
    this.page = page;
    this.workdir = workdir;
    this.canvas = page.locator("#screen");
    this.actedAt = 0;
  }

  async state() {
    return this.page.evaluate(() => ({ waiting: !!(window.Module && Module.tarvoWaiting),
                                       waits: (window.Module && Module.tarvoWaits) || 0,
                                       ended: window.Module && Module.tarvoEnded }));
  }

  // Waits until the game, in a wait begun after the last action, shows ref.
  async waitingAndShowing(ref, what) {
    const giveUp = Date.now() + GIVE_UP_MS;
    let problems = [];
    for (;;) {
      const state = await this.state();
      if (state.ended !== undefined && state.ended !== null) throw new Failure(`the game ended (${state.ended}) before ${what}`);
      if (state.waiting && state.waits > this.actedAt) {
        const png = await this.canvas.screenshot();
        problems = compare(readPng(png), ref);
        const after = await this.state();
        // The same wait all along, or the picture may be of a moment after it.
        const same = after.waiting && after.waits === state.waits;
        if (same && !problems.length) return;
        if (Date.now() > giveUp) {
          const saved = path.join(this.workdir, "canvas.png");
          fs.writeFileSync(saved, png);
          const shown = problems.filter((p) => p);
          throw new Failure(`the canvas never showed ${what} (it is in ${saved}): ${problems.length} mismatches, e.g. ${shown.join("; ")}`);
        }
      } else if (Date.now() > giveUp) {
        throw new Failure(`the game never waited for input at ${what}`);
      }
      await this.page.waitForTimeout(100);
    }
  }

  async point(where) {
    const box = await this.canvas.boundingBox();
    return [box.x + ((where[0] + 0.5) * box.width) / 640, box.y + ((where[1] + 0.5) * box.height) / 200];
  }

  async act(step) {
    this.actedAt = (await this.state()).waits;
    const b = step.browser;
    if (b.key) await this.page.keyboard.press(b.key);
    for (const k of b.keys || []) await this.page.keyboard.press(k);
    if (b.text) await this.page.keyboard.type(b.text);
    if (b.click) {
      const [x, y] = await this.point(b.where);
      await this.page.mouse.move(x, y);
      await this.page.mouse.down({ button: b.click });
      await this.page.mouse.up({ button: b.click });
    }
  }
}

// Answers the steps in the page, each once the game waits showing its picture.
async function play(page, run, during = {}) {
  for (let i = 0; i < run.steps.length; ++i) {
    await page.waitingAndShowing(run.shots[i], `the picture of wait ${i}`);
    const title = await page.page.title();
    if (title !== (run.steps[i].title || "Tarvo Kels")) throw new Failure(`the tab's title at wait ${i} is ${title}`);
    if (during[i]) await during[i]();
    await page.act(run.steps[i]);
  }
  await page.waitingAndShowing(run.shots[run.steps.length], `the picture of wait ${run.steps.length}`);
}

// The site served and opened in a new tab of a headless chromium; test(game)
// then gets { context, tab, page, url, errors, workdir } and returns the
// report's lines. Skips (exit 77) without chromium or emscripten, as the
// web_build test does; exits 1 with the reasons when a check fails.
function runTest(test) {
  const [tarvo, siteArg] = process.argv.slice(2);
  const site = path.resolve(siteArg);
  const executablePath = chromiumPath();
  if (!executablePath || !onPath(["emcmake"])) {
    console.log(`SKIPPED: no ${executablePath ? "emcmake" : "chromium"} on the path (tools/packages.sh test installs it)`);
    process.exit(77);
  }
  // Installed by the web_build test, which is skipped on the same grounds.
  const { chromium } = require("playwright-core");
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvo-browser-"));
  const run = async () => {
    const game = { tarvo, workdir };
    await test.headless(game);
    const server = await serve(site);
    const root = typeof process.getuid === "function" && process.getuid() === 0;
    const browser = await chromium.launch({
      executablePath,
      headless: true,
      chromiumSandbox: !root,
      args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync"],
    });
    let report;
    try {
      game.context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
      game.tab = await game.context.newPage();
      game.errors = [];
      game.tab.on("pageerror", (e) => game.errors.push(e.message));
      game.url = `http://127.0.0.1:${server.address().port}/?seed=${SEED}`;
      await game.tab.goto(game.url);
      game.page = new Page(game.tab, workdir);
      report = await test.browser(game);
    } finally {
      await browser.close();
      server.close();
    }
    fs.rmSync(workdir, { recursive: true, force: true });
    console.log(report.join("\n"));
  };
  run().then(() => process.exit(0), (error) => {
    console.log(`FAILED: ${error instanceof Failure ? error.message : error.stack} (files in ${workdir})`);
    process.exit(1);
  });
}

module.exports = {
  Failure, ARGS, CENTRES, CHAMPION, KEYPAD, RECORD_ROUNDS, VIEWPORT,
  Page, key, gamePlayer, startAnswer, play, runTest,
};
