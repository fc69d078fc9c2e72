// Shared pieces of the FITS result images: single-precision conversion, key
// writers with the result files' formats, the opening of an image (primary
// header and common block) and the row writer.
#pragma once

#include <string>
#include <vector>

#include "output/results.h"
#include "platform/fits.h"

namespace vesk::output::detail {

inline constexpr double kCLight = 299792.458;  // km/s
inline constexpr double kMissing = -999.0;

// The nearest single-precision value; a value that is not a finite single
// (NaN, infinity, beyond the single range) becomes the missing marker -999,
// so that no such number reaches a result file.
float to_single(double v);
// A double with the same rule (text files).
double finite_or_missing(double v);

// Key writers: strings without comment unless given, integers, and reals as
// single precision in exponential form with 3 decimals.
void key_s(fits::File& f, const char* key, const std::string& value,
           const std::string& comment = "");
void key_i(fits::File& f, const char* key, long value, const std::string& comment = "");
void key_r(fits::File& f, const char* key, double value, const std::string& comment = "");

// Steps 1 to 6 of every image: creation, primary-array keys of an n1 x n2
// single-precision image, the common block (version keys, OBJ_TYPE, the tag
// key, one COMMENT card, arq_base, arq_conf, arq_mask, R_LawOPT).
void begin_image(fits::File& f, const ResultInputs& in, const std::string& name, long n1, long n2,
                 const char* tagkey, const std::string& tagvalue);

// The counts every image but the line image carries: Numparam, Num_base (the
// stellar base columns), Nindivid, Nleffect.
void count_keys(fits::File& f, const ResultInputs& in);

// The component switches: IsNEBcOn, IsNEBcPL, IsLeakOn, Self_Con.
void switch_keys(fits::File& f, const ConfigRecord& cr);

// The fit's time and normalisation: ElapsedT, lambda_0, galsnorm (with the
// image's own comment), FluxUnit.
void norm_keys(fits::File& f, const ResultInputs& in, const std::string& galsnorm_comment);

// Mean (into elsments) and deviation (into sigments) over the N individuals
// of columns 0..n-1 of per(i, j), in single precision; the rest of both
// buffers is 0.
void mean_and_deviation(const ColMatrix& per, int N, int n, std::vector<float>& elsments,
                        std::vector<float>& sigments);

// Median over the N individuals of columns 0..n-1 of per(i, j) into elsments
// (aux holds N values); the rest of elsments is -999.
void median_row(const ColMatrix& per, int N, int n, std::vector<double>& aux,
                std::vector<float>& elsments);

// The keys of the first axis: its type (CTYPE1) and, when given, its unit
// (CUNIT1), then CRVAL1, CRPIX1 and CDELT1. The type and unit let any FITS
// reader take the axis for what it is.
void axis_keys(fits::File& f, double crval1, double cdelt1, const char* ctype1,
               const char* cunit1 = nullptr);

// Axis type of the images whose first axis only numbers its elements from 1.
inline constexpr const char* kIndexAxis = "PIXEL";

// Writes buf (n1 values) as row `row` (1-based) of an n1 x n2 image.
void write_row(fits::File& f, long n1, long n2, long row, const std::vector<float>& buf);

// Closes the file and returns the status of the image.
int end_image(fits::File& f);

// Log10 of the flux unit (the FluxUnit keys); -999 when it is not positive.
double log_flux_unit(double FluxUnit);

// A result-file name as the caller passes it: the whole text without the
// blanks around it (a blank inside belongs to the name, as in "my galaxy").
// A name that fills all 300 characters was cut by the caller (its suffix is
// lost, so the names of different files may coincide): it gives no name, and
// the file is not written.
std::string result_file_name(const std::string& text);

// Prints the reason an image or file was not written.
void report_unusable(const std::string& tag, const std::string& what, const std::string& name);

// The input check of an image (check_inputs with these needs); prints the
// reason under "[Export_FITS]" and gives false when the image cannot be written.
bool image_inputs_usable(const ResultInputs& in, const std::string& name, bool need_fit,
                         bool need_stats, bool need_models = false);

}  // namespace vesk::output::detail
