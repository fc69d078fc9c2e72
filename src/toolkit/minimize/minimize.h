// One-dimensional minimisation: downhill bracketing and golden-section search.
#pragma once

#include <functional>

namespace vesk {

// The function of one variable; it receives a copy of the trial abscissa.
using Func1D = std::function<double(double&)>;

// Brackets a minimum walking downhill from a and b: on return b lies between a and c with fb <= fa, fb < fc (fa, fb, fc the values); warns and returns the last triple after 101 cycles.
void bracketingm(double& a, double& b, double& c, double& fa, double& fb, double& fc,
                 const Func1D& f);

// Golden-section search of the triple (a, b, c) to relative tolerance tol; xmin := abscissa of the smallest value found, returned; warns after 101 steps.
double goldenslumbers(double a, double b, double c, double tol, double& xmin, const Func1D& f);

}  // namespace vesk
