import { startKorva, launchBrowser, until } from './session.mjs';
const token = 'browser-test-token-0123456789', control = 'browser-test-control-9876543210';
const korva = await startKorva([`KORVA_VIEW_TOKEN=${token}`, `KORVA_VIEW_CONTROL_TOKEN=${control}`]);
await korva.shown('C O M M A N D E');
const browser = await launchBrowser();
for (const [w, h] of [[1280, 800], [1024, 768], [800, 1280]]) {
  for (const c of [true, false]) {
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    page.on('console', (m) => console.log('console', m.type(), m.text()));
    page.on('pageerror', (m) => console.log('pageerror', m.message));
    page.on('requestfailed', (r) => console.log('failed', r.url(), r.failure()?.errorText));
    await page.goto(`${korva.base}/?t=${token}` + (c ? `&c=${control}` : ''));
    await page.waitForFunction(() => window.korvaView && window.korvaView.state);
    if (w === 1280 && c) { await page.click('#fixed-keys button[data-keys="Enter"]'); await korva.shown('I N I T I A L I S A T I O N'); await page.click('#bar-keys button[data-bar="F1"]'); await korva.shown('M E N U   P R I N C I P A L'); }
    await new Promise((r) => setTimeout(r, 800));
    console.log(w, h, c, await page.evaluate(() => ({ sh: document.documentElement.scrollHeight, sw: document.documentElement.scrollWidth, ih: innerHeight, font: document.getElementById('screen').style.fontSize,
      screen: document.getElementById('screen').getBoundingClientRect().toJSON(), arm: document.getElementById('arm').getBoundingClientRect().toJSON(), pendant: document.getElementById('pendant').getBoundingClientRect().toJSON() })));
    await page.screenshot({ path: `/tmp/page-${w}x${h}-${c ? 'pendant' : 'watch'}.png` });
    await page.close();
  }
}
await browser.close(); korva.stop();
