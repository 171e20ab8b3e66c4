#pragma once

// Whether Orvane can drive a running browser over its remote-debugging connection (DevTools or
// WebDriver BiDi): the connection opens (granted); the browser runs without a reachable
// endpoint, or refused the connection (denied); no instance runs (notRunning).
enum class BrowserAccess { granted, denied, notRunning };
