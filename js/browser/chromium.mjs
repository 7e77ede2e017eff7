// SPDX-License-Identifier: MIT
// Debian's Chromium, headless, through playwright-core (no browser of its
// own is downloaded), and a page's files served on a free port.
import { chromium } from 'playwright-core';
import { serve } from './static.mjs';

export const chromiumPath = process.env.VARNELO_CHROMIUM || '/usr/bin/chromium';

// `start` serves the page: () => Promise<{ server, url }>.
export async function open(start) {
  const { server, url } = await start();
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
