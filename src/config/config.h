// Everything the command line and configuration subsystem offers.
#pragma once

#include "config/griarc.h"
#include "config/plotconfig.h"
#include "config/readfconfig.h"
#include "config/screen.h"
#include "config/settings.h"
#include "config/shellscript.h"
#include "config/skippedfile.h"
#include "config/verbosity.h"
