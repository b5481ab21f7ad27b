// The web build's tests: pages made with `qrvpack web` run in Debian's
// Chromium (headless, driven by playwright-core, nothing downloaded) from a
// local server, and what they show is compared with the native headless
// runtime's dumps of the same scripts.
//
//   node tests/web/run.mjs WEB-RUNTIME-DIR NATIVE-BIN-DIR
//
// WEB-RUNTIME-DIR holds qrvrun.js, qrvrun.wasm and index.html (build-web/bin);
// NATIVE-BIN-DIR holds qrvc, qrvpack and qrvrun with the headless backend.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launchBrowser } from './web_harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [webDir, nativeDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!webDir || !nativeDir) {
  console.error('usage: node tests/web/run.mjs WEB-RUNTIME-DIR NATIVE-BIN-DIR');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-web-'));
const tool = (name) => path.join(nativeDir, name);

// A page for a script: its folder under the served root, with the files
// (paths in tests/data) packed beside start.ax.
function makePage(name, source, files = []) {
  const dir = path.join(work, 'src', name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'start.qrv'), source);
  execFileSync(tool('qrvc'), ['-o', path.join(dir, 'start.ax'), path.join(dir, 'start.qrv')], { stdio: 'pipe' });
  const packed = [path.join(dir, 'start.ax')];
  for (const f of files) {
    // A path in tests/data, or { name, data } made by the test.
    const copy = path.join(dir, typeof f === 'string' ? path.basename(f) : f.name);
    if (typeof f === 'string') fs.copyFileSync(path.join(root, 'tests/data', f), copy);
    else fs.writeFileSync(copy, f.data);
    packed.push(copy);
  }
  execFileSync(tool('qrvpack'), ['web', '--runtime', webDir, path.join(work, 'site', name), ...packed], { stdio: 'pipe' });
  return { dir, url: `/${name}/` };
}

// The headless dump of screen 0 for the page's script, as a PNG file.
function headlessDump(page) {
  const dump = path.join(page.dir, 'dump');
  execFileSync(tool('qrvrun'), ['start.ax'], {
    cwd: page.dir, stdio: 'pipe', env: { ...process.env, QRV_PLATFORM: 'headless', QRV_DUMP: dump },
  });
  return fs.readFileSync(path.join(dump, 'screen0.png'));
}

// The drawing scripts of the desktop tests, read from their table so the
// two suites check the same cases.
function desktopDrawCases() {
  const text = fs.readFileSync(path.join(root, 'tests/gui/desktop_harness.cpp'), 'utf8');
  const table = text.slice(text.indexOf('DrawCase const kDrawCases[] = {'));
  const body = table.slice(table.indexOf('{') + 1, table.indexOf('\n};'));
  const cases = [];
  // Each entry: { "name", "source" "more source", "file" or nullptr, true or false }
  const entry = /\{\s*((?:"(?:[^"\\]|\\.)*"\s*|,\s*|nullptr\s*|true\s*|false\s*)+)\}/g;
  for (const m of body.replace(/^\s*\/\/.*$/gm, '').matchAll(entry)) {
    const fields = [];
    let current = null;
    for (const t of m[1].matchAll(/"((?:[^"\\]|\\.)*)"|(,)|(nullptr|true|false)/g)) {
      if (t[1] !== undefined) current = (current ?? '') + JSON.parse(`"${t[1]}"`);
      else if (t[2]) { fields.push(current); current = null; }
      else current = t[3] === 'nullptr' ? null : t[3] === 'true';
    }
    fields.push(current);
    cases.push({ name: fields[0], source: fields[1], file: fields[2] ?? null, text: fields[3] === true });
  }
  return cases;
}

const tests = [];
const test = (name, body) => tests.push({ name, body });

