// What a screen reader finds in the web build of tarvo (see browser.js): a
// whole game played as browser_test.js plays it, and at every wait for input
// the page's accessibility tree read. Chromium's whole tree comes over the
// DevTools protocol; Firefox's driver (WebDriver BiDi) has no such call, and
// only finds the elements its accessibility tree exposes by role and name:
// there the text of the elements so found is read from the page.
//
// Read there: the question asked, in a live region that stands empty from
// the page's start, set once each time the question changes (the sound
// question, the next one after the answer, each prompt line, the mode a key
// sets, the boss screen, the closing notice); the score panel's changes in a live region (the score
// after a round, the new record and its champion's name); the screen's lines
// in a list, the headless host's screen at every wait; the canvas's name; no
// text box on a desktop. Then the lit squares announced by their colour and
// place once the page's setting is ticked (with the space bar, which the game
// does not get), kept after a reload.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_reader_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was played; exits 1 with the reasons when a check fails.
"use strict";
const fs = require("fs");
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const { Failure, ARGS, CHAMPION, RECORD_ROUNDS, gamePlayer, key, lit, play, runTest, sleep } = require("./browser.js");

// Only ends a run that is stuck: the tree is read again until it shows what is wanted.
const GIVE_UP_MS = 30000;
const BOARD = "Tarvo Kels game board";
// The board's squares by palette entry, as the page names them.
const SQUARES = { 1: "blue, top left", 4: "red, top right", 2: "green, bottom right", 3: "magenta, bottom left" };
// The one character beyond ASCII that the game shows here (in the mouse's picture).
const CP437 = { 0xf9: "\u2219" };

// Text as the browser lays it out: runs of blanks are one.
const collapsed = (text) => text.replace(/\s+/g, " ").trim();

// A `shown` or `text` event's quoted text, in Unicode.
function unquoted(event) {
  const quoted = event.slice(event.indexOf('"') + 1, -1);
  return quoted.replace(/\\u00([0-9a-f]{2})|\\(.)/g, (all, hex, c) => {
    if (c !== undefined) return c === "n" ? "\n" : c;
    const byte = parseInt(hex, 16);
    if (!(byte in CP437)) throw new Failure(`the test knows no character for the byte ${hex} in ${event}`);
    return CP437[byte];
  });
}

// The last text written on the prompt line (y 181) in these events.
function promptOf(events) {
  const written = events.filter((e) => /^text \d+ 181 /.test(e));
  return written.length ? collapsed(unquoted(written[written.length - 1])) : null;
}

// The panel's rows by their label.
const LABELS = ["Highest Sequence #", "High Score:", "scored by:", "Score:", "Sequence #", "Level"];
function panelOf(lines) {
  const rows = new Map();
  for (const line of lines) {
    const label = LABELS.find((l) => line.startsWith(l));
    if (label && !rows.has(label)) rows.set(label, line);
  }
  return rows;
}

// Chromium: the whole tree. Each live region's lines, the list's items, the
// image's name, the text boxes, the checkbox's state.
async function readChromium(cdp) {
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const prop = (n, name) => {
    const p = (n.properties || []).find((q) => q.name === name);
    return p ? p.value.value : undefined;
  };
  const role = (n) => n.role && n.role.value;
  const name = (n) => (n.name && n.name.value) || "";
  // A node's text: its own text leaves, one for each line (block) below it.
  const leaves = (n, out = []) => {
    if (!n) return out;
    if (role(n) === "StaticText") out.push(collapsed(name(n)));
    if (role(n) === "InlineTextBox") return out;
    for (const c of n.childIds || []) leaves(byId.get(c), out);
    return out;
  };
  const seen = nodes.filter((n) => !n.ignored);
  return {
    live: seen.filter((n) => prop(n, "live") === "polite").map((n) => leaves(n)),
    list: seen.filter((n) => role(n) === "list").flatMap((n) =>
      (n.childIds || []).map((c) => byId.get(c)).filter((c) => c && role(c) === "listitem")
        .map((c) => leaves(c).join(" "))),
    images: seen.filter((n) => role(n) === "image").map(name),
    textboxes: seen.filter((n) => role(n) === "textbox").map(name),
    checkbox: seen.filter((n) => role(n) === "checkbox" && name(n) === "Announce lit squares").map((n) => prop(n, "checked")),
  };
}

