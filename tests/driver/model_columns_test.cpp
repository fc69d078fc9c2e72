// The model-column step: nebular column appended after the stellar columns,
// normalised at lbd_norm in the working base, power-law column reserved.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/model_columns.h"
#include "input/base_library.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace vesk {
namespace {

TEST(ModelColumns, NebularAndPowerLawColumnsFollowTheStellarOnes) {
  test::TempDir dir;
  const int n = 7001;
  std::vector<double> grlambda(n);
  for (int i = 0; i < n; ++i) grlambda[i] = 2750.0 + i;
  BaseLibrary base;
  const int nstellar = 3;
  base.resize_columns(nstellar, n);
  for (int j = 0; j < nstellar; ++j)
    for (int i = 0; i < n; ++i) base.s_fluxes(i, j) = 1.0 + j;
  int Nbasetot = nstellar;
  WorkingBase work;
  work.scluster.resize(n, nstellar, 1.0);
  work.fcluster.assign(nstellar, 1.0);
  work.Nworkcol = nstellar;
  NebularLines neb;
  ConfigRecord cr;
  cr.IsNEBcOn = 1;
  cr.IsNEBcPL = 1;
  cr.Z_metals = 0.02;
  RunSettings rs;
  rs.R_LawOPT = "CCJ";
  rs.arq_prob = dir.path() + "/problems.LOG";
  const Verbosity vb;
  int keep = 1;
  std::vector<double> red_term(n);
  double qlbdnorm = 0.0;
  reddening_step(grlambda, red_term, qlbdnorm, cr, rs, vb, keep);
  ASSERT_EQ(keep, 1);
  EXPECT_NEAR(qlbdnorm, 1.35574, 1e-4);
  model_columns(grlambda, base, Nbasetot, work, neb, qlbdnorm, cr, rs, vb, keep);
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(Nbasetot, nstellar + 2);
  EXPECT_EQ(work.Nworkcol, nstellar + 2);
  EXPECT_EQ(neb.nlines, 63);
  // Stellar columns untouched; the nebular column is normalised to 1 at 4020 Å
  // in the working base; the power-law column is still empty.
  EXPECT_DOUBLE_EQ(base.s_fluxes(100, 2), 3.0);
  EXPECT_GT(base.fluxnorm[nstellar], 0.0);
  EXPECT_NEAR(work.scluster(4020 - 2750, nstellar), 1.0, 1e-9);
  EXPECT_EQ(work.scluster(4020 - 2750, nstellar + 1), 0.0);
  for (int i = 0; i < n; i += 500) EXPECT_EQ(base.s_fluxes(i, nstellar + 1), 0.0) << i;
  // The Balmer jump: the nebular continuum is brighter just blueward of 3646 Å.
  EXPECT_GT(base.s_fluxes(3640 - 2750, nstellar), 1.5 * base.s_fluxes(3660 - 2750, nstellar));
  // q at Hbeta (third line) for the default law is above q at Halpha (fourth).
  EXPECT_GT(neb.qlbdline[2], neb.qlbdline[3]);
}

TEST(ModelColumns, MoreColumnsThanCapacityEndTheRun) {
  test::TempDir dir;
  std::vector<double> grlambda(100);
  for (int i = 0; i < 100; ++i) grlambda[i] = 4000.0 + i;
  BaseLibrary base;
  WorkingBase work;
  NebularLines neb;
  ConfigRecord cr;
  cr.IsNEBcOn = 1;
  cr.IsNEBcPL = 1;
  RunSettings rs;
  rs.arq_prob = dir.path() + "/problems.LOG";
  int Nbasetot = 1999, keep = 1;  // 1999 stellar + nebular + power law = 2001 columns
  EXPECT_THROW(model_columns(grlambda, base, Nbasetot, work, neb, 0.0, cr, rs, Verbosity{}, keep),
               RunEnd);
  EXPECT_EQ(Nbasetot, 1999);
  EXPECT_NE(test::read_file(rs.arq_prob).find("    [ModelColumns] too many base columns @\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk
