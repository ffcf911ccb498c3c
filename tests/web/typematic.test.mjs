// The page's typematic on the cases the window's test runs too (src/common/typematic_cases.json).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const modulePath = process.env.VOLLEY_TYPEMATIC_MODULE;
const casesPath = process.env.VOLLEY_TYPEMATIC_CASES;
if (!modulePath || !casesPath) {
  console.error('typematic.test.mjs: VOLLEY_TYPEMATIC_MODULE or _CASES is not set (run it through ctest)');
  process.exit(2);
}
const { Typematic } = await import(pathToFileURL(modulePath).href);
const { cases } = JSON.parse(readFileSync(casesPath, 'utf8'));

for (const c of cases) {
  test(c.name, () => {
    const looks = c.looks ?? [];
    if (!c.looks) for (let t = 0; t <= c.until_us; t += c.every_us) looks.push([t, true]);
    const t = new Typematic();
    const presses = looks.filter(([us, held]) => t.pressDue(us, held)).map(([us]) => us);
    assert.deepEqual(presses, c.presses);
  });
}
