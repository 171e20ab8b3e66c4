#pragma once

// The `orvane` executable: the command line, the single instance, and the application.
int runOrvane(int& argc, char** argv);

// The one way Orvane quits (Quit in a menu, Ctrl+Q, SIGTERM, SIGHUP, SIGINT): queued, so whatever
// asked returns first; every event loop then ends and runOrvane() tears down in order.
void quitOrvane();