// Firefox: the elements its tree exposes, found by role and name; their text from the page.
async function readFirefox(tab) {
  const found = (selector) => tab.$$(`::-p-aria(${selector})`);
  const linesOf = (handles) => Promise.all(handles.map((h) => h.evaluate((e) =>
    [...e.querySelectorAll("p")].map((p) => p.textContent))));
  const status = await found('[role="status"]');
  const items = await found('[role="listitem"]');
  const boxes = await found('[role="checkbox"]');
  return {
    live: (await linesOf(status)).map((lines) => lines.map(collapsed)),
    list: (await Promise.all(items.map((h) => h.evaluate((e) => e.textContent)))).map(collapsed),
    images: (await found(`${BOARD}[role="image"]`)).length ? [BOARD] : [],
    textboxes: await Promise.all((await found('[role="textbox"]')).map((h) => h.evaluate((e) => e.getAttribute("aria-label")))),
    checkbox: await Promise.all(boxes.map((h) => h.evaluate((e) => (e.checked ? "true" : "false")))),
  };
}

// Every text the page's live regions took, and whether they stood empty when the page was parsed.
function watchLiveRegions() {
  window.tarvoSaid = { atStart: null, said: [] };
  document.addEventListener("DOMContentLoaded", () => {
    const regions = [...document.querySelectorAll('[aria-live="polite"]')];
    window.tarvoSaid.atStart = regions.map((r) => ({ id: r.id, text: r.textContent }));
    for (const region of regions) {
      new MutationObserver(() => {
        const lines = [...region.querySelectorAll("p")].map((p) => p.textContent.replace(/\s+/g, " ").trim());
        window.tarvoSaid.said.push({ region: region.id, lines, waits: (window.Module && Module.tarvoWaits) || 0 });
      }).observe(region, { childList: true, subtree: true, characterData: true });
    }
  });
}

// The questions of a game as browser_test.js plays it, then No to playing
// again, and the closing notice; a `screen` at every wait.
function readerPlayer(waits) {
  const game = gamePlayer();
  let over = false;
  return (events) => {
    waits.push(events);
    const t = texts(events);
    if (t.includes("Please Read Window")) return null;
    let step = over ? null : game(events);
    if (step === null) {
      over = true;
      step = key("n");
    }
    return { ...step, headless: `screen\n${step.headless}` };
  };
}

// What the page must hold at each wait, from the headless run.
function expectations(waits) {
  const at = [];
  let question = null;
  for (let i = 0; i < waits.length; ++i) {
    // The screen of wait i is written when the program waits there: in the events of the next.
    const screen = i + 1 < waits.length ? waits[i + 1].filter((e) => e.startsWith("shown ")).map(unquoted) : null;
    const prompt = promptOf(waits[i]);
    if (prompt !== null) question = prompt;
    const textMode = waits[i].includes("textmode") || (i > 0 && at[i - 1].textMode && !waits[i].some((e) => e.startsWith("graphics")));
    at.push({ screen, question: textMode ? null : question, textMode });
  }
  return at;
}

async function until(what, read, check) {
  const giveUp = Date.now() + GIVE_UP_MS;
  for (;;) {
    const tree = await read();
    const problem = check(tree);
    if (!problem) return tree;
    if (Date.now() > giveUp) throw new Failure(`${what}: ${problem} (the tree holds ${JSON.stringify(tree)})`);
    await sleep(50);
  }
}

const has = (regions, lines) => regions.some((r) => JSON.stringify(r) === JSON.stringify(lines));
const holds = (regions, line) => regions.some((r) => r.includes(line));

