// What the web build costs, measured in a real browser (see browser.js) up
// to round 2: the page's main thread while the game waits at the ready
// prompt, the delay from a key to its square lit on the canvas, and how late
// the pauses end. Tests beside it would be measured too: it runs alone.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_timing_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints the measurements; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, ARGS, CENTRES, KEYPAD, gamePlayer, play, runTest } = require("./browser.js");

const IDLE_S = 10;
const IDLE_CPU_LIMIT_S = 0.1;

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

runTest({
  async headless(game) {
    game.first = await playHeadless(game.tarvo, path.join(game.workdir, "headless"), ARGS, roundOnePlayer());
  },

  async browser({ context, tab, page, errors, first }) {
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
    };
    const keyStep = first.steps.findIndex((s) => s.lights);
    if (keyStep !== first.steps.length - 1) throw new Failure("the headless player did not end with round 1's key");
    await play(page, first, during);

    // Round 2's wait: the press of round 1 is over.
    const square = first.steps[keyStep].lights;
    // The square as the headless host shows it when the key is pressed, before it lights.
    const shot = first.shots[keyStep];
    const i = (CENTRES[square][1] * shot.width + CENTRES[square][0]) * shot.channels;
    const unlit = [...shot.pixels.subarray(i, i + 3)].join(",");
    const lightDelay = await tab.evaluate(([code, square, unlit]) => {
      const press = window.tarvoKeys.filter((k) => k.code === code).pop();
      const lit = window.tarvoPresents.find((p) => p.at >= press.at && p.colours[square] !== unlit);
      return lit ? lit.at - press.at : null;
    }, [KEYPAD[square], String(square), unlit]);

    if (idle === null || idle >= IDLE_CPU_LIMIT_S) {
      throw new Failure(`waiting ${IDLE_S} s at the ready prompt took ${idle} s of the page's main thread`);
    }
    if (lightDelay === null) throw new Failure("the pressed square never lit on the canvas");
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);

    const late = (await tab.evaluate(() => Module.tarvoStats.lateUs)).map((us) => us / 1000).sort((a, b) => a - b);
    return [
      `pauses: ${late.length} late by median ${percentile(late, 50).toFixed(3)} ms, ` +
      `p99 ${percentile(late, 99).toFixed(3)} ms, max ${late[late.length - 1].toFixed(3)} ms (up to round 2)`,
      `key to lit square on the canvas: ${lightDelay.toFixed(1)} ms; ` +
      `${IDLE_S} s at the ready prompt took ${(idle * 1000).toFixed(1)} ms of the page's main thread`,
    ];
  },
});
