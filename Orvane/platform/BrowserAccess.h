#pragma once

// Whether Orvane can drive a running browser over its remote-debugging connection (DevTools or
// WebDriver BiDi): the connection opens (granted); the browser holds Orvane's connection while
// it asks its user whether to allow it (asking); the browser runs without a reachable
// endpoint, refused the connection or gives its only session to another client (denied); no
// instance runs (notRunning).
enum class BrowserAccess { granted, denied, asking, notRunning };