runTest({
  async headless(game) {
    const { tarvo, workdir } = game;
    game.waits = [];
    game.run = await playHeadless(tarvo, path.join(workdir, "headless"), ARGS, readerPlayer(game.waits));
    game.expected = expectations(game.waits);
    game.record = fs.readFileSync(path.join(workdir, "headless", "tarvo1.hgh"));
    // The sound question and the flourish again, with the record kept.
    const again = path.join(workdir, "headless-again");
    fs.mkdirSync(again);
    fs.writeFileSync(path.join(again, "tarvo1.hgh"), game.record);
    let asked = 0;
    game.flourish = await playHeadless(tarvo, again, ARGS, (events) => (asked++ ? null : key("y")));
    const trace = game.flourish.trace.map(([, e]) => e);
    game.flourishLit = lit(trace.slice(0, trace.findIndex((e) => e.startsWith("mouse-reset"))));
    if (game.flourishLit.length !== 24) throw new Failure(`the headless flourish lit ${game.flourishLit.length} squares`);
  },

  open: () => ({ before: [[watchLiveRegions]] }),

  async browser({ engine, tab, page, run, waits, expected, flourish, flourishLit, errors }) {
    const cdp = engine === "chromium" ? await tab.createCDPSession() : null;
    const read = () => (cdp ? readChromium(cdp) : readFirefox(tab));
    const checks = { list: 0, question: 0, panel: 0 };
    let bossSeen = false;
    // Questions the region must hold at a wait, where the prompt line alone does not say.
    const asked = { 0: ["Sound [Y/N] ?"] };
    const mouseWait = waits.findIndex((w) => texts(w).includes("Using A Mouse To Play?"));
    // Its window's words, without the mouse's picture.
    asked[mouseWait] = ["A Mouse Has Been Found.", "Left Right", "Button Button", "Using A Mouse To Play?"];
    const noticeWait = waits.length - 1;
    // The boss screen's console but the line typed on; else the prompt line.
    const question = (i) => {
      const want = expected[i];
      if (i === noticeWait) return null;
      if (asked[i]) return asked[i];
      if (want.textMode) return want.screen && want.screen.slice(0, -1).map(collapsed);
      return want.question && [want.question];
    };

    const atWait = async (i) => {
      const want = expected[i];
      const tree = await until(`wait ${i}`, read, (t) => {
        if (!t.images.includes(BOARD)) return `no image named "${BOARD}"`;
        if (t.textboxes.length) return `a text box ${JSON.stringify(t.textboxes)} on a desktop`;
        if (t.live.length < 2) return `${t.live.length} live regions`;
        if (want.screen && JSON.stringify(t.list) !== JSON.stringify(want.screen.map(collapsed))) {
          return `the list is not the headless screen ${JSON.stringify(want.screen)}`;
        }
        if (question(i) && !has(t.live, question(i))) return `no live region holds the question ${JSON.stringify(question(i))}`;
        if (i === noticeWait && !t.live.some((r) => r.includes("Thank you!") && r[r.length - 1] === "Please Read Window")) {
          return "the notice is not said";
        }
        return null;
      });
      if (want.screen) checks.list++;
      if (question(i)) checks.question++;
      if (want.textMode && tree.list.includes("Type EXIT to return...")) bossSeen = true;
      return tree;
    };

    // The score after each round, and the record with its champion, as the headless panel shows them.
    // A row is news when it differs from what it last showed with a value (a screen without the panel changes none).
    const panelChecks = [];
    const shown = new Map();
    for (let i = 0; i < expected.length; ++i) {
      if (!expected[i].screen) continue;
      const changed = [...panelOf(expected[i].screen)].filter(([label, line]) => line !== label && shown.get(label) !== line);
      for (const [label, line] of changed) shown.set(label, line);
      if (changed.length) panelChecks.push({ wait: i, changed: changed.map(([, line]) => collapsed(line)) });
    }
    const wanted = (line) => panelChecks.some((c) => c.changed.includes(line));
    const score = `Score: ${(100 * RECORD_ROUNDS * (RECORD_ROUNDS + 1)) / 2}`;
    const champion = `scored by: ${CHAMPION.toUpperCase()}`;
    for (const line of ["Score: 100", "Sequence # 1", score, `Highest Sequence # ${RECORD_ROUNDS}`, champion]) {
      if (!wanted(line)) throw new Failure(`the headless panel never shows ${line}`);
    }

    const during = {};
    for (let i = 0; i < run.steps.length; ++i) {
      during[i] = async () => {
        const tree = await atWait(i);
        const c = panelChecks.find((p) => p.wait === i);
        if (!c) return;
        // Said together when they changed together: the last news holds them all.
        await until(`the panel's news at wait ${i}`, read, (t) =>
          (c.changed.every((line) => holds(t.live, line)) ? null : `no live region holds ${JSON.stringify(c.changed)}`));
        checks.panel++;
        return tree;
      };
    }
    await play(page, run, during);
    await atWait(noticeWait);
    if (!bossSeen) throw new Failure("the boss screen's console never stood in the list");

    // From the page's start: empty live regions; each question set once, when it changed; no bare label said.
    const log = await tab.evaluate(() => window.tarvoSaid);
    for (const id of ["asked", "panel-news"]) {
      const region = (log.atStart || []).find((r) => r.id === id);
      if (!region || region.text !== "") throw new Failure(`when the page was parsed the live region ${id} was ${JSON.stringify(region)}`);
    }
    const questions = log.said.filter((s) => s.region === "asked").map((s) => s.lines.join("\n"));
    const twice = questions.findIndex((q, k) => k > 0 && q === questions[k - 1]);
    if (twice >= 0) throw new Failure(`the question ${JSON.stringify(questions[twice])} was set twice in a row`);
    if (questions.filter((q) => q === "Sound [Y/N] ?").length !== 1) throw new Failure(`the sound question was said as ${JSON.stringify(questions)}`);
    // The mode a key or the options set stands in a window between two waits: said before the prompt line.
    for (const mode of ["Mouse Mode\n[Play] [Options]", "Keyboard Mode\nS=Snd M=Mouse Q=Quit"]) {
      if (!questions.includes(mode)) throw new Failure(`${JSON.stringify(mode)} was never said: ${JSON.stringify(questions)}`);
    }
    const news = log.said.filter((s) => s.region === "panel-news").flatMap((s) => s.lines);
    const bare = news.filter((line) => LABELS.includes(line));
    if (bare.length) throw new Failure(`the panel's news said labels without their values: ${JSON.stringify(bare)}`);
    const missed = panelChecks.flatMap((c) => c.changed).filter((line) => !news.includes(line));
    if (missed.length) throw new Failure(`the panel's news never said ${JSON.stringify(missed)}`);
    if (log.said.some((s) => s.region === "squares-said")) throw new Failure("lit squares were said with the setting off");

    // The setting: ticked by a click and the space bar (which the game does not get), kept for the next visit.
    const waitsBefore = (await page.state()).waits;
    await tab.click("#say-squares");
    await tab.keyboard.press(" ");
    await tab.keyboard.press(" ");
    const ticked = await until("the setting ticked", read, (t) =>
      (JSON.stringify(t.checkbox) === '["true"]' ? null : `the checkbox "Announce lit squares" is ${t.checkbox}`));
    if ((await page.state()).waits !== waitsBefore) throw new Failure("the space bar on the setting reached the game");
    if ((await tab.evaluate(() => localStorage.getItem("tarvo-page:say-squares"))) !== "1") {
      throw new Failure("the setting is not kept in the browser's storage");
    }
    await tab.reload();
    page.actedAt = 0;
    await until("the setting after a reload", read, (t) =>
      (JSON.stringify(t.checkbox) === '["true"]' ? null : `the checkbox is ${t.checkbox}`));
    await play(page, flourish);
    const squares = (await tab.evaluate(() => window.tarvoSaid.said))
      .filter((s) => s.region === "squares-said").map((s) => s.lines.join(" "));
    const named = flourishLit.map((k) => SQUARES[k]);
    if (JSON.stringify(squares) !== JSON.stringify(named)) {
      throw new Failure(`the flourish's squares were said as ${JSON.stringify(squares)}, not ${JSON.stringify(named)}`);
    }
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);

    const how = cdp ? "the whole accessibility tree (CDP)" : "the accessibility tree's elements by role and name (BiDi), their text from the page";
    return [
      `read through ${how} at ${run.steps.length + 1} waits: the screen's lines equal to the headless screen at ${checks.list}, ` +
      `the question in a live region at ${checks.question} (the sound question, the mouse question after it, each prompt, the modes set by M and the options, ` +
      `the boss screen, the notice), the panel's news at ${checks.panel} (round scores, "${score}", "${champion}"); ` +
      `the canvas named "${BOARD}", no text box; live regions empty at the start, no question set twice in a row`,
      `the setting ${JSON.stringify(ticked.checkbox)} after a click and two spaces, kept after a reload: the flourish's 24 squares said`,
    ];
  },
});
