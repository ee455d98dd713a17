// Conformance scripts, each run twice in one process by bare_run (the bare
// C API sequence on Debian's Lua) and by fixed_run (RunScript), both in
// child processes, compared through the differential fuzzer's harness
// (Differential.h). Where the bare run ends normally, RunScript must show
// the same standard output and values and end normally too; a row whose
// difference keeps the program alive names the crash it prevents.
#include "Differential.h"
#include "conformance_rows.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <string>

namespace {

using differential::Row;
using differential::TVerdict;

// Generous, and no address-space limit: in the sanitizer build the runners
// are built with ASan. A row may end with os.exit(0): both sides must then
// show the same up to there.
constexpr differential::TLimits kLimits{120000, 120, LONG_MAX, 0, true};

std::string Tail(const std::string& text) {
    constexpr std::size_t kKeep = 2000;
    return text.size() <= kKeep ? text : "..." + text.substr(text.size() - kKeep);
}

class Conformance : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { differ = new differential::TDifferential({BARE_RUN, FIXED_RUN, ""}, kLimits); }
    static void TearDownTestSuite() {
        delete differ;
        differ = nullptr;
    }
    static differential::TDifferential* differ;
};

differential::TDifferential* Conformance::differ = nullptr;

TEST_P(Conformance, ShowsWhatTheBareInterpreterShows) {
    const Row& row = GetParam();
    const differential::TComparison c = differ->Compare(row.script);
    if (c.verdict == TVerdict::OutsideBudget)
        GTEST_SKIP() << "the bare run does not end normally (not a conformance row)\n" << Tail(c.bare.err);
    ASSERT_NE(c.verdict, TVerdict::Nondeterministic) << "a side does not repeat itself";
    if (row.deviation == nullptr)
        EXPECT_EQ(c.verdict, TVerdict::Same) << differential::Report(c);
    else
        EXPECT_EQ(c.verdict, TVerdict::Differs)
            << "listed as a deviation (" << row.deviation << ") yet the same as the bare run";
}

// The rows run where the program runs: in a process whose locale (the
// environment's, which the fixed side takes as the program's toolkit does)
// is not "C".
TEST(ConformanceSetting, TheEnvironmentsLocaleIsNotC) {
    const locale_t environments = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    ASSERT_NE(environments, static_cast<locale_t>(0)) << "the environment names a locale the system lacks (LOCPATH?)";
    const std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), environments);
    freelocale(environments);
    EXPECT_NE(name, "C") << "set LC_ALL to a locale other than C, as ctest does";
}

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Base, Conformance, testing::ValuesIn(differential::kBase), RowName);
INSTANTIATE_TEST_SUITE_P(Coroutine, Conformance, testing::ValuesIn(differential::kCoroutine),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Package, Conformance, testing::ValuesIn(differential::kPackage),
                         RowName);
INSTANTIATE_TEST_SUITE_P(String, Conformance, testing::ValuesIn(differential::kString), RowName);
INSTANTIATE_TEST_SUITE_P(Table, Conformance, testing::ValuesIn(differential::kTable), RowName);
INSTANTIATE_TEST_SUITE_P(Math, Conformance, testing::ValuesIn(differential::kMath), RowName);
INSTANTIATE_TEST_SUITE_P(Io, Conformance, testing::ValuesIn(differential::kIo), RowName);
INSTANTIATE_TEST_SUITE_P(Os, Conformance, testing::ValuesIn(differential::kOs), RowName);
INSTANTIATE_TEST_SUITE_P(Debug, Conformance, testing::ValuesIn(differential::kDebug), RowName);

}  // namespace
