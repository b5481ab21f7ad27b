// The web build's figures (bench/web_bench.sh runs this): download size,
// time to the first frame, frames per second and the interpreter loop
// against the native runtime. Not a test: it prints, it checks nothing.
//
//   node tests/web/bench.mjs WEB-RUNTIME-DIR NATIVE-BIN-DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { serve, launchBrowser } from './web_harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [webDir, nativeDir] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-web-bench-'));
const site = path.join(work, 'site');

function page(name, sourceFile, source) {
  const dir = path.join(work, 'src', name);
  fs.mkdirSync(dir, { recursive: true });
  const src = path.join(dir, 'start.qrv');
  if (sourceFile) fs.copyFileSync(sourceFile, src);
  else fs.writeFileSync(src, source);
  execFileSync(path.join(nativeDir, 'qrvc'), ['-o', path.join(dir, 'start.ax'), src]);
  execFileSync(path.join(nativeDir, 'qrvpack'), ['web', '--runtime', webDir, path.join(site, name), path.join(dir, 'start.ax')]);
  return { dir, url: `/${name}/` };
}

const gz = (file) => zlib.gzipSync(fs.readFileSync(path.join(webDir, file)), { level: 9 }).length;
const raw = (file) => fs.statSync(path.join(webDir, file)).size;
const size = gz('qrvrun.wasm') + gz('qrvrun.js');
console.log(`download: qrvrun.wasm ${raw('qrvrun.wasm')} + qrvrun.js ${raw('qrvrun.js')} bytes, `
  + `${(size / 1048576).toFixed(2)} MB gzip -9 (goal 1.5 MB)`);

const demo = page('demo', path.join(root, 'examples/draw.qrv'));
// frame.qrv's 1,000 frames, timed in the page from the first to the last.
const frameSource = fs.readFileSync(path.join(root, 'bench/scripts/frame.qrv'), 'utf8');
const frames = page('frames', null, frameSource);
// The same frames without the one-tick wait (await 0 still gives the page
// its turn): how many the runtime can draw and show, as the desktop
// benchmark counts them.
const unpacedSource = frameSource.replace(/^(\s*)await 1$/m, '$1await 0');
if (unpacedSource === frameSource) throw new Error('frame.qrv has no line "await 1" to take out: fix the unpaced copy');
const unpaced = page('unpaced', null, unpacedSource);
const loop = page('loop', path.join(root, 'bench/scripts/loop.qrv'));

const server = await serve(site);
const browser = await launchBrowser(path.join(work, 'profile'));
try {
  const tab = await browser.newPage();
  let best = Infinity;
  for (let i = 0; i < 5; ++i) {
    await tab.goto(server.base + demo.url);
    best = Math.min(best, await tab.waitForFunction(() => window.qrvFirstFrame).then((h) => h.jsonValue()));
  }
  console.log(`first frame of examples/draw.qrv: ${best.toFixed(0)} ms from navigation, best of 5 (goal 300 ms)`);

  // Frames per second from the first present to the last.
  const fps = async (url) => {
    await tab.goto(server.base + url);
    await tab.evaluate(() => {
      window.qrvPresents = [];
      const before = Module.onPresent;
      Module.onPresent = (id) => { window.qrvPresents.push(performance.now()); before(id); };
    });
    await tab.waitForFunction(() => document.body.dataset.qrvExit !== undefined, null, { timeout: 120000 });
    const times = await tab.evaluate(() => window.qrvPresents);
    return { count: times.length, fps: (times.length - 1) * 1000 / (times[times.length - 1] - times[0]) };
  };
  const paced = await fps(frames.url);
  const free = await fps(unpaced.url);
  console.log(`frame benchmark (bench/scripts/frame.qrv): ${paced.count} presents, ${paced.fps.toFixed(0)} frames/s `
    + 'in headless Chromium as written (its await 1 holds it to 1,000 at most)');
  console.log(`  the same frames with await 0: ${free.fps.toFixed(0)} frames/s (goal 1,000)`);

  // The loop in the page and natively in turns, so that both meet the
  // machine in the same state (its speed may change from minute to minute);
  // the ratio is the median of each turn's own. QRV_BENCH_TURNS sets how many.
  const turns = Number(process.env.QRV_BENCH_TURNS || 5);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const webTimes = [];
  const nativeTimes = [];
  const ratios = [];
  for (let i = 0; i < turns; ++i) {
    await tab.goto(server.base + loop.url);
    await tab.waitForFunction(() => window.qrvEnded !== undefined, null, { timeout: 300000 });
    const webMs = await tab.evaluate(() => window.qrvEnded - window.qrvStarted);
    const t1 = process.hrtime.bigint();
    execFileSync(path.join(nativeDir, 'qrvrun'), ['start.ax'], { cwd: loop.dir, env: { ...process.env, QRV_PLATFORM: 'headless' } });
    const nativeMs = Number(process.hrtime.bigint() - t1) / 1e6;
    webTimes.push(webMs);
    nativeTimes.push(nativeMs);
    ratios.push(webMs / nativeMs);
  }
  const ms = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
  console.log(`interpreter loop (bench/scripts/loop.qrv), ${turns} turns: in the page ${ms(webTimes)} ms, `
    + `native headless ${ms(nativeTimes)} ms: ${median(ratios).toFixed(2)}x, median of the turns' ratios `
    + `(${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}; goal 2x)`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
