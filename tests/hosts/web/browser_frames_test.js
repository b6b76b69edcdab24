// Every lit square of the title's flourish reaches the screen, in Chromium
// and Firefox, when the page is slow to draw: after every third picture the
// page's main thread is kept busy for longer than the square stays lit. The
// squares are read from the canvas in every frame the page draws (its frame
// callbacks run before the frame is painted, with what it will show).
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_frames_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what the frames showed; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, ARGS, CENTRES, lit, runTest } = require("./browser.js");
const { soundPlayer } = require("./flourish.js");

const STALL_MS = 90;  // longer than a lit square's 75 or 50 ms
const STALL_EVERY = 3;
const LIT = [170, 170, 255];  // a square lit: its palette entry holds EGA colour 15

// The squares lit one after another in the headless trace, up to the mouse question.
function litInTrace(trace) {
  const events = trace.map(([, event]) => event);
  const end = events.findIndex((e) => e.startsWith("mouse-reset"));
  return lit(end < 0 ? events : events.slice(0, end));
}

// In the page (the centres in the mouse's 640 by 200 coordinates, as
// browser.js clicks them): every third picture handed to the canvas is
// followed by a busy main thread, and every frame's lit square (its centre in the lit
// colour) is noted.
function stallAndWatch(centres, stallMs, every, LIT) {
  const seen = [];
  let pictures = 0;
  const present = Module.tarvoHost.present;
  Module.tarvoHost.present = function (...args) {
    present(...args);
    if (++pictures % every === 0) {
      const end = performance.now() + stallMs;
      while (performance.now() < end);
    }
  };
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d");
  const frame = () => {
    const lit = [];
    for (const [square, [x, y]] of Object.entries(centres)) {
      const cx = Math.floor(((x + 0.5) * canvas.width) / 640), cy = Math.floor(((y + 0.5) * canvas.height) / 200);
      const [r, g, b] = context.getImageData(cx, cy, 1, 1).data;
      if (Math.abs(r - LIT[0]) <= 12 && Math.abs(g - LIT[1]) <= 12 && Math.abs(b - LIT[2]) <= 12) lit.push(Number(square));
    }
    const now = lit.join(",");
    if (seen.length === 0 || seen[seen.length - 1] !== now) seen.push(now);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.tarvoFrames = { seen, pictures: () => pictures };
}

runTest({
  async headless(game) {
    game.run = await playHeadless(game.tarvo, path.join(game.workdir, "quiet"), ARGS, soundPlayer("n"));
    game.flourishLit = litInTrace(game.run.trace);
    if (game.flourishLit.length !== 24) throw new Failure(`the headless flourish lit ${game.flourishLit.length} squares, not 24`);
  },

  async browser({ tab, page, run, flourishLit }) {
    await page.waitingAndShowing(run.shots[0], "the sound question");
    await tab.evaluate(stallAndWatch, CENTRES, STALL_MS, STALL_EVERY, LIT);
    await page.act(run.steps[0]);
    await page.waitingAndShowing(run.shots[1], "the mouse question after the flourish");
    const { seen, pictures } = await tab.evaluate(() => ({ seen: window.tarvoFrames.seen, pictures: window.tarvoFrames.pictures() }));
    const shown = seen.filter((s) => s !== "").map(Number);
    if (seen.some((s) => s.includes(","))) throw new Failure(`a frame showed two squares lit: ${seen.join(" ")}`);
    if (shown.join(" ") !== flourishLit.join(" ")) {
      throw new Failure(`the frames showed the lit squares ${shown.join(" ")} (${shown.length}), the flourish lit ${flourishLit.join(" ")}`);
    }
    return [`all ${flourishLit.length} lit squares of the flourish reached a frame, with the page stalled ${STALL_MS} ms after ${Math.floor(pictures / STALL_EVERY)} of its ${pictures} pictures`];
  },
});
