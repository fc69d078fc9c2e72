// The population-fit engine: parameter vector, objective, differential
// evolution, convergence, start populations, component cut, clipping and
// single-component fits.
#pragma once

#include "fit/clipping.h"
#include "fit/convergence.h"
#include "fit/desynthesis.h"
#include "fit/fitcomponent.h"
#include "fit/generatepop.h"
#include "fit/objective.h"
#include "fit/params.h"
#include "fit/threshold.h"
