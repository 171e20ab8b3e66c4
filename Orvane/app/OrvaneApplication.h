#pragma once

// The `orvane` executable: the command line, the single instance, and the application.
int runOrvane(int& argc, char** argv);
