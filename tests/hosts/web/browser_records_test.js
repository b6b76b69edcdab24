// The records in the browser's storage, with the web build of tarvo played in
// a real browser as in browser_test.js: a record is in the storage the moment
// its name is entered; two tabs breaking records at two levels and at one
// level, in both orders, keep each other's (the longer one at one level);
// storage that is missing is said on the page before the first game; full
// storage only at a save it refuses, and there at once, while a record that
// takes no more room than the one it replaces is kept in it; an entry of the
// storage that cannot be read is left alone and the page reaches its first
// question.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_records_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was played; exits 1 with the reasons when a check fails.
"use strict";
const fs = require("fs");
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const { Failure, ARGS, KEYPAD, Page, key, startAnswer, play, runTest } = require("./browser.js");

// A record file whose three levels hold best 1 by TARVO: a few rounds break them.
function lowRecord() {
  const b = Buffer.alloc(56);
  b[0] = 4;
  b.write("7854", 1, "latin1");
  for (let k = 0; k < 3; ++k) {
    b.writeInt16LE(1, 5 + 2 * k);
    b.writeUInt16LE(100, 11 + 2 * k);
    b[17 + 11 * k] = 5;
    b.write("TARVO", 18 + 11 * k, "latin1");
  }
  return b;
}

function readRecord(bytes) {
  const levels = [];
  for (let k = 0; k < 3; ++k) {
    const at = 17 + 11 * k;
    levels.push([bytes.readInt16LE(5 + 2 * k), bytes.toString("latin1", at + 1, at + 1 + bytes[at])]);
  }
  return levels;
}

// The level chosen, rounds won by key, then one missed; the name typed a key
// a wait. Ends the input at "Play Again".
function recordPlayer(level, rounds, name) {
  let round = 0, typing = null;
  return (events) => {
    const t = texts(events);
    if (t.includes("Play Again")) return null;
    if (t.includes("Enter name / initials")) typing = [...name.toLowerCase()].map((c) => key(c));
    if (typing) return typing.length ? typing.shift() : key("Enter");
    if (t.includes("Play Level")) return key(String(level));
    const start = startAnswer(t);
    if (start) return start;
    if (t.includes("Press Enter To Begin")) return key("Enter");
    const lit = events.filter((e) => /^palette [1-4] 15$/.test(e)).map((e) => Number(e.split(" ")[1]));
    round++;
    const sequence = lit.slice(lit.length - round);
    if (round > rounds) sequence[sequence.length - 1] = (sequence[sequence.length - 1] % 4) + 1;
    // Typed at once, the game reads them without waiting in between.
    const digits = { 1: "7", 4: "8", 2: "5", 3: "4" };
    return { headless: "text " + sequence.map((c) => digits[c]).join(""), browser: { keys: sequence.map((c) => KEYPAD[c]) } };
  };
}

async function stored(tab) {
  const kept = await tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
  if (kept === null) throw new Failure("the browser's storage holds no record file");
  return Buffer.from(kept, "base64");
}

// A tab of its own on the site, in the first tab's profile (so its storage as the test left it);
// init runs before the page's scripts.
async function openTab(game, init) {
  const { tab, page, errors } = await game.open({ before: init ? [[init]] : [] });
  game.tabErrors.push(errors);
  return { tab, page };
}

// The page's notice: its text, and whether it is shown.
async function notice(tab) {
  return tab.evaluate(() => {
    const e = document.getElementById("notice");
    if (!e) return { text: "", shown: false };
    const r = e.getBoundingClientRect();
    return { text: e.textContent, shown: r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== "hidden" };
  });
}

// In front: a hidden page's clock stands still.
async function reachesFirstQuestion(page, first, what) {
  await page.tab.bringToFront();
  await page.waitingAndShowing(first.shots[0], `the sound question ${what}`);
}

