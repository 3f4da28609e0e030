#pragma once

// The whole program: start-up, the event loop and the end. Returns the exit code.
int TolvaneMain(int argc, char* argv[]);
