// Skip-and-claim test of a spectrum's results.
#pragma once

#include <string>

namespace vesk {

// Marker name: outs_dir and arq_outs (each up to its first blank) + "_1D.fits"
// (IsOutput 1), ".ascii" (2 or 3) or nothing (any other value).
std::string marker_name(const std::string& outs_dir, const std::string& arq_outs, int IsOutput);

// With IsSkipOn 1: claims the spectrum by creating its marker exclusively with
// a four-line claim note, or, when the marker already exists (results or
// another run's claim), sets IsKeepOn to 0 so the pass is skipped. With
// IsDelayOn 1 an existing marker of four lines or more ends the run
// (throws RunEnd{1}); a shorter one is reported as badly processed and the
// pass goes on.
void skippedfile(const std::string& outs_dir, const std::string& arq_outs, int IsOutput,
                 int IsSkipOn, int IsDelayOn, int& IsKeepOn);

}  // namespace vesk
