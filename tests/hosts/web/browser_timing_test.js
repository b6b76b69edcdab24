// What the web build costs, measured in real browsers (see browser.js) up to
// round 2: the first picture over a slow link (Chromium's network emulation)
// and the bytes the server sent for it; the processor time of all the
// browser's processes during the title's flourish and while the game waits
// at the ready prompt (with the test's connection closed); the delay from a
// key to its square lit on the canvas; how late the pauses end, and that no
// picture comes before its time. Tests beside it would be measured too: it
// runs alone. Every figure is printed before the checks, so that a run on
// another build (the branch point, say) gives its figures too.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_timing_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints the measurements; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, ARGS, CENTRES, KEYPAD, gamePlayer, play, runTest, leaveAlone, cpuSeconds, sleep } =
  require("./browser.js");

const IDLE_S = 30;
const IDLE_MAIN_S = 10;
const SETTLE_MS = 1000;           // for the browser to end its side of the test's connection
const IDLE_MAIN_LIMIT = 0.01;     // of the page's main thread
// A picture waits for its time to the nearest half millisecond: the
// browser's timers count whole ones.
const MOST_EARLY_MS = 0.5;
// A slow mobile link.
const SLOW = { download: 1.6e6 / 8, upload: 1.6e6 / 8, latency: 150 };

// The game's player up to round 2's wait: the questions, the ready prompt, round 1 by key.
function roundOnePlayer() {
  const game = gamePlayer();
  let pressed = false;
  return (events) => {
    if (pressed) return null;
    const step = game(events);
    if (step && step.lights) pressed = true;
    return step;
  };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((sorted.length * p) / 100) - 1)];
}

// Before the page's scripts: when the canvas first got a picture.
function notePictures() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (window.tarvoFirstPicture === undefined) window.tarvoFirstPicture = performance.now();
    return put.apply(this, args);
  };
}

