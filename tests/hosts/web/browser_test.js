// Plays the web build of tarvo in a real browser (Debian's chromium,
// headless, through the DevTools protocol) and compares it with the headless
// host given the same input: at every wait for input the canvas must show the
// headless picture at every source pixel's centre. A game by key and mouse
// breaks a record; after a reload the record is on the panel.
//
// Usage: node browser_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints the measurements; exits 1 with the reasons when a check fails.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");
const { Failure, readPng, texts, playHeadless } = require("./headless.js");

// Only ends a run that is stuck; no check depends on it.
const GIVE_UP_MS = Number(process.env.TARVO_BROWSER_GIVE_UP_S || 90) * 1000;
const COLOUR_TOLERANCE = 12;  // rounding in scaling; distinct EGA colours differ by 85
const VIEWPORT = { width: 1280, height: 1010 };
// Not whole multiples of the picture, with room for its pixels: two or more screen pixels each way.
const OTHER_VIEWPORTS = [{ width: 1700, height: 1300 }, { width: 1400, height: 1300 }];
const SEED = 7;
const IDLE_S = 10;
const IDLE_CPU_LIMIT_S = 0.1;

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

// After the reload: the questions again, up to the ready prompt with the panel drawn.
function panelPlayer(events) {
  const t = texts(events);
  if (t.includes("Press Enter To Begin")) return null;
  const start = startAnswer(t);
  if (!start) throw new Failure(`an unexpected wait after the reload: ${t}`);
  return start;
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

function chromiumPath() {
  if (process.env.TARVO_CHROMIUM) return process.env.TARVO_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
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

// The title's flourish, the 24 tones after the sound question, as the host
// hands them over: each as long as in the trace, the gaps between them too.
async function checkFlourish(tab, trace) {
  const tones = [];
  let on = null;
  for (const [ms, event] of trace) {
    if (event.startsWith("tone ") && on === null) on = ms;
    if (event === "silence" && on !== null) {
      tones.push([on, ms]);
      on = null;
    }
    if (event.startsWith("mouse-reset")) break;
  }
  if (tones.length !== 24) throw new Failure(`the headless trace has ${tones.length} tones before the mouse, not the flourish's 24`);
  const sound = await tab.evaluate(() => window.tarvoSound);
  if (!sound.rate) throw new Failure("the page never started its sound");
  const runs = sound.runs.slice(0, 24).map(([a, b]) => [(a * 1000) / sound.rate, (b * 1000) / sound.rate]);
  if (runs.length !== 24) throw new Failure(`the page's sound has ${runs.length} tones, the flourish 24`);
  let worst = 0;
  for (let i = 0; i < 24; ++i) {
    const length = runs[i][1] - runs[i][0], want = tones[i][1] - tones[i][0];
    worst = Math.max(worst, Math.abs(length - want));
    if (i > 0) worst = Math.max(worst, Math.abs(runs[i][0] - runs[i - 1][1] - (tones[i][0] - tones[i - 1][1])));
  }
  if (worst > 1) throw new Failure(`the flourish's tones or gaps are off by up to ${worst.toFixed(2)} ms`);
  return worst;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((sorted.length * p) / 100) - 1)];
}

