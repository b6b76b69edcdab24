// The game's files kept in the browser, so that after the first visit it
// loads without the network. Each build has its own copy (the name changes
// with the files): a new one is fetched beside the old and takes over at the
// next visit.
"use strict";
const CACHE = "tarvo-@TARVO_BUILD@";
const FILES = ["./", "tarvo.js", "tarvo.wasm", "manifest.webmanifest",
               "icons/16.png", "icons/32.png", "icons/48.png", "icons/128.png", "icons/256.png"];

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES);
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) { return name.startsWith("tarvo-") && name !== CACHE; })
                            .map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

// The kept copy first (the page's address may carry ?seed= or ?mouse=);
// anything else from the network.
self.addEventListener("fetch", function (event) {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  const url = new URL(request.url);
  const key = url.pathname.endsWith("/index.html") ? new URL("./", url) : url;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key, { ignoreSearch: true }).then(function (kept) {
      return kept || fetch(request);
    });
  }));
});
