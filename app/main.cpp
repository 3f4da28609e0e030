/*
 * Hands the command line to TolvaneMain and returns its exit code.
 */
#include "TolvaneMain.h"

int main(int argc, char* argv[]) {
    return TolvaneMain(argc, argv);
}
