// The page's service worker: keeps the whole page, one build at a time, in a cache named after the
// build's content, so that the page starts with the network gone. A new build is fetched whole
// before a visit starts; a page already open keeps the build it started with until it is closed.

// The build writes the cache's name and the bundle's files here (service_worker.cmake).
const CACHE = '@VOLLEY_CACHE@';
const FILES = [/* @VOLLEY_FILES@ */];

const BUILDS = 'volley-build-'; // every build's cache starts so
const PINS = 'volley-pages'; // which build each open page started with
const UPDATE_WAIT_MS = 3000; // for the network to say whether there is a new build
const INSTALL_WAIT_MS = 15000; // for the new build to be fetched whole

const folder = new URL('./', self.location).href;
const bundle = new Set(FILES.map((f) => new URL(f, folder).href));
const index = new URL('index.html', folder).href;

// The bundle's address for a request, or null for anything else (left to the network).
function bundleAddress(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.search = ''; // the page's address carries its test hooks
  url.hash = '';
  if (url.href === folder) return index;
  return bundle.has(url.href) ? url.href : null;
}

const pinAddress = (clientId) => folder + '.pin/' + encodeURIComponent(clientId);

async function pinnedBuild(clientId) {
  if (!clientId) return null;
  const pin = await (await caches.open(PINS)).match(pinAddress(clientId));
  const name = pin ? await pin.text() : null;
  return name && (await caches.has(name)) ? name : null;
}

async function pin(clientId, name) {
  if (clientId) await (await caches.open(PINS)).put(pinAddress(clientId), new Response(name));
}

// Drops the pins of closed pages and every build that neither this worker nor an open page uses.
async function tidy() {
  const open = new Set((await self.clients.matchAll({ type: 'all', includeUncontrolled: true })).map((c) => c.id));
  const pins = await caches.open(PINS);
  const kept = new Set([CACHE]);
  for (const request of await pins.keys()) {
    const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
    if (open.has(id)) kept.add(await (await pins.match(request)).text());
    else await pins.delete(request);
  }
  for (const name of await caches.keys()) {
    if (name.startsWith(BUILDS) && !kept.has(name)) await caches.delete(name);
  }
}

// Set once a newer build has taken over: only the newest worker may drop builds.
let retired = false;
// Tidied when this worker starts and after each visit, once the page it replaced has gone.
let tidyDue = true;

const within = (ms, promise) =>
  Promise.race([promise, new Promise((resolve, reject) => setTimeout(() => reject(new Error('timed out')), ms))]);

function reached(worker, state, ms) {
  const order = ['installing', 'installed', 'activating', 'activated'];
  const done = () => worker.state === 'redundant' || order.indexOf(worker.state) >= order.indexOf(state);
  return within(ms, new Promise((resolve) => {
    if (done()) resolve();
    else worker.addEventListener('statechange', () => done() && resolve());
  })).then(() => worker.state !== 'redundant');
}

// Before a visit starts: a new build on the server is fetched whole and takes over, so that this
// visit plays it. Offline, or with a slow network, the visit plays the build already kept.
async function newBuild() {
  try {
    await within(UPDATE_WAIT_MS, self.registration.update());
    const next = self.registration.installing || self.registration.waiting;
    if (!next || !(await reached(next, 'activated', INSTALL_WAIT_MS))) return null;
    retired = true;
    return (await caches.keys()).filter((n) => n.startsWith(BUILDS)).pop() || null;
  } catch {
    return null;
  }
}

async function respond(event, address) {
  let name;
  if (event.request.mode === 'navigate') {
    name = (await newBuild()) || CACHE;
    await pin(event.resultingClientId, name);
  } else {
    name = (await pinnedBuild(event.clientId)) || CACHE;
  }
  const kept = (await caches.has(name)) && (await (await caches.open(name)).match(address));
  return kept || fetch(event.request);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Past the browser's HTTP cache, which could hand an older build's file into this one.
    await cache.addAll(FILES.map((f) => new Request(new URL(f, folder), { cache: 'reload' })));
    // Safe at once: every open page keeps reading the build it started with.
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(tidy()));

self.addEventListener('fetch', (event) => {
  const address = bundleAddress(event.request);
  if (!address) return;
  event.respondWith(respond(event, address));
  if (event.request.mode === 'navigate') {
    tidyDue = true;
  } else if (tidyDue && !retired) {
    tidyDue = false;
    event.waitUntil(tidy().catch(() => {}));
  }
});
