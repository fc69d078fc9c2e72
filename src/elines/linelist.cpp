// The fixed list of 51 emission lines: names, rest wavelengths, fit groups and
// the flags of the doublet members whose widths are tied.
#include <algorithm>

#include "elines/elines.h"

namespace vesk {

namespace {

// group is the fit group: setup_group fits together the lines that share it. flag 1 marks a
// doublet member whose width is tied to the strongest line of its group.
struct ListEntry {
  const char* name;
  double lambda;
  int group;
  int flag;
};

// Entry L-1 is line L, and the rest wavelengths rise along the list. Other code reads lines by
// these numbers: gas_conditions takes 17, 26 and 28 as [OIII] 4363, 4959 and 5007, and 44 and 45
// as [SII] 6716 and 6731. Reordering the list breaks those readers.
constexpr ListEntry kList[kNumLines] = {
    {"[NeV]", 3425.5, 100, 0},    {"[OII]", 3727.0, 3, 0},      {"[OII]", 3729.0, 3, 0},
    {"H12", 3750.2, 12, 0},       {"H11", 3770.6, 11, 0},       {"H10", 3797.9, 10, 0},
    {"H9", 3835.4, 9, 0},         {"[NeIII]", 3869.1, 100, 0},  {"H8HeI", 3889.0, 8, 0},
    {"[NeIII]", 3967.8, 100, 0},  {"Hepsilon", 3970.1, 7, 0},   {"HeI", 4026.2, 22, 0},
    {"[SII]", 4068.6, 15, 0},     {"[SII]", 4076.3, 15, 0},     {"Hdelta", 4101.7, 6, 0},
    {"Hgamma", 4340.5, 5, 0},     {"[OIII]", 4363.2, 13, 0},    {"HeI", 4471.5, 20, 0},
    {"[FeIII]", 4658.0, 18, 0},   {"HeII", 4685.7, 18, 0},      {"[ArIV]", 4711.4, 29, 0},
    {"HeI", 4713.2, 29, 0},       {"[ArIV]", 4740.2, 29, 0},    {"Hbeta", 4861.3, 4, 0},
    {"HeI", 4921.9, 21, 0},       {"[OIII]", 4958.9, 1, 1},     {"[FeVII]", 4988.6, 100, 0},
    {"[OIII]", 5006.8, 1, 1},     {"HeI", 5015.7, 100, 0},      {"[FeVII]", 5158.4, 100, 0},
    {"[NI]", 5199.1, 100, 0},     {"[FeIII]", 5270.4, 100, 0},  {"[ClIII]", 5519.2, 100, 0},
    {"[NII]", 5754.6, 14, 0},     {"HeI", 5875.6, 16, 0},       {"[FeVII]", 6086.3, 100, 0},
    {"[OI]", 6300.3, 26, 0},      {"[SIII]", 6312.1, 26, 0},    {"[OI]", 6363.8, 28, 0},
    {"[NII]", 6548.0, 0, 1},      {"Halpha", 6562.8, 0, 0},     {"[NII]", 6583.5, 0, 1},
    {"HeI", 6678.2, 17, 0},       {"[SII]", 6716.4, 2, 0},      {"[SII]", 6730.8, 2, 0},
    {"HeI", 7065.2, 19, 0},       {"[ArIII]", 7135.8, 23, 0},   {"[OII]", 7319.5, 25, 0},
    {"[OII]", 7330.2, 25, 0},     {"[ArIII]", 7751.1, 24, 0},   {"[FeII]", 8617.0, 27, 0},
};

// An out-of-range L is clamped, so 0 reads [NeV] and 99 reads [FeII] instead of failing.
const ListEntry& entry(int L) { return kList[std::clamp(L, 1, kNumLines) - 1]; }

}  // namespace

const char* line_name(int L) { return entry(L).name; }
double line_lambda(int L) { return entry(L).lambda; }
int line_group(int L) { return entry(L).group; }
int line_flag(int L) { return entry(L).flag; }

// Each name is padded with blanks, or cut, to kNameLen. The list's lambda, group and flag are
// copied into the per-line arrays that setup_group reads.
void fill_line_list(LineFitContext& ctx) {
  for (int L = 1; L <= kNumLines; ++L) {
    const ListEntry& e = kList[L - 1];
    std::string nm(e.name);
    nm.resize(kNameLen, ' ');
    ctx.res.em_lines[L - 1] = std::move(nm);
    ctx.paramlbd[L - 1] = e.lambda;
    ctx.hierarchy[L - 1] = e.group;
    ctx.par_flag[L - 1] = e.flag;
  }
}

// -999 marks a missing value. The names are emptied, so fill_line_list must run again before they
// are printed.
void LineFitResults::clear() {
  paramfit.fill(-999.0);
  paramerr.fill(-999.0);
  physical.fill(-999);
  for (auto& s : em_lines) s.clear();
  n2halpha.fill(-999.0);
  log_n2ha.fill(-999.0);
  e___n2ha.fill(-999.0);
  elogn2ha.fill(-999.0);
  o3_hbeta.fill(-999.0);
  log_o3hb.fill(-999.0);
  e___o3hb.fill(-999.0);
  elogo3hb.fill(-999.0);
  bpt_aux.fill(0.0);
  Flag_BPT = -999;
}

// Every named array and every spare array is set to the missing value -999.
void LineCheckMemory::reset() {
  for (auto* a : {&o3f_blue, &o3f__red, &o3e__red, &o3s_blue, &o3s__red, &o3overo3, &h___beta,
                  &hbe_beta, &h__alpha, &hs_alpha, &hae_alph, &nii_blue, &nii__red, &niie_red,
                  &niisblue, &niis_red, &n2overn2})
    a->fill(-999.0);
  for (auto& a : spare) a.fill(-999.0);
}

}  // namespace vesk
