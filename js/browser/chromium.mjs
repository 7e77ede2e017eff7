// SPDX-License-Identifier: MIT
// Debian's Chromium, headless, through playwright-core (no browser of its
// own is downloaded), and the repository served on a free port.
import { chromium } from 'playwright-core';
import { serve } from '../../web/serve.mjs';

export const chromiumPath = process.env.VARNELO_CHROMIUM || '/usr/bin/chromium';

export async function open() {
  const { server, url } = await serve();
  // As root Chromium's sandbox cannot start; playwright-core passes
  // --no-sandbox then.
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
  });
  const close = async () => {
    await browser.close();
    server.close();
  };
  return { browser, url, close };
}