// Text too: the page draws with FreeType and the same font files.
const drawCases = desktopDrawCases();
assert.ok(drawCases.length >= 5, `found ${drawCases.length} drawing cases in tests/gui/desktop_harness.cpp`);
// Shows what the headless dump of the page's script shows (5 s at most).
async function expectHeadlessPicture(browser, base, page) {
  const expected = headlessDump(page).toString('base64');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  let result;
  for (let i = 0; i < 50; ++i) {
    result = await tab.evaluate(compareCanvas, expected);
    if (result.mismatch === 0) break;
    await tab.waitForTimeout(100);
  }
  assert.equal(result.size, result.expectedSize, 'canvas size');
  assert.equal(result.mismatch, 0, `first difference at ${result.first}`);
  await tab.close();
}

for (const c of drawCases) {
  test(`Drawing.${c.name} equals the headless dump`, async ({ browser, base }) => {
    const page = makePage(`draw-${c.name}`, `title "qrv-web-${c.name}"\n${c.source}\nstop\n`, c.file ? [c.file] : []);
    await expectHeadlessPicture(browser, base, page);
  });
}

// The page's Japanese faces and Unifont keep only CP932's characters
// (tools/gen/subset_font.py); what they draw must not change.
test('Japanese text in the cut fonts equals the headless dump', async ({ browser, base }) => {
  const source = 'screen 0, 280, 96\ncolor 255, 255, 255 : boxf\ncolor 0, 0, 0 : pos 4, 4\n'
    + 'mes "かな漢字 ｶﾀｶﾅ ①Ⅹ㈱ ∑≒ ~\\\\ 髙﨑"\n'
    + 'font "IPAGothic", 16 : mes "ゴシック 表示 ｱｲｳ ①"\n'
    + 'font "IPAMincho", 16, 1 : mes "明朝 太字 ＡＢＣ"\nstop\n';
  await expectHeadlessPicture(browser, base, makePage('draw-japanese', source));
  const unifont = fs.statSync(path.join(webDir, 'fonts', 'unifont.otf')).size;
  assert.ok(unifont < 1500000, `fonts/unifont.otf is ${unifont} bytes`);
});

test('The koru example draws what it draws headless', async ({ browser, base }) => {
  const source = fs.readFileSync(path.join(root, 'examples/koru.qrv'), 'utf8');
  await expectHeadlessPicture(browser, base, makePage('koru-example', source));
});

// In the page: the first canvas against a PNG (base64), pixel by pixel.
async function compareCanvas(png) {
  const canvas = document.getElementById('qrv-canvas');
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
  scratch.drawImage(image, 0, 0);
  const want = scratch.getImageData(0, 0, image.width, image.height).data;
  const size = `${canvas.width}x${canvas.height}`, expectedSize = `${image.width}x${image.height}`;
  if (size !== expectedSize) return { size, expectedSize, mismatch: -1 };
  const have = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let mismatch = 0, first = '';
  for (let i = 0; i < want.length; i += 4) {
    if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) {
      if (mismatch++ === 0) {
        const p = i / 4;
        first = `${p % image.width},${Math.floor(p / image.width)}: shown ${have.slice(i, i + 3)}, dump ${want.slice(i, i + 3)}`;
      }
    }
  }
  return { size, expectedSize, mismatch, first };
}