runTest({
  open: (engine) => ({ before: [[notePictures]], network: engine === "chromium" ? SLOW : null }),

  async headless(game) {
    game.first = await playHeadless(game.tarvo, path.join(game.workdir, "headless"), ARGS, roundOnePlayer());
  },

  async browser({ engine, session, tab, page, server, errors, first }) {
    const figures = [], failures = [];
    // The first visit: the first picture, and what the server sent for it.
    for (let i = 0; i < 600 && (await tab.evaluate(() => window.tarvoFirstPicture)) === undefined; ++i) await sleep(50);
    const firstPicture = await tab.evaluate(() => window.tarvoFirstPicture);
    const sent = (log) => log.filter((a) => a.method === "GET").reduce((n, a) => n + a.bytes, 0);
    const firstBytes = sent(server.log);
    if (engine === "chromium") await tab.emulateNetworkConditions(null);
    figures.push(`first picture ${(firstPicture / 1000).toFixed(2)} s after the page was asked for` +
                 `${engine === "chromium" ? " over a 1.6 Mbit/s link with 150 ms of latency" : ""}; ` +
                 `${(firstBytes / 1000).toFixed(1)} kB sent for it in ${server.log.length} answers ` +
                 `(${server.log.map((a) => `${a.url} ${a.encoding} ${a.bytes}`).join(", ")})`);

    // Keys pressed and pictures presented, on the page's clock.
    await tab.evaluate((centres) => {
      window.tarvoPresents = [];
      const present = Module.tarvoHost.present;
      Module.tarvoHost.present = function (rgba, width, height, ...part) {
        present(rgba, width, height, ...part);
        const colours = {};
        for (const [square, [x, y]] of Object.entries(centres)) {
          // The centres are in the mouse's 640 by 200 coordinates.
          const i = rgba + (Math.floor(((y + 0.5) * height) / 200) * width + x) * 4;
          colours[square] = [HEAPU8[i], HEAPU8[i + 1], HEAPU8[i + 2]].join(",");
        }
        window.tarvoPresents.push({ at: performance.now(), colours });
      };
      window.tarvoKeys = [];
      window.addEventListener("keydown", (e) => window.tarvoKeys.push({ at: e.timeStamp, code: e.code }), true);
    }, CENTRES);

    // The flourish: from the sound question's answer to the next wait.
    await page.waitingAndShowing(first.shots[0], "the sound question");
    const cdp = engine === "chromium" ? await tab.createCDPSession() : null;
    if (cdp) await cdp.send("Performance.enable");
    const taskSeconds = async () =>
      (cdp ? (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value : 0);
    const flourishStart = { cpu: cpuSeconds(session), wall: Date.now(), main: await taskSeconds() };
    const next = page.nextWait();
    await page.act(first.steps[0]);
    await next;
    const flourish = { cpu: cpuSeconds(session) - flourishStart.cpu, wall: (Date.now() - flourishStart.wall) / 1000,
                       main: (await taskSeconds()) - flourishStart.main };
    const rest = { steps: first.steps.slice(1), shots: first.shots.slice(1) };

    const during = {};
    const readyStep = first.steps.findIndex((s) => s.ready);
    if (readyStep < 0) throw new Failure("the headless player never reached the ready prompt");
    let idle = null, idleMain = null;
    during[readyStep - 1] = async () => {
      // The page's own work, asked over the protocol; then the whole
      // browser's, with no test connected to it.
      const mainBefore = await taskSeconds();
      await sleep(IDLE_MAIN_S * 1000);
      idleMain = (await taskSeconds()) - mainBefore;
      await leaveAlone(session, page, errors, async () => {
        await sleep(SETTLE_MS);
        const before = cpuSeconds(session);
        await sleep(IDLE_S * 1000);
        idle = cpuSeconds(session) - before;
      });
    };
    const keyStep = first.steps.findIndex((s) => s.lights);
    if (keyStep !== first.steps.length - 1) throw new Failure("the headless player did not end with round 1's key");
    await play(page, rest, during);

    // Round 2's wait: the press of round 1 is over.
    const square = first.steps[keyStep].lights;
    // The square as the headless host shows it when the key is pressed, before it lights.
    const shot = first.shots[keyStep];
    const row = Math.floor(((CENTRES[square][1] + 0.5) * shot.height) / 200);
    const i = (row * shot.width + CENTRES[square][0]) * shot.channels;
    const unlit = [...shot.pixels.subarray(i, i + 3)].join(",");
    const lightDelay = await page.tab.evaluate(([code, square, unlit]) => {
      const press = window.tarvoKeys.filter((k) => k.code === code).pop();
      const lit = window.tarvoPresents.find((p) => p.at >= press.at && p.colours[square] !== unlit);
      return lit ? lit.at - press.at : null;
    }, [KEYPAD[square], String(square), unlit]);
    const late = (await page.tab.evaluate(() => Module.tarvoStats.lateUs)).map((us) => us / 1000).sort((a, b) => a - b);
    const earliest = (await page.tab.evaluate(() => Module.tarvoStats.earliestUs)) / 1000;

    const idleShare = idle / IDLE_S, flourishShare = flourish.cpu / flourish.wall;
    figures.push(`all the browser's processes: ${(flourishShare * 100).toFixed(2)} % of a core during the flourish ` +
                 `(${flourish.cpu.toFixed(2)} s in ${flourish.wall.toFixed(1)} s` +
                 `${cdp ? `, the page's main thread ${(flourish.main * 1000).toFixed(1)} ms of it` : ""}), ` +
                 `${(idleShare * 100).toFixed(2)} % waiting ${IDLE_S} s at the ready prompt, no test connected` +
                 `${cdp ? ` (the page's main thread ${(idleMain * 1000).toFixed(1)} ms in ${IDLE_MAIN_S} s before)` : ""}`);
    figures.push(`pauses: ${late.length} late by median ${percentile(late, 50).toFixed(3)} ms, ` +
                 `p99 ${percentile(late, 99).toFixed(3)} ms, max ${late[late.length - 1].toFixed(3)} ms (up to round 2); ` +
                 `pictures at most ${earliest.toFixed(3)} ms before their time; ` +
                 `key to lit square on the canvas: ${lightDelay === null ? "never" : lightDelay.toFixed(1) + " ms"}`);
    console.log(figures.map((f) => `${engine}: ${f}`).join("\n"));

    // The page's own work while it waits: at most 1 % of its main thread. (The
    // whole browser's shares are figures only: they move with what the
    // browser does of its own, and the flourish's is not at 8 % in every run.)
    // Firefox's driver has no such figure.
    if (cdp && idleMain / IDLE_MAIN_S > IDLE_MAIN_LIMIT) {
      failures.push(`waiting at the ready prompt took ${(idleMain * 1000).toFixed(1)} ms of the page's main thread`);
    }
    if (lightDelay === null) failures.push("the pressed square never lit on the canvas");
    if (earliest >= MOST_EARLY_MS) failures.push(`a picture was shown ${earliest.toFixed(3)} ms before its time`);
    if (errors.length) failures.push(`errors on the page: ${errors.join("; ")}`);
    if (failures.length) throw new Failure(failures.join("; "));
    return ["figures above"];
  },
});
