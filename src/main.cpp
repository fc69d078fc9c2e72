/*
 * Program entry, handing the command-line arguments to vesk::vesk.
 */
#include "driver/vesk.h"

int main(int argc, char** argv) { return vesk::vesk(argc, argv); }