test('Screens 1 to 7 are windows in the page with their titles', async ({ browser, base }) => {
  const page = makePage('screens', 'screen 0, 64, 48 : title "main"\nscreen 2, 100, 80, 0, 200, 30\n'
    + 'title "second" : color 0, 255, 0 : boxf\nstop\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  const second = tab.locator('.qrv-window');
  await second.waitFor();
  assert.equal(await second.locator('.qrv-title').textContent(), 'second');
  const canvas = second.locator('canvas');
  assert.deepEqual(await canvas.evaluate((c) => [c.width, c.height]), [100, 80]);
  await tab.waitForFunction(() => {
    const c = document.querySelector('.qrv-window canvas');
    return c && c.getContext('2d').getImageData(50, 40, 1, 1).data[1] === 255;
  });
  assert.equal(await tab.title(), 'main');
  await tab.close();
});

test('A saved file survives a reload', async ({ browser, base }) => {
  const page = makePage('save', 'sdim s, 64\nfilesize "save.txt"\nif bytecount < 0 : s = "kept" : '
    + 'bput "save.txt", s, 4, 0 : title "wrote" : stop\nbload "save.txt", s\ntitle "read " + s\nstop\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  await tab.waitForFunction(() => document.title === 'wrote');
  // The page stores its folder every second.
  await tab.waitForTimeout(1500);
  await tab.reload();
  await tab.waitForFunction(() => document.title.startsWith('read'));
  assert.equal(await tab.title(), 'read kept');
  await tab.close();
});

test('Keys and the mouse button reach keystate', async ({ browser, base }) => {
  const page = makePage('keys', 'screen 0, 100, 80\ntitle "ready"\n*l\nkeystate a, 65 : keystate m, 1\n'
    + 'if a : title "A down"\nif m : title "button down"\nawait 10 : goto *l\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  await tab.waitForFunction(() => document.title === 'ready');
  await tab.keyboard.down('a');
  await tab.waitForFunction(() => document.title === 'A down');
  await tab.keyboard.up('a');
  const box = await tab.locator('#qrv-canvas').boundingBox();
  await tab.mouse.move(box.x + 10, box.y + 10);
  await tab.mouse.down();
  await tab.waitForFunction(() => document.title === 'button down');
  await tab.mouse.up();
  await tab.close();
});

test('A message box is an in-page dialog with the same answers', async ({ browser, base }) => {
  const page = makePage('dialog', 'dialog "Go on?", 2, "Question"\ntitle "answer " + stat\nstop\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  await tab.locator('#qrv-dialog button', { hasText: 'No' }).click();
  await tab.waitForFunction(() => document.title.startsWith('answer'));
  assert.equal(await tab.title(), 'answer 7');
  await tab.close();
});

test('The colour chooser answers through <input type=color>', async ({ browser, base }) => {
  const page = makePage('color', 'color 200, 100, 50\ndialog "", 32\n'
    + 'title "chosen " + stat + "," + selr + "," + selg + "," + selb\nstop\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  const input = tab.locator('#qrv-color');
  await input.waitFor();
  await input.fill('#102030');
  await tab.locator('#qrv-dialog button', { hasText: 'OK' }).click();
  await tab.waitForFunction(() => document.title.startsWith('chosen'));
  assert.equal(await tab.title(), 'chosen 1,16,32,48');
  await tab.close();
});

test('The open dialog takes an upload into the program\'s folder', async ({ browser, base }) => {
  const page = makePage('open', 'dialog "txt", 16\nif stat = 0 : title "cancelled" : stop\n'
    + 'sdim s, 64 : bload restext, s\ntitle "opened " + s\nstop\n');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  const input = tab.locator('#qrv-file');
  await input.waitFor();
  await input.setInputFiles({ name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('uploaded') });
  await tab.locator('#qrv-dialog button', { hasText: 'OK' }).click();
  await tab.waitForFunction(() => document.title.startsWith('opened') || document.title === 'cancelled');
  assert.equal(await tab.title(), 'opened uploaded');
  await tab.close();
});

// The same input as the headless event file gives the same variables.
test('Controls report typing, ticks, picks and clicks as headless does', async ({ browser, base }) => {
  const page = makePage('controls', 'title "ready"\nsdim s, 64 : s = "x"\ninput s, 120, 24\nc = 0 : chkbox "tick", c\n'
    + 'combox k, 100, "red\\ngreen\\nblue"\nlistpick l, 60, "p\\nq\\nr"\nbutton "go", *go\nstop\n'
    + '*go\nsdim r, 128\nr = s + "," + c + "," + k + "," + l + "," + stat\nbput "result.txt", r, 20, 0\n'
    + 'title "done"\nstop\n');
  fs.writeFileSync(path.join(page.dir, 'events.txt'),
    'wait objtype 0 0 hello\n0 objcheck 0 1 1\n0 objpick 0 2 2\n0 objpick 0 3 1\n0 objclick 0 4\n');
  execFileSync(tool('qrvrun'), ['start.ax'], {
    cwd: page.dir, stdio: 'pipe', env: { ...process.env, QRV_PLATFORM: 'headless', QRV_EVENTS: 'events.txt' },
  });
  const expected = fs.readFileSync(path.join(page.dir, 'result.txt'), 'latin1').replace(/\0+$/, '');
  assert.equal(expected, 'hello,1,2,1,4');

  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  await tab.waitForFunction(() => document.title === 'ready');
  const controls = tab.locator('.qrv-control');
  await controls.nth(0).click();
  await tab.keyboard.press('Control+A');
  await tab.keyboard.type('hello');
  await controls.nth(1).locator('input').click();
  await controls.nth(2).selectOption({ index: 2 });
  await controls.nth(3).selectOption({ index: 1 });
  await controls.nth(4).click();
  await tab.waitForFunction(() => document.title === 'done');
  const shown = await tab.evaluate(() => new TextDecoder('latin1').decode(Module.FS.readFile('/qrv/result.txt')));
  assert.equal(shown.replace(/\0+$/, ''), expected);
  await tab.close();
});

// A 16-bit mono PCM wave of a 440 Hz tone, ms milliseconds at 8000 Hz.
function waveOf(ms) {
  const samples = 8 * ms, data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0); data.writeUInt32LE(36 + samples * 2, 4); data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(1, 22); data.writeUInt32LE(8000, 24);
  data.writeUInt32LE(16000, 28); data.writeUInt16LE(2, 32); data.writeUInt16LE(16, 34); data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; ++i) data.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / 8000)), 44 + 2 * i);
  return data;
}