async function main() {
  const [tarvo, siteArg] = process.argv.slice(2);
  const site = path.resolve(siteArg);
  const executablePath = chromiumPath();
  if (!executablePath) throw new Failure("no chromium on the path (tools/packages.sh test installs it)");
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvo-browser-"));
  const args = ["--seed", String(SEED), "--mouse", "2"];

  const first = await playHeadless(tarvo, path.join(workdir, "headless"), args, gamePlayer());
  const record = fs.readFileSync(path.join(workdir, "headless", "tarvo1.hgh"));
  const secondHome = path.join(workdir, "headless-again");
  fs.mkdirSync(secondHome);
  fs.writeFileSync(path.join(secondHome, "tarvo1.hgh"), record);
  const second = await playHeadless(tarvo, secondHome, args, panelPlayer);
  const score = String(100 * RECORD_ROUNDS * (RECORD_ROUNDS + 1) / 2);
  for (const shown of [score, CHAMPION.toUpperCase()]) {
    if (!second.trace.some(([, e]) => e.startsWith("text ") && e.endsWith(` "${shown}"`))) {
      throw new Failure(`the headless panel after the game does not show ${shown}`);
    }
  }

  const server = await serve(site);
  const root = typeof process.getuid === "function" && process.getuid() === 0;
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: !root,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const report = [];
  try {
    const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
    const tab = await context.newPage();
    const errors = [];
    tab.on("pageerror", (e) => errors.push(e.message));
    const url = `http://127.0.0.1:${server.address().port}/?seed=${SEED}`;
    await tab.goto(url);
    const page = new Page(tab, workdir);
    const cdp = await context.newCDPSession(tab);
    await cdp.send("Performance.enable");
    const taskSeconds = async () =>
      (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;

    // Keys pressed and pictures presented, on the page's clock.
    await tab.evaluate((centres) => {
      window.tarvoPresents = [];
      const present = Module.tarvoHost.present;
      Module.tarvoHost.present = function (rgba, width, height) {
        present(rgba, width, height);
        const colours = {};
        for (const [square, [x, y]] of Object.entries(centres)) {
          const i = rgba + (y * width + x) * 4;
          colours[square] = [HEAPU8[i], HEAPU8[i + 1], HEAPU8[i + 2]].join(",");
        }
        window.tarvoPresents.push({ at: performance.now(), colours });
      };
      // Runs of sound in what the host hands to the audio worklet, in samples of the machine clock.
      window.tarvoSound = { runs: [], last: -1, rate: 0 };
      const play = Module.tarvoHost.play;
      Module.tarvoHost.play = function (realUs, position, samples, count) {
        const sound = window.tarvoSound;
        sound.rate = Module.tarvoHost.audioRate();
        const first = position;
        const data = new Int16Array(HEAP16.buffer, samples, count);
        const bridge = (sound.rate * 2) / 1000;  // a square wave's edges do not split a run
        for (let i = 0; i < count; ++i) {
          if (Math.abs(data[i]) <= 1000) continue;
          const at = first + i;
          if (sound.last < 0 || at - sound.last > bridge) sound.runs.push([at, at + 1]);
          sound.runs[sound.runs.length - 1][1] = at + 1;
          sound.last = at;
        }
        play(realUs, position, samples, count);
      };
      window.tarvoMenus = [];
      window.addEventListener("contextmenu", (e) => window.tarvoMenus.push(e.defaultPrevented));
      window.tarvoKeys = [];
      window.addEventListener("keydown", (e) => window.tarvoKeys.push({ at: e.timeStamp, code: e.code }), true);
    }, CENTRES);

    const during = {};
    const readyStep = first.steps.findIndex((s) => s.ready);
    if (readyStep < 0) throw new Failure("the headless player never reached the ready prompt");
    let idle = null;
    during[readyStep] = async () => {
      const before = await taskSeconds();
      await tab.waitForTimeout(IDLE_S * 1000);
      idle = (await taskSeconds()) - before;
      // Sharp at any size: the picture at scales that are not whole multiples.
      for (const size of OTHER_VIEWPORTS) {
        await tab.setViewportSize(size);
        await page.waitingAndShowing(first.shots[readyStep], `the ready prompt at ${size.width}x${size.height}`);
      }
      await tab.setViewportSize(VIEWPORT);
    };
    const keyStep = first.steps.findIndex((s) => s.lights);
    let lightDelay = null;
    during[keyStep + 1] = async () => {
      const square = first.steps[keyStep].lights;
      // The square as the headless host shows it when the key is pressed, before it lights.
      const shot = first.shots[keyStep];
      const i = (CENTRES[square][1] * shot.width + CENTRES[square][0]) * shot.channels;
      const unlit = [...shot.pixels.subarray(i, i + 3)].join(",");
      lightDelay = await tab.evaluate(([code, square, unlit]) => {
        const press = window.tarvoKeys.filter((k) => k.code === code).pop();
        const lit = window.tarvoPresents.find((p) => p.at >= press.at && p.colours[square] !== unlit);
        return lit ? lit.at - press.at : null;
      }, [KEYPAD[square], String(square), unlit]);
    };
    await play(page, first, during);

    if (idle === null || idle >= IDLE_CPU_LIMIT_S) {
      throw new Failure(`waiting ${IDLE_S} s at the ready prompt took ${idle} s of the page's main thread`);
    }
    if (lightDelay === null) throw new Failure("the pressed square never lit on the canvas");
    const soundWorst = await checkFlourish(tab, first.trace);
    const menus = await tab.evaluate(() => window.tarvoMenus);
    if (!menus.length || menus.some((prevented) => !prevented)) {
      throw new Failure(`the right button over the picture opened the browser's menu (${menus})`);
    }

    const late = (await tab.evaluate(() => Module.tarvoStats.lateUs)).map((us) => us / 1000).sort((a, b) => a - b);
    // Leaving the page closes the game: the record is saved in the browser.
    await tab.reload();
    page.actedAt = 0;
    const kept = await tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
    if (kept === null) throw new Failure("after the reload the browser's storage holds no record file");
    if (!Buffer.from(kept, "base64").equals(record)) {
      throw new Failure("the record file in the browser's storage differs from the headless host's");
    }
    await play(page, second);
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);

    // A browser without WebAssembly gets a message instead of the game.
    const bare = await context.newPage();
    await bare.addInitScript(() => { delete window.WebAssembly; });
    await bare.goto(url);
    const said = await bare.locator("#words").textContent();
    if (!(await bare.locator("#words").isVisible()) || !said.includes("cannot run WebAssembly")) {
      throw new Failure(`without WebAssembly the page says ${JSON.stringify(said)}`);
    }

    report.push(`browser: ${first.steps.length} steps, the canvas showing the headless picture at every wait, ` +
                `from the sound question through the ready prompt, round 1 by key, round 2 by clicks, the boss screen, rounds 3 to ${RECORD_ROUNDS} by key, ` +
                `a record with its champion's name typed, and the panel after a reload; ` +
                `the ready prompt also at ${OTHER_VIEWPORTS.map((v) => `${v.width}x${v.height}`).join(" and ")}; ` +
                `the right button's menu kept closed; a message without WebAssembly`);
    report.push(`pauses: ${late.length} late by median ${percentile(late, 50).toFixed(3)} ms, ` +
                `p99 ${percentile(late, 99).toFixed(3)} ms, max ${late[late.length - 1].toFixed(3)} ms`);
    report.push(`key to lit square on the canvas: ${lightDelay.toFixed(1)} ms; ` +
                `${IDLE_S} s at the ready prompt took ${(idle * 1000).toFixed(1)} ms of the page's main thread`);
    report.push(`sound: the flourish's 24 tones handed to the audio worklet, lengths and gaps within ` +
                `${soundWorst.toFixed(2)} ms of the trace`);
  } finally {
    await browser.close();
    server.close();
  }
  fs.rmSync(workdir, { recursive: true, force: true });
  console.log(report.join("\n"));
}

main().then(() => process.exit(0), (error) => {
  console.log(`FAILED: ${error instanceof Failure ? error.message : error.stack}`);
  process.exit(1);
});
