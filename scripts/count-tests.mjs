// A reporter for node --test that scripts/run-tests.mjs adds beside the spec reporter of the
// log: it writes what ran as one line of JSON, {pass, fail, skipped}. node counts a file that
// declares no test as one passed test, the file itself; here such a file ran nothing, so
// that a file which lost its tests cannot pass.
//
//   pass     tests that passed; suites (describe) are not tests, skipped and todo ones did not run
//   fail     tests that failed or were cancelled, suites that failed in a hook of their own, and
//            files that failed outside any test (loading, a file-level hook, an early exit)
//   skipped  skipped and todo tests
export default async function* countTests(source) {
  const c = { pass: 0, fail: 0, skipped: 0 };
  for await (const { type, data } of source) {
    if (type !== 'test:pass' && type !== 'test:fail') continue;
    const passed = type === 'test:pass';
    // node's stand-in for the file, reported when the file's own process reported no test or
    // failed beside its tests.
    if (data.nesting === 0 && data.name === data.file) {
      if (!passed) c.fail++;
    } else if (data.details?.type === 'suite') {
      // A suite's failure from its tests is counted with them.
      if (!passed && data.details.error?.failureType !== 'subtestsFailed') c.fail++;
    } else if (data.skip || data.todo) {
      c.skipped++;
    } else if (passed) {
      c.pass++;
    } else {
      c.fail++;
    }
  }
  yield `${JSON.stringify(c)}\n`;
}