// A media script: it says "ready", waits for the user's first gesture (sound
// starts only after one), copies the file from the archive to `disk` (items
// play files on disk), then runs the rest.
function mediaScript(file, disk, rest) {
  return 'title "ready"\n*k\nkeystate m, 1 : if m = 0 : await 20 : goto *k\n'
    + `filesize "${file}" : n = bytecount : sdim b, n + 1 : bload "${file}", b, n : bput "${disk}", b, n, 0\n` + rest;
}

// Opens a media page and clicks once it is ready; fonts lists the requests
// for sounds/ from the start.
async function openAndClick(browser, url) {
  const tab = await browser.newPage();
  const fonts = [];
  tab.on('request', (r) => { if (r.url().includes('/sounds/')) fonts.push(r.url()); });
  await tab.goto(url);
  await tab.waitForFunction(() => document.title === 'ready');
  const before = [...fonts];
  // Held long enough for the program's keystate to see it.
  const box = await tab.locator('#qrv-canvas').boundingBox();
  await tab.mouse.move(box.x + 10, box.y + 10);
  await tab.mouse.down();
  await tab.waitForTimeout(100);
  await tab.mouse.up();
  return { tab, fonts, before };
}

// Sound waits for the user's first gesture; then the item plays to its end
// (its length and the notify), and a play with wait returns after it.
test('A wave item plays to its end through Web Audio', async ({ browser, base }) => {
  const page = makePage('media', mediaScript('tone.wav', 'disk.wav', 'mcisend "open disk.wav alias t" : opened = stat\n'
    + 'mcisend "status t length" : length = restext\nmcisend "play t notify"\n'
    + '*w\nmcisend "status t mode" : if restext = "playing" : await 20 : goto *w\n'
    + 'mcisend "status t position" : position = restext\nmcisend "play t from 0 wait"\n'
    + 'mcisend "status t mode" : title "ended " + opened + "," + length + "," + position + "," + restext\nstop\n'),
    [{ name: 'tone.wav', data: waveOf(300) }]);
  const { tab, fonts } = await openAndClick(browser, base + page.url);
  await tab.waitForFunction(() => document.title.startsWith('ended'), null, { timeout: 10000 });
  assert.equal(await tab.title(), 'ended 0,300,300,stopped');
  // A page that plays no MIDI never downloads the sound font.
  assert.deepEqual(fonts, []);
  await tab.close();
});

