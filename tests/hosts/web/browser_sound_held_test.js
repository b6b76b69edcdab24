// The title's flourish as the page's audio really plays it (see browser.js:
// a recorder after the page's worklet) when the browser holds the page still
// in the middle of it: frozen for 10 s, or hidden for 3 s. Every tone is
// heard whole, in Chromium and Firefox, and no picture is shown while the
// page is hidden.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_sound_held_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was heard; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, ARGS, runTest, flourishTones, sleep } = require("./browser.js");
const { soundPlayer, until, flourish, afterEightTones, wholeInto } = require("./flourish.js");

const FREEZE_S = 10;
const HIDDEN_S = 3;

runTest({
  async headless(game) {
    game.on = await playHeadless(game.tarvo, path.join(game.workdir, "on"), ARGS, soundPlayer("y"));
    game.tones = flourishTones(game.on.trace);
  },

  async browser({ browser, tab: first, url, workdir, on, tones }) {
    await first.close();
    const lines = [];
    const whole = wholeInto(lines);

    // The page frozen for 10 s in the middle of the flourish: its audio plays on.
    const frozen = await flourish(browser, url, workdir, on, tones, {
      during: async (tab) => {
        await afterEightTones(tab);
        await tab.evaluate((s) => { const end = performance.now() + s * 1000; while (performance.now() < end); }, FREEZE_S);
      },
    });
    whole(`after a ${FREEZE_S} s freeze`, frozen.heard);
    await frozen.tab.close();

    // Hidden in the middle of the flourish: nothing plays until it is seen again.
    const hidden = await flourish(browser, url, workdir, on, tones, {
      during: async (tab) => {
        await afterEightTones(tab);
        // The pictures the program showed: none while the page is hidden.
        const shown = () => tab.evaluate(() => Module.tarvoStats.presents);
        const other = await browser.newPage();
        await other.bringToFront();
        await until("hid the page", () => tab.evaluate(() => document.hidden));
        const from = await shown();
        await sleep(HIDDEN_S * 1000);
        const to = await shown();
        await tab.bringToFront();
        await other.close();
        return { from, to };
      },
    });
    const { from, to } = hidden.extra;
    if (to !== from) throw new Failure(`the program showed ${to - from} pictures while the page was hidden`);
    whole(`hidden for ${HIDDEN_S} s`, hidden.heard);
    lines.push(`hidden for ${HIDDEN_S} s after 8 tones: no step of the flourish shown unseen, the rest after it came back`);
    await hidden.tab.close();
    return lines;
  },
});
