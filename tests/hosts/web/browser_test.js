// Plays the web build of tarvo in a real browser and compares it with the
// headless host given the same input (see browser.js): a game by key and
// mouse breaks a record; after a reload the record is on the panel. Also the
// picture at other sizes, the title's flourish as handed to the audio
// worklet, the right button's menu, and a browser without WebAssembly. What
// takes time to measure is in browser_timing_test.js.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was played; exits 1 with the reasons when a check fails.
"use strict";
const fs = require("fs");
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const {
  Failure, ARGS, CHAMPION, RECORD_ROUNDS, VIEWPORT, gamePlayer, startAnswer, play, runTest,
} = require("./browser.js");

// Not whole multiples of the picture, with room for its pixels: two or more screen pixels each way.
const OTHER_VIEWPORTS = [{ width: 1700, height: 1300 }, { width: 1400, height: 1300 }];

// After the reload: the questions again, up to the ready prompt with the panel drawn.
function panelPlayer(events) {
  const t = texts(events);
  if (t.includes("Press Enter To Begin")) return null;
  const start = startAnswer(t);
  if (!start) throw new Failure(`an unexpected wait after the reload: ${t}`);
  return start;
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

runTest({
  async headless(game) {
    const { tarvo, workdir } = game;
    game.first = await playHeadless(tarvo, path.join(workdir, "headless"), ARGS, gamePlayer());
    game.record = fs.readFileSync(path.join(workdir, "headless", "tarvo1.hgh"));
    const secondHome = path.join(workdir, "headless-again");
    fs.mkdirSync(secondHome);
    fs.writeFileSync(path.join(secondHome, "tarvo1.hgh"), game.record);
    game.second = await playHeadless(tarvo, secondHome, ARGS, panelPlayer);
    const score = String(100 * RECORD_ROUNDS * (RECORD_ROUNDS + 1) / 2);
    for (const shown of [score, CHAMPION.toUpperCase()]) {
      if (!game.second.trace.some(([, e]) => e.startsWith("text ") && e.endsWith(` "${shown}"`))) {
        throw new Failure(`the headless panel after the game does not show ${shown}`);
      }
    }
  },

  async browser({ context, tab, page, url, errors, first, second, record }) {
    await tab.evaluate(() => {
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
    });

    const during = {};
    const readyStep = first.steps.findIndex((s) => s.ready);
    if (readyStep < 0) throw new Failure("the headless player never reached the ready prompt");
    during[readyStep] = async () => {
      // Sharp at any size: the picture at scales that are not whole multiples.
      for (const size of OTHER_VIEWPORTS) {
        await tab.setViewportSize(size);
        await page.waitingAndShowing(first.shots[readyStep], `the ready prompt at ${size.width}x${size.height}`);
      }
      await tab.setViewportSize(VIEWPORT);
    };
    await play(page, first, during);

    const soundWorst = await checkFlourish(tab, first.trace);
    const menus = await tab.evaluate(() => window.tarvoMenus);
    if (!menus.length || menus.some((prevented) => !prevented)) {
      throw new Failure(`the right button over the picture opened the browser's menu (${menus})`);
    }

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

    return [
      `browser: ${first.steps.length} steps, the canvas showing the headless picture at every wait, ` +
      `from the sound question through the ready prompt, round 1 by key, round 2 by clicks, the boss screen, rounds 3 to ${RECORD_ROUNDS} by key, ` +
      `a record with its champion's name typed, and the panel after a reload; ` +
      `the ready prompt also at ${OTHER_VIEWPORTS.map((v) => `${v.width}x${v.height}`).join(" and ")}; ` +
      `the right button's menu kept closed; a message without WebAssembly`,
      `sound: the flourish's 24 tones handed to the audio worklet, lengths and gaps within ` +
      `${soundWorst.toFixed(2)} ms of the trace`,
    ];
  },
});
