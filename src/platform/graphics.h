// Thin adapter over the PGPLOT-compatible C graphics calls (cpgplot.h, giza).
//
// Only the calls the plots use are offered. Coordinates are taken in double
// precision and handed to the library in single precision: finite values
// beyond the single-precision range are limited to +-1e30, and a point that is
// not a number (or infinite) is never handed over (a polyline is broken there,
// a marker or bar at such a point is skipped), so one bad value cannot put the
// drawing surface into an error state.
//
// Everything but text is clipped here to the world window of the current
// viewport before it is handed over (lines, polygons, rectangles, markers,
// error bars, arrows), so nothing drawn in a panel leaves the panel, whatever
// the library's own clipping does.
//
// Every call is a no-op while no device is open, so a device that failed to
// open lets the caller go on without a plot (the library prints its own
// warning). Texts keep the library's escape sequences (\u, \d, \g, \A and
// \(nnnn)); numbered symbols written with fewer than four digits are padded to
// four, which is how this library expects them; the solar symbol \(2281) and
// the Angstrom sign \A, which the fonts in use lack, become "sun" and "A";
// bytes outside printable ASCII become "?" (the library would stop drawing
// texts for the rest of the page on them).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::gfx {

// Opens a device: "<file>/EPS" writes colour Encapsulated PostScript under the
// exact file name. Returns the library's device identifier, <= 0 on failure.
// An open device of this adapter is closed first.
int open(const std::string& device);
// Closes the device (writes the file). No-op when none is open.
void end();
// True while a device opened by open() is open.
bool is_open();

// Attributes.
void scr(int ci, double red, double green, double blue);  // colour representation (0..1)
void sci(int ci);                                          // colour index
void slw(int lw);                                          // line width
void sls(int ls);                                          // line style (1 full, 2 dashed, ...)
void sch(double size);                                     // character height
void scf(int font);                                        // character font (1 normal, 2 roman)
void sfs(int fs);                                          // fill style (1 solid, 2 outline, 3 hatched)
void shs(double angle, double sepn, double phase);         // hatching style

// Viewport (normalised device coordinates) and world window. A window whose
// limits are not finite or equal is replaced by 0..1 in that direction.
void svp(double xleft, double xright, double ybot, double ytop);
void swin(double x1, double x2, double y1, double y2);

// Primitives.
void line(std::span<const double> x, std::span<const double> y);  // polyline of min(size) points
void move(double x, double y);
void draw(double x, double y);
void arro(double x1, double y1, double x2, double y2);
// Filled polygon; one of two points is drawn as a line.
void poly(std::span<const double> x, std::span<const double> y);
void rect(double x1, double x2, double y1, double y2);
void pt(std::span<const double> x, std::span<const double> y, int symbol);
void erry(std::span<const double> x, std::span<const double> y1, std::span<const double> y2,
          double t);
// Frame, ticks and numbers. Ticks lie at the interval given; 0 (or a value
// that is not positive) lets the library choose. The library writes wrong
// numbers at an interval of more than one significant digit (25, 1.5,
// 0.034): on a linear axis such numbers are written here instead, at the
// places and in the size the library uses ("mtxt" in the trace). An axis
// that asks for numbers in both places ("N" and "M") gets them in a second
// call: this library would honour only the last of the two letters.
void box(const char* xopt, double xtick, int nxsub, const char* yopt, double ytick, int nysub);
void lab(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl);
void ptxt(double x, double y, double angle, double fjust, std::string_view text);

// The text as it is handed to the library (escape translation described above;
// an escaped backslash "\\" stays as it is).
std::string translate_escapes(std::string_view text);

// A text taken from a file or output name, escaped so that the library draws
// it as it is: the characters it reads as markup (\ _ ^ { }) get a backslash.
std::string literal_text(std::string_view text);

// The nearest interval of one significant digit; the library numbers only
// such intervals itself.
double label_safe_tick(double tick);

// While a sink is set, every call handed to the library is also appended to
// it as one line: the routine's name and its arguments as handed over, texts
// after escape translation ("ptxt 0.05 0.985 0 0 <text>", "box BCTSN 1 10
// BCTSLNV 20 2", "sci 100", "line 400", ...). nullptr stops the recording.
void set_trace(std::vector<std::string>* sink);

// Single-precision value as handed to the library (see the header comment);
// NaN stays NaN.
float to_single(double v);

}  // namespace vesk::gfx