// A standard MIDI file (format 0) of one note of ms milliseconds (tempo 1 s
// a quarter, 1000 ticks a quarter: a tick is 1 ms; division 0: no timing).
function midiOf(ms, division = 1000) {
  const delta = [];
  for (let v = ms; ; v >>= 7) {
    delta.unshift((v & 0x7f) | (delta.length ? 0x80 : 0));
    if (v < 0x80) break;
  }
  const track = Buffer.from([0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, 0x00, 0x90, 0x3c, 0x64,
    ...delta, 0x80, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00]);
  const header = Buffer.alloc(22);
  header.write('MThd', 0); header.writeUInt32BE(6, 4); header.writeUInt16BE(0, 8); header.writeUInt16BE(1, 10);
  header.writeUInt16BE(division, 12); header.write('MTrk', 14); header.writeUInt32BE(track.length, 18);
  return Buffer.concat([header, track]);
}

// A MIDI item is rendered with the sound font fetched at its first open, then
// plays as a wave: its length (the note and its release), its end, and its
// notify, which makes a slot in repeat mode start again. A file without
// timing fails to open.
test('A MIDI item plays to its end and notifies', async ({ browser, base }) => {
  const page = makePage('midi', mediaScript('tune.mid', 'disk.mid', 'mcisend "open disk.mid alias t" : opened = stat\n'
    + 'mcisend "status t length" : length = restext\nmcisend "play t notify"\n'
    + '*w\nmcisend "status t mode" : if restext = "playing" : await 20 : goto *w\n'
    + 'mcisend "status t position" : position = restext : mcisend "close t"\n'
    + 'filesize "bad.mid" : n = bytecount : bload "bad.mid", b, n : bput "diskbad.mid", b, n, 0\n'
    + 'mcisend "open diskbad.mid alias j" : bad = stat\n'
    + 'title "ended " + opened + "," + length + "," + position + "," + bad\nawait 300\n'
    + 'mediaload "disk.mid", 0, 1 : mediaplay 0\n'
    + '*r\nmcisend "status myid position" : title "repeat " + restext : await 20 : goto *r\n'),
    [{ name: 'tune.mid', data: midiOf(400) }, { name: 'bad.mid', data: midiOf(400, 0) }]);
  const { tab, fonts, before } = await openAndClick(browser, base + page.url);
  assert.deepEqual(before, []);
  await tab.waitForFunction(() => document.title.startsWith('ended'), null, { timeout: 20000 });
  const [opened, length, position, bad] = (await tab.title()).slice(6).split(',').map(Number);
  assert.equal(opened, 0);
  // The note, and the release of the last notes: 2 s at most.
  assert.ok(length >= 400 && length <= 2400, `length ${length}`);
  assert.equal(position, length);
  assert.equal(bad, -1);
  // Repeat mode plays again on the notify of the end: the position falls back.
  let last = 0, restarted = false;
  for (let i = 0; i < 400 && !restarted; ++i) {
    const title = await tab.title();
    const at = title.startsWith('repeat ') ? Number(title.slice(7)) : 0;
    restarted = at + 100 < last;
    last = Math.max(last, at);
    await tab.waitForTimeout(25);
  }
  assert.ok(restarted, `the item did not start again (last position ${last})`);
  // Fetched once, for the first MIDI item.
  assert.equal(fonts.length, 1);
  assert.match(fonts[0], /sounds\/TimGM6mb\.sf2$/);
  await tab.close();
});

