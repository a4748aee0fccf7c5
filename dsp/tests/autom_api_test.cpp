// The automation lane interface called natively with what a broken page or file can pass: counts and
// indices that are NaN, infinite or far beyond int. Runs under the sanitizers too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

extern "C" {
int vlm_autom_fill(const double* request, const double* points, int point_count, const double* nodes,
                   int node_count, int n, float* out);
int vlm_autom_registry_find(const char* key);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AutomApi, HostileCountsAndIndicesAreHeldNotConverted) {
  const double points[] = {0, 0.2, 0, 1, 0, 0, 0, 0, 1, 0.8, 0, 1, 0, 0, 0, 0};
  const int row = vlm_autom_registry_find("hpf");
  ASSERT_GE(row, 0);
  const double hpf = row;
  struct Case {
    double output, index, per_loop, fx;
    int rc;
  };
  const Case cases[] = {
      {0, hpf, kNaN, kNaN, 0},        // loop counts that are not numbers: no loop
      {0, hpf, 1e300, -1e300, 0},     // beyond int: held
      {kInf, hpf, 2, 2, 0},           // an output code past the last: the render array table
      {1, kNaN, 1, 1, -1},            // no registry row
      {1, 1e300, 1, 1, -1},
      {kNaN, -kInf, 1, 1, 0},         // level output ignores the index
  };
  for (const Case& c : cases) {
    const double request[] = {c.output, c.index, 0, c.per_loop, c.fx, 0, 0, 1000, 200, 0.5};
    std::vector<float> out(64, -7.0f);
    const int rc = vlm_autom_fill(request, points, 2, nullptr, 0, static_cast<int>(out.size()), out.data());
    EXPECT_EQ(rc, c.rc) << "output " << c.output << " index " << c.index;
    if (rc == 0)
      for (float v : out) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
