// Extinction laws and the reddening term of a wavelength vector.
//
// red_term(lambda) = -0.4 * (q(lambda) - qlbdnorm), q = A(lambda)/A(V) of the
// law chosen by its three-letter code, qlbdnorm = q(lbd_norm). A component
// with extinction A_V is multiplied by 10^(A_V * red_term).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vesk {

// Reddening term on the positive entries of s_lambda (they come first; N of
// them). red_term entries 0..N-1 get the term, all others 0; the term is
// exactly 0 at lbd_norm and at every point the law cannot evaluate (its report
// goes to arq_prob). Codes: "CAL", "CCJ" (default, also any unknown code),
// "CCM", "GD1", "GD2", "GD3", "HZ1".."HZ5".
// IsKeepOn is never raised: it becomes 0 when the law cannot be evaluated at
// lbd_norm (problem report) or when every processed term is positive (or N = 0).
// Driver use: on the grid into red_term; on oel_nebl into qlbdline followed by
// qlbdline[k] = qlbdnorm - 2.5 * qlbdline[k] for the positive oel_nebl entries.
void evalredterm(std::span<const double> s_lambda, std::span<double> red_term, double lbd_norm,
                 double& qlbdnorm, std::string_view R_LawOPT, const std::string& arq_prob,
                 int& IsKeepOn, int verbose = 0);

// Label of a law code in the FITS result images ("" for a code without one).
std::string redlaw_label(std::string_view R_LawOPT);

// Scalar laws: q = A(lambda)/A(V) at lambda [A]. Outside a law's domain the
// law appends its problem report to arq_prob, sets IsKeepOn to 0 and returns 0;
// otherwise IsKeepOn is left as it was.
double calr_lawopt(double lambda, const std::string& arq_prob, int& IsKeepOn);   // "CAL"
double ccjr_lawopt(double lambda, const std::string& arq_prob, int& IsKeepOn);   // "CCJ"
double ccmr_lawopt(double lambda, double R_V, const std::string& arq_prob,
                   int& IsKeepOn);                                               // "CCM"
double gdnr_lawopt(double lambda, std::string_view code, const std::string& arq_prob,
                   int& IsKeepOn);                                               // "GD1".."GD3"
double hznr_lawopt(double lambda, int law, const std::string& arq_prob,
                   int& IsKeepOn);                                               // "HZ1".."HZ5" = 1..5

// Reddens (imode 1) or de-reddens (imode 2) yob into fl for A_V = av with
// law ilaw (1..5) at the npts wavelengths wl; any other imode leaves fl
// untouched; a bad law number reports to arq_prob and sets IsKeepOn to 0.
void hznrredspec(std::span<const double> wl, std::span<const double> yob, double av,
                 std::span<double> fl, int imode, int npts, int ilaw,
                 const std::string& arq_prob, int& IsKeepOn);

// Fitzpatrick-Massa ultraviolet form: result := E(lambda-V)/E(B-V).
void red(double lambda, double x0, double gamma, double c1, double c2, double c3, double c4,
         double& result);

}  // namespace vesk