runTest({
  async headless(game) {
    const { tarvo, workdir } = game;
    const run = async (name, level, rounds, champion) => {
      const home = path.join(workdir, name);
      fs.mkdirSync(home, { recursive: true });
      fs.writeFileSync(path.join(home, "tarvo1.hgh"), lowRecord());
      const played = await playHeadless(tarvo, home, ARGS, recordPlayer(level, rounds, champion));
      played.record = fs.readFileSync(path.join(home, "tarvo1.hgh"));
      return played;
    };
    game.runs = {
      alice: await run("alice", 1, 3, "ALICE"),
      bobby: await run("bobby", 2, 4, "BOBBY"),
      short: await run("short", 1, 2, "SHORT"),
      longer: await run("longer", 1, 4, "LONGER"),
    };
    game.first = await playHeadless(tarvo, path.join(workdir, "first"), ARGS, () => null);
  },

  async browser(game) {
    const { tab, runs, first } = game;
    game.tabErrors = [game.errors];
    const report = [];
    const low = lowRecord().toString("base64");

    // Both tabs read the storage, then play in turn.
    const race = async (a, b, what) => {
      await tab.evaluate((value) => { localStorage.clear(); localStorage.setItem("tarvo:tarvo1.hgh", value); }, low);
      const tabs = [await openTab(game), await openTab(game)];
      for (const t of tabs) await reachesFirstQuestion(t.page, first, `in a tab of ${what}`);
      for (const [i, r] of [[0, a], [1, b]]) {
        await tabs[i].tab.bringToFront();
        await play(tabs[i].page, r);
        // Kept the moment the name was entered, the tab still open.
        const levels = readRecord(await stored(tabs[i].tab));
        const level = readRecord(r.record).findIndex(([, champion]) => champion !== "TARVO");
        const [best] = readRecord(r.record)[level];
        if (levels[level][0] < best) {
          throw new Failure(`${what}: after tab ${i + 1}'s name entry the storage holds ${levels[level]} at level ${level + 1}`);
        }
      }
      for (const t of tabs) await t.tab.close();
      return readRecord(await stored(tab));
    };

    // One record, checked against the headless host's file byte for byte.
    await tab.evaluate((value) => { localStorage.clear(); localStorage.setItem("tarvo:tarvo1.hgh", value); }, low);
    await tab.reload();
    await tab.bringToFront();
    game.page.actedAt = 0;
    await play(game.page, runs.alice);
    if (!(await stored(tab)).equals(runs.alice.record)) {
      throw new Failure("right after the name entry the storage does not hold the headless host's record file");
    }
    report.push("at once: the record in the browser's storage right after the name entry, byte for byte the headless host's");

    const both = await race(runs.alice, runs.bobby, "two levels");
    if (JSON.stringify(both.slice(0, 2)) !== JSON.stringify([[3, "ALICE"], [4, "BOBBY"]])) {
      throw new Failure(`two tabs at two levels: the storage holds ${JSON.stringify(both)}`);
    }
    for (const [a, b, order] of [[runs.short, runs.longer, "short first"], [runs.longer, runs.short, "longer first"]]) {
      const levels = await race(a, b, `one level, ${order}`);
      if (JSON.stringify(levels[0]) !== JSON.stringify([4, "LONGER"])) {
        throw new Failure(`two tabs at one level, ${order}: level 1 holds ${JSON.stringify(levels[0])}`);
      }
    }
    report.push("two tabs, both open before either saved: records at two levels both kept; at one level, in both orders, the longer");

    // No storage at all: said before the first game, the game still played.
    const missing = await openTab(game,
      `Object.defineProperty(window, "localStorage", { get() { throw new DOMException("denied", "SecurityError"); } });`);
    await reachesFirstQuestion(missing.page, first, "with no storage");
    const saidMissing = (await notice(missing.tab)).text;
    if (!saidMissing.includes("keeps no storage")) throw new Failure(`with no storage the page says ${JSON.stringify(saidMissing)}`);
    await missing.tab.close();
    report.push(`before the first game with no storage: "${saidMissing.trim()}"`);

    // Full only at the save: said at once on the page, the game going on.
    const full = `(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (window.tarvoFull && k.startsWith("tarvo:")) throw new DOMException("full", "QuotaExceededError");
        return setItem.call(this, k, v);
      };
    })()`;
    await tab.evaluate((value) => { localStorage.clear(); localStorage.setItem("tarvo:tarvo1.hgh", value); }, low);
    const late = await openTab(game, full);
    await late.tab.evaluate(() => { window.tarvoFull = true; });
    await late.tab.bringToFront();
    await play(late.page, runs.alice);
    const { text: told, shown } = await notice(late.tab);
    if (!told.includes("the browser's storage is full") || !shown) {
      throw new Failure(`a save refused at the name entry: the page says ${JSON.stringify(told)}`);
    }
    await late.tab.close();
    report.push("a save the storage refuses at the name entry: said on the page at once, the game going on to its next question");

    // The storage really full, to its last character, before the page's scripts run: no new
    // entry fits, but a record of the size of the one stored replaces it. Stored without its
    // base64 padding the record reads the same and the new one needs one character more.
    const fill = (prefix) => {
      const s = localStorage;
      let n = 0;
      for (let size = 1 << 20; size >= 1; size >>= 1) {
        for (;;) {
          try { s.setItem(prefix + n, "x".repeat(size)); n++; } catch (error) { break; }
        }
      }
      const last = prefix + (n - 1);
      if (n === 0) return;
      for (let size = 64; size >= 1; size >>= 1) {
        for (;;) {
          try { s.setItem(last, s.getItem(last) + "x".repeat(size)); } catch (error) { break; }
        }
      }
    };
    const filled = `(${fill.toString()})("fill:")`;
    const inFull = async (value, what) => {
      await tab.evaluate((v) => { localStorage.clear(); localStorage.setItem("tarvo:tarvo1.hgh", v); }, value);
      const t = await openTab(game, filled);
      await reachesFirstQuestion(t.page, first, `with the storage full, ${what}`);
      const roomFor = (size) => t.tab.evaluate((size) => {
        try {
          localStorage.setItem("tarvo:room", "x".repeat(size));
        } catch (error) {
          return false;
        }
        localStorage.removeItem("tarvo:room");
        return true;
      }, size);
      // Firefox gives back room a filling task held in reserve once the task ends: topped up
      // in later tasks until it is really full.
      let room = await roomFor(low.length);
      for (let round = 1; room && round <= 20; ++round) {
        await t.tab.evaluate(fill, `more${round}:`);
        room = await roomFor(low.length);
      }
      if (room) throw new Failure(`the filled storage still takes a new entry as long as a record (${what})`);
      const before = (await notice(t.tab)).text;
      await t.tab.bringToFront();
      await play(t.page, runs.alice);
      const after = await notice(t.tab);
      const kept = await t.tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
      await t.tab.close();
      await tab.evaluate(() => localStorage.clear());
      return { before, after, kept };
    };
    const same = await inFull(low, "the record's size stored");
    if (same.before !== "" || same.after.text !== "") {
      throw new Failure(`with the storage full, a record of the stored one's size: the page says ${JSON.stringify(same.before)} ` +
                        `before the first game and ${JSON.stringify(same.after.text)} after the save`);
    }
    if (same.kept === null || !Buffer.from(same.kept, "base64").equals(runs.alice.record)) {
      throw new Failure("with the storage full, a record of the stored one's size was not kept");
    }
    const unpadded = low.replace(/=+$/, "");
    if (unpadded === low) throw new Failure("the stored record has no base64 padding to leave out");
    const longer = await inFull(unpadded, "the record stored a character short");
    if (longer.before !== "" || !longer.after.text.includes("the browser's storage is full") || !longer.after.shown) {
      throw new Failure(`with the storage full, a record needing more room: the page says ${JSON.stringify(longer.before)} ` +
                        `before the first game and ${JSON.stringify(longer.after.text)} after the save`);
    }
    if (longer.kept !== unpadded) throw new Failure(`with the storage full, the refused save left ${JSON.stringify(longer.kept)}`);
    report.push("the storage full to its last character: a record as long as the stored one kept, nothing said; " +
                `one a character longer refused and said at the save ("${longer.after.text.trim()}"), nothing before`);

    // Entries that cannot be read are left alone.
    const damaged = [
      ["tarvo:tarvo1.hgh", "not base64 at all!"],
      ["tarvo:tarvo1.hgh", "\u20ac\u20ac\u20ac\u20ac"],
      ["tarvo:tarvo1.hgh", Buffer.from("short").toString("base64")],
      ["tarvo:", "AAAA"],
      ["tarvo:sub/x", "AAAA"],
      ["tarvo:..", "AAAA"],
    ];
    for (const [name, value] of damaged) {
      await tab.evaluate(([k, v]) => { localStorage.clear(); localStorage.setItem(k, v); }, [name, value]);
      const t = await openTab(game);
      await reachesFirstQuestion(t.page, first, `with ${JSON.stringify(name)} holding ${JSON.stringify(value)}`);
      const still = await t.tab.evaluate((k) => localStorage.getItem(k), name);
      if (still !== value) throw new Failure(`the entry ${JSON.stringify(name)} was not left as it was: ${JSON.stringify(still)}`);
      await t.tab.close();
    }
    report.push(`damaged storage: ${damaged.length} entries (not base64, not Latin-1, a short record, the keys ` +
                `"tarvo:", "tarvo:sub/x", "tarvo:..") each left as it was, the page reaching its first question`);
    const errors = game.tabErrors.flat();
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);
    return report;
  },
});
