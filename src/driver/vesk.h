// The main program: runs VESK on its command line and returns the exit status.
#pragma once

namespace vesk {
int vesk(int argc, char** argv);
}