// The page's pixels at the given points of the first canvas, read from a
// screenshot (so what lies over the canvas counts), as 0xRRGGBB.
async function shownPixels(tab, points) {
  const box = await tab.locator('#qrv-canvas').boundingBox();
  const png = (await tab.screenshot({ clip: box })).toString('base64');
  return tab.evaluate(async ({ png, points }) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
    scratch.drawImage(image, 0, 0);
    return points.map(([x, y]) => {
      const d = scratch.getImageData(x, y, 1, 1).data;
      return (d[0] << 16) | (d[1] << 8) | d[2];
    });
  }, { png, points });
}

const isGreen = (c) => (c >> 16) < 40 && ((c >> 8) & 0xff) > 200 && (c & 0xff) < 40;

// A video (WebM under the .avi name mediaload takes for video) plays over
// the window at the screen's position at its own size, the rest of the
// window keeping its white; at its end the window shows the screen again.
test('A video plays in the window rectangle', async ({ browser, base }) => {
  const page = makePage('video', mediaScript('clip.avi', 'disk.avi',
    'screen 0, 160, 120, 0 : title "playing"\npos 20, 30 : mediaload "disk.avi" : mediaplay\n'
    + 'mcisend "where myid source" : size = restext\n'
    + '*w\nmcisend "status myid mode" : if restext = "playing" : await 20 : goto *w\n'
    + 'title "ended " + size\nstop\n'),
    [{ name: 'clip.avi', data: fs.readFileSync(path.join(root, 'tests/fixtures/video/green.webm')) }]);
  const { tab } = await openAndClick(browser, base + page.url);
  // inside the picture (64 x 48 at 20, 30), beside it, below it
  const points = [[20 + 32, 30 + 24], [10, 10], [20 + 64 + 5, 30 + 48 + 5]];
  let shown = [];
  for (let i = 0; i < 40 && !(shown.length && isGreen(shown[0])); ++i) {
    await tab.waitForTimeout(50);
    shown = await shownPixels(tab, points);
  }
  assert.ok(isGreen(shown[0]), `no video frame in the window: ${shown[0].toString(16)}`);
  assert.equal(shown[1], 0xffffff);
  assert.equal(shown[2], 0xffffff);
  await tab.waitForFunction(() => document.title.startsWith('ended'), null, { timeout: 10000 });
  assert.equal(await tab.title(), 'ended 0 0 64 48');
  assert.deepEqual(await shownPixels(tab, points), [0xffffff, 0xffffff, 0xffffff]);
  await tab.close();
});

test('A broken data.dpm shows the error dialog, not a blank page', async ({ browser, base }) => {
  const page = makePage('broken', 'mes "never"\nstop\n');
  fs.writeFileSync(path.join(work, 'site/broken/data.dpm'), 'not an archive at all');
  const tab = await browser.newPage();
  await tab.goto(base + page.url);
  const dialog = tab.locator('#qrv-overlay');
  await dialog.waitFor({ state: 'visible' });
  assert.match(await tab.locator('#qrv-dialog p').textContent(), /\S/);
  await tab.close();
});

const server = await serve(path.join(work, 'site'));
const browser = await launchBrowser(path.join(work, 'profile'));
// QRV_WEB_TESTS: run only the tests whose names hold that text.
const only = process.env.QRV_WEB_TESTS || '';
let failed = 0;
try {
  for (const t of tests.filter((t) => t.name.includes(only))) {
    try {
      await t.body({ browser, base: server.base });
      console.log(`ok   ${t.name}`);
    } catch (e) {
      ++failed;
      console.log(`FAIL ${t.name}\n     ${String(e.stack || e).split('\n').slice(0, 6).join('\n     ')}`);
    }
  }
} finally {
  await browser.close();
  server.close();
}
const ran = tests.filter((t) => t.name.includes(only)).length;
console.log(`${ran - failed} of ${ran} web tests passed`);
if (failed === 0) fs.rmSync(work, { recursive: true, force: true });
else console.log(`pages and dumps kept in ${work}`);
process.exit(failed ? 1 : 0);
